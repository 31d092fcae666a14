/*
 * Holds the part of a push button that does not depend on how it is drawn: caption, kind, flags
 * and two 64-bit drawing parameters. Buttons are made through the factory hook and handed to their
 * parent, and changes reach the drawing subclass through virtual calls. Activation by automation
 * sends the same notification as a click.
 */
#include "zudadu/uilibs/mui/MuButton.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>
#include <memory>

namespace mui {

namespace {

const char* const typeNames[] = {"Normal", "Custom", "Hyperlink"};

// Going through uint32_t keeps the sign bits of a negative low half out of the high half: pack(-1,
// 2) gives 0x00000002FFFFFFFF, from which the halves read back as -1 and 2.
int64_t pack(int32_t low, int32_t high) {
  return (int64_t)(((uint64_t)(uint32_t)high << 32) | (uint32_t)low);
}

int32_t lowHalf(int64_t v) { return (int32_t)(uint32_t)((uint64_t)v & 0xFFFFFFFFu); }

int32_t highHalf(int64_t v) { return (int32_t)(uint32_t)((uint64_t)v >> 32); }

} // namespace

// The parent owns the new button; the returned pointer is only borrowed.
MuButton* MuButton::create(MuContainer* parent, const char* name, const char* label,
                           uint32_t type, uint32_t flags) {
  PLAT_ASSERT_TEXT(muButtonFactory, "muButtonFactory");
  PLAT_ASSERT(parent);
  MuButton* button = muButtonFactory(parent, name, label, type, flags);
  parent->addChild(std::unique_ptr<MuElement>(button));
  return button;
}

MuButton::MuButton(MuContainer* parent, const char* name, const char* label, uint32_t type,
                   uint32_t flags)
    : MuElement(parent, name, label), type_(type), flags_(flags) {}

// The base stores the text first, because labelChanged handlers read it back through label().
void MuButton::setLabel(const char* text) {
  if (plat::sameText(label(), text)) return;
  MuElement::setLabel(text);
  preferredSizeChanged();
  labelChanged();
}

void MuButton::setDrawParams(int64_t first, int64_t second) {
  drawParams_[0] = first;
  drawParams_[1] = second;
  fb::Size sz = size();
  repaint(fb::Rect(0, 0, sz.width, sz.height));
}

// Goes through the virtual setDrawParams, so a subclass that lays out by the insets hears of the
// change.
void MuButton::setInsets(const Insets& insets) {
  setDrawParams(pack(insets.left, insets.top), pack(insets.right, insets.bottom));
}

MuButton::Insets MuButton::insets() const {
  Insets i;
  i.left = lowHalf(drawParams_[0]);
  i.top = highHalf(drawParams_[0]);
  i.right = lowHalf(drawParams_[1]);
  i.bottom = highHalf(drawParams_[1]);
  return i;
}

const char* MuButton::kindName(uint32_t type) {
  return type < sizeof typeNames / sizeof *typeNames ? typeNames[type] : "?";
}

const char* MuButton::typeName() { return "button"; }

plat::DString MuButton::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element Button\ntype %s\n", kindName(type_));
  return out;
}

bool MuButton::automationAction(const char* action, const char*) {
  if (!action || strcmp(action, "click") != 0 || disabled() != 0) return false;
  notify(this, evActivated);
  return true;
}

} // namespace mui
