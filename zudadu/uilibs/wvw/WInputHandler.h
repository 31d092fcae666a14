#pragma once
// The notification interfaces of the widget tree. A widget passes each
// notification first to the handler attached from outside, then to its
// parent's handler (the parent layout, which passes it on the same way with
// the same target), and stops at the first that answers true. Every
// default here answers false.

#include "zudadu/base/fb/Rect.h"

#include <cstdint>

namespace wvw {

class Widget;

class WInputHandler {
public:
  virtual ~WInputHandler();
  virtual bool keyEvent(uint32_t keysym, bool down, Widget* target);
  // reverse: the focus moved backwards (Shift+Tab, Up); the receiver asks
  // hasFocus itself whether it gained or lost the focus.
  virtual bool focusChanged(bool reverse, Widget* target);
  virtual bool activated(Widget* target);
  virtual bool valueChanged(Widget* target);
  virtual bool visibilityChanged(Widget* target);
  virtual bool parentSet(Widget* target);
  virtual bool parentCleared(Widget* target);
  virtual bool enabledChanged(Widget* target);
  virtual bool resized(Widget* target);
  virtual bool paste(Widget* target);
  virtual bool copy(Widget* target);
};

class WMouseInputHandler {
public:
  virtual ~WMouseInputHandler();
  virtual bool mouseMove(const fb::Point& position, Widget* target);
  // Buttons count from 0: 0 left, 1 middle, 2 right, 3 and 4 the wheel.
  virtual bool buttonDown(uint8_t button, Widget* target);
  virtual bool buttonUp(uint8_t button, Widget* target);
  virtual bool mouseLeave(Widget* target);
};

} // namespace wvw
