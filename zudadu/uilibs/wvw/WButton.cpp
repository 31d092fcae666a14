/*
 * Turns pointer and key events into a pressed flag and an activation. A press sets the flag, a
 * release clears it and activates if the pointer is still inside, and a key activates without
 * touching the flag. Handlers may destroy the button, so the event methods take a life token first
 * and return true once it has expired.
 */
#include "zudadu/uilibs/wvw/WButton.h"

namespace wvw {

WButton::WButton(WLayout* parentLayout) : WLayout(parentLayout, false) {
  setPropagateEnabled(true);
}

bool WButton::setPressed(bool pressed) {
  if (pressed == pressed_) return false;
  pressed_ = pressed;
  valueChanged(this);
  return true;
}

bool WButton::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  // If activated() returns false, the key still goes on to the default handling below.
  if (target == this && down && (keysym == ' ' || keysym == keys::returnKey)) {
    if (activated(this) || self.expired()) return true;
  }
  return defaultKeyEvent(keysym, down, target);
}

bool WButton::acceptsFocus() { return isEnabled() && isVisible(); }

bool WButton::mouseMove(const fb::Point& position, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // Dragging back onto the button shows the pressed look again; only the
  // first button presses (the others never release it).
  if (target == this && (buttons() & 1) && !pressed_) {
    pressed_ = true;
    valueChanged(this);
    if (self.expired()) return true;
  }
  return WLayout::mouseMove(position, target);
}

bool WButton::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0 && !pressed_) {
    pressed_ = true;
    valueChanged(this);
    if (self.expired()) return true;
  }
  return WLayout::buttonDown(button, target);
}

bool WButton::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0 && pressed_) {
    // Cleared before the notification, so handlers of valueChanged and of the later activated both
    // see the button released.
    pressed_ = false;
    valueChanged(this);
    if (self.expired()) return true;
    const fb::Point& p = pointer();
    // The far edges are excluded: an 80-pixel-wide button accepts x from 0 to 79.
    if (p.x >= 0 && p.x < width() && p.y >= 0 && p.y < height()) {
      if (activated(this) || self.expired()) return true;
    }
  }
  return WLayout::buttonUp(button, target);
}

} // namespace wvw
