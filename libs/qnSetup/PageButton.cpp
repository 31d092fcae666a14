/*
 * Derives a toolkit button's background from its kind and enabled flag, and applies it again when
 * that flag changes. The label colour is set once and stays the same while disabled.
 */
#include "libs/qnSetup/PageButton.h"

#include "libs/qnSetup/Page.h"

namespace qnSetup {

PageButton::PageButton(mui::MuContainer* parent, const char* name, const char* label, Kind kind)
    : button_(mui::MuButton::create(parent, name, label, mui::MuButton::Custom, 0)), kind_(kind) {
  int h = eighths(30), v = eighths(10);
  button_->setInsets({h, v, h, v});
  button_->style().size = 140;
  button_->style().weight = 700;
  button_->setStyleTextColour(kind == primary ? "white" : "#288cf4");
  setBackground(background());
}

const char* PageButton::background() const {
  if (!enabled_) return "graybtnbg";
  return kind_ == primary ? "bluebtnbg" : "whitebtnbg";
}

// One image serves all three states, so hovering or pressing leaves the background as it is.
void PageButton::setBackground(const char* image) {
  for (int state : {mui::MuButton::normalState, mui::MuButton::overState,
                    mui::MuButton::pressedState})
    button_->setStateImage(image, fb::Size(0, 0), state);
}

void PageButton::setEnabled(bool on) {
  if (on == enabled_) return;
  // Must change before background() is called, which reads it.
  enabled_ = on;
  setBackground(background());
  button_->setEnabled(on);
}

} // namespace qnSetup
