#pragma once
// wvw::WParent: what a parent offers its children (implemented by the
// layout container and by the window that hosts a widget tree).
// wvw::WRoot: the screen's popup host (menus, tooltips).

#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace wvw {

class WDragDropData;
class WRoot;
class Widget;

class WParent {
public:
  virtual ~WParent();
  // region is in the child's coordinates.
  virtual void childDamaged(Widget* child, const fb::Region& region) = 0;
  virtual void bell() = 0;
  virtual void setFocus(Widget* child) = 0;
  virtual bool hasFocus(Widget* child) = 0;
  // True when the focus moved.
  virtual bool focusNext() = 0;
  virtual bool focusPrev() = 0;
  virtual bool isKeyDown(uint32_t keysym) = 0;
  // The clipboard's text ("" when there is none).
  virtual plat::String getCutText() = 0;
  virtual void setCutText(const char* text) = 0;
  // Adds the parent's screen position to origin; returns the root the
  // parent lives on (null: none, the default).
  virtual WRoot* rootOrigin(fb::Point& origin);
  // rect is in the child's coordinates.
  virtual void ensureVisible(Widget* child, const fb::Rect& rect) = 0;
  // Takes the payload of a drag the child starts (dropped by default).
  virtual void startDrag(std::unique_ptr<WDragDropData> data);
};

class WRoot {
public:
  virtual ~WRoot();
  // The area popups must stay inside, in screen coordinates.
  virtual fb::Rect screenRect() = 0;
  // Shows the widget as a popup at the screen position, taking the pointer
  // and keyboard grab when asked, or hides it.
  virtual void popup(Widget* widget, bool show, bool grab, const fb::Point& position) = 0;
};

} // namespace wvw
