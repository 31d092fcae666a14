#pragma once
// wvw::WButton: the behaviour every clickable widget shares. Tracks a
// pressed state (reported with valueChanged) and turns a completed click
// of the first pointer button, or Space and Return, into activated. Its
// enable state reaches its children. Draws only its children.

#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WButton : public WLayout {
public:
  explicit WButton(WLayout* parentLayout = nullptr);

  // False when unchanged; else stores it and sends valueChanged.
  bool setPressed(bool pressed);
  bool isPressed() const { return pressed_; }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool acceptsFocus() override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

protected:
  bool pressed_ = false;
};

} // namespace wvw
