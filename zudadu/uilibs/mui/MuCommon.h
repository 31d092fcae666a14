#pragma once
// mui::MuCommon: the bridge between an abstract element and the toolkit
// widget that shows it. Each element owns one; the widget flavour supplies
// it (MuCommonWvw). Sizes and points are (x or width, y or height); a
// rectangle is (left, top, right, bottom), right and bottom exclusive.

#include "zudadu/base/fb/Rect.h"

namespace mui {

class MuCommon {
public:
  // The widget belongs to the element flavour, not to the bridge.
  virtual ~MuCommon() = default;
  virtual void setShown(bool shown) = 0;
  virtual bool isShown() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setFocus() = 0;
  virtual bool hasFocus() = 0;
  virtual void setTooltip(const char* text) = 0;
  virtual void resize(const fb::Size& size) = 0;
  virtual fb::Size size() = 0;
  virtual int preferredWidth(int height) = 0;
  virtual int preferredHeight(int width) = 0;
  virtual void move(const fb::Point& point) = 0;
  virtual fb::Point position() = 0;
  virtual void styleChanged() {}
  virtual void ensureVisible(const fb::Rect&) {}
  virtual void damage(const fb::Rect&) {}
};

} // namespace mui
