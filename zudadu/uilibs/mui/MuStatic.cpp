/*
 * Creates labels through the installed factory hook, applies text changes and describes the
 * element for state dumps. setText first collects the differences in label, flag and weight and
 * then announces them together, so a call that changes nothing triggers neither a new layout nor
 * textChanged.
 */
#include "zudadu/uilibs/mui/MuStatic.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>
#include <memory>

namespace mui {

namespace {

// Indexed by kind, so the order must follow the Kind enum.
const char* const kindNames[] = {"Text",    "LeftText", "CenteredText", "RightText",
                                 "Heading", "Detail",   "Selectable"};

} // namespace

MuStatic* MuStatic::create(MuContainer* parent, const char* name, const char* text,
                           uint32_t kind) {
  PLAT_ASSERT_TEXT(muStaticFactory, "muStaticFactory");
  PLAT_ASSERT(parent);
  MuStatic* s = muStaticFactory(parent, name, text, kind);
  parent->addChild(std::unique_ptr<MuElement>(s));
  return s;
}

MuStatic::MuStatic(MuContainer* parent, const char* name, const char*, uint32_t kind)
    : MuElement(parent, name, nullptr), kind_((int32_t)kind) {}

void MuStatic::setText(const char* text, bool bold, uint8_t textFlag) {
  bool changed = false;
  if (!plat::sameText(label(), text)) {
    setLabel(text);
    changed = true;
  }
  if (textFlag_ != textFlag) {
    textFlag_ = textFlag;
    changed = true;
  }
  // A weight that is already 700 counts as no change, so repeating a bold call announces nothing.
  if (bold && kind_ != Heading && style().weight != 700) {
    style().weight = 700;
    changed = true;
  }
  if (!changed) return;
  preferredSizeChanged();
  textChanged();
}

const char* MuStatic::kindName(int32_t kind) {
  return kind >= 0 && kind < (int32_t)(sizeof kindNames / sizeof *kindNames) ? kindNames[kind]
                                                                             : "?";
}

const char* MuStatic::typeName() { return "static"; }

plat::DString MuStatic::stateDump() {
  plat::DString out = MuElement::stateDump();
  // The limit is lower than the 700 that setText stores: an effective weight of 600 gives bold 1,
  // 500 gives 0.
  out.format("element Static\ntype %s\nbold %d\n", kindName(kind_),
             effectiveStyle().weight >= 550 ? 1 : 0);
  return out;
}

} // namespace mui
