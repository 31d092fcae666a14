/*
 * A bevel button whose child is a member label, centred, without margin or fill.
 */
#include "zudadu/uilibs/wvw/WLabelButton.h"

#include <algorithm>

namespace wvw {

WLabelButton::WLabelButton(const char* text, WLayout* parentLayout)
    : WBevelButton(parentLayout), label_(text, 0) {
  setChild(&label_);
  label_.setMargin(0);
  label_.setTransparent(true);
  label_.setAlignment(1, 1);
}

// Detaches the label first: members are destroyed before the base class, which would otherwise
// still point to it.
WLabelButton::~WLabelButton() { setChild(nullptr); }

fb::Size WLabelButton::preferredSize() {
  fb::Size s = WBevelButton::preferredSize();
  return fb::Size(std::max(s.width, 60), s.height);
}

} // namespace wvw
