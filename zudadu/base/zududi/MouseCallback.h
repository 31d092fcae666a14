#pragma once
// zududi::MouseCallback: the listener for a widget's high-level mouse
// events (press, click, double click, confirmed click, move, leave,
// context click). The widget library sends them; the element layer above
// it listens. The widget is only named here, never used.

#include <cstdint>

namespace wvw {
class Widget;
}

namespace zududi {

enum class MouseEventType : uint32_t {
  press = 0,           // first button pressed
  click = 1,           // first button released
  doubleClick = 2,     // second click at the same place within 500 ms
  clickConfirmed = 3,  // no second click followed within 500 ms
  move = 4,            // pointer moved
  leave = 5,           // pointer left
  contextClick = 6,    // right button released, or left with Control held
};

struct MouseEvent {
  MouseEventType type = MouseEventType::press;
  int32_t x = 0, y = 0;  // widget coordinates (root ones for clickConfirmed)
  wvw::Widget* widget = nullptr;
};

class MouseCallback {
public:
  // True when the event was taken; the widget then passes it no further.
  virtual bool mouseEvent(const MouseEvent& event) = 0;
  virtual ~MouseCallback();
};

} // namespace zududi
