/*
 * Creates sliders through the installed factory hook and lets automation set one by a textual
 * value. The state dump and the automation action go through the virtual value operations, so they
 * work with any flavour.
 */
#include "zudadu/uilibs/mui/MuSlider.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mui {

namespace {

// A whole decimal int (optional sign, no blanks around it).
bool parseDecimal(const char* text, int* out) {
  // strtol would skip leading blanks, so they are refused here. The cast keeps a negative char
  // from reaching isspace, where it would be undefined.
  if (!text || !*text || isspace((unsigned char)*text)) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  long v = strtol(text, &end, 10);
  // "-5" gives -5, while "12x" stops at the x and is refused. A lone "+" converts nothing, so end
  // still points at the sign.
  if (*end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = (int)v;
  return true;
}

} // namespace

MuSlider* MuSlider::create(MuContainer* parent, const char* name, uint32_t style) {
  PLAT_ASSERT_TEXT(muSliderFactory, "muSliderFactory");
  PLAT_ASSERT(parent);
  MuSlider* slider = muSliderFactory(parent, name, style);
  parent->addChild(std::unique_ptr<MuElement>(slider));
  return slider;
}

MuSlider::MuSlider(MuContainer* parent, const char* name, uint32_t style)
    : MuElement(parent, name, nullptr), style_(style) {}

const char* MuSlider::typeName() { return "slider"; }

plat::DString MuSlider::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element Slider\nvalue %d\nmin %d\nmax %d\n", value(), minimum(), maximum());
  return out;
}

bool MuSlider::automationAction(const char* action, const char* argument) {
  if (disabled() != 0 || isLocked() || !isVisible()) return false;
  int v;
  if (!action || strcmp(action, "click") != 0 || !parseDecimal(argument, &v)) return false;
  setValue(v);
  // Sent even if the value stays the same.
  notify(this, evChanged);
  return true;
}

} // namespace mui
