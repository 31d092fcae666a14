#pragma once
// mui::MuCommonWvw: the bridge of the widget flavour, pairing an element
// with one widget (neither owned). Building it makes the element the
// widget's mouse listener. Each flavour builds its widget without a parent
// widget, attaches its input handler, then creates this bridge last and
// hands it to the element (MuElement::setCommon).

#include "zudadu/uilibs/mui/MuCommon.h"

namespace wvw {
class Widget;
}

namespace mui {

class MuElement;

class MuCommonWvw : public MuCommon {
public:
  MuCommonWvw(MuElement* element, wvw::Widget* widget);

  // The widget behind an element: fatal "element" for null; an element
  // without a widget bridge gives null, or is fatal ("!assertCommon || c")
  // when required.
  static wvw::Widget* widgetOf(MuElement* element, bool required);

  void setShown(bool shown) override;
  bool isShown() override;
  void setEnabled(bool enabled) override;
  void setFocus() override;
  bool hasFocus() override;
  // The widget keeps its copy when the text is unchanged; null clears it.
  void setTooltip(const char* text) override;
  void resize(const fb::Size& size) override;
  fb::Size size() override;
  // The widget's natural width; the height is not used.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  // Fatal "parentLayout" when the widget is in no layout.
  void move(const fb::Point& point) override;
  // In the parent layout ((0, 0) outside any), plus the parent element's
  // child origin.
  fb::Point position() override;
  void ensureVisible(const fb::Rect& rect) override;
  // Coordinates clamped to -32768..32767; an empty rectangle damages
  // nothing.
  void damage(const fb::Rect& rect) override;

  MuElement* element() const { return element_; }
  wvw::Widget* widget() const { return widget_; }

private:
  MuElement* element_;
  wvw::Widget* widget_;
};

} // namespace mui
