#include "zudadu/uilibs/wvw/WLabelCheckBox.h"

namespace wvw {

WLabelCheckBox::WLabelCheckBox(const char* labelText, const char* imageBase, int state)
    : WLabelWidget(labelText, 0, -1), checkBox_(imageBase, state) {
  setVerticalAlignment(0);
  setChild(&checkBox_);
}

WLabelCheckBox::~WLabelCheckBox() { setChild(nullptr); }

bool WLabelCheckBox::buttonDown(uint8_t button, Widget* target) {
  if (target == &label() && button == 0) {
    if (checkBox_.acceptsFocus()) checkBox_.setFocus();
    return true;
  }
  return WLabelWidget::buttonDown(button, target);
}

bool WLabelCheckBox::buttonUp(uint8_t button, Widget* target) {
  if (target == &label() && button == 0) {
    const fb::Point& p = label().pointer();
    if (p.x >= 0 && p.y >= 0 && p.x < label().width() && p.y < label().height() &&
        checkBox_.activated(&checkBox_))
      return true;
  }
  return WLabelWidget::buttonUp(button, target);
}

} // namespace wvw
