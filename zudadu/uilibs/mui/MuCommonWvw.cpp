/*
 * Forwards an element's operations to its toolkit widget, holding plain pointers to both, so the
 * widget must outlive the bridge's use of it. Most calls pass straight through; position adds the
 * parent element's origin, and damage limits the rectangle first.
 */
#include "zudadu/uilibs/mui/MuCommonWvw.h"

#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <algorithm>

namespace mui {

namespace {

int32_t clamp16(int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); }

} // namespace

MuCommonWvw::MuCommonWvw(MuElement* element, wvw::Widget* widget)
    : element_(element), widget_(widget) {
  widget_->setMouseCallback(element ? static_cast<zududi::MouseCallback*>(element) : nullptr);
}

wvw::Widget* MuCommonWvw::widgetOf(MuElement* element, bool required) {
  PLAT_ASSERT(element);
  const bool assertCommon = required;
  // The cast gives null both for an element without a bridge and for one whose bridge is of
  // another kind.
  auto* c = dynamic_cast<MuCommonWvw*>(element->common());
  PLAT_ASSERT(!assertCommon || c);
  return c ? c->widget_ : nullptr;
}

void MuCommonWvw::setShown(bool shown) { widget_->setVisible(shown); }

bool MuCommonWvw::isShown() { return widget_->isVisible(); }

void MuCommonWvw::setEnabled(bool enabled) { widget_->setEnabled(enabled); }

void MuCommonWvw::setFocus() { widget_->setFocus(); }

bool MuCommonWvw::hasFocus() { return widget_->hasFocus(); }

void MuCommonWvw::setTooltip(const char* text) { widget_->setTooltip(text); }

void MuCommonWvw::resize(const fb::Size& size) { widget_->resize(size); }

fb::Size MuCommonWvw::size() { return widget_->size(); }

int MuCommonWvw::preferredWidth(int) { return widget_->preferredWidth(); }

int MuCommonWvw::preferredHeight(int width) { return widget_->preferredHeight(width); }

// The point is in layout coordinates: the parent's child origin, which position adds, is not taken
// off here.
void MuCommonWvw::move(const fb::Point& point) { widget_->move(point); }

fb::Point MuCommonWvw::position() {
  // A widget outside any layout (a window's top widget) sits at its origin.
  fb::Point p = widget_->parentLayout() ? widget_->position() : fb::Point();
  if (MuContainer* parent = element_ ? element_->parent() : nullptr) {
    fb::Point o = parent->childOrigin();
    // A widget at (10, 20) in its layout, under a parent with child origin (5, 0), is reported at
    // (15, 20).
    p = fb::Point(p.x + o.x, p.y + o.y);
  }
  return p;
}

void MuCommonWvw::ensureVisible(const fb::Rect& rect) {
  if (widget_->parent()) widget_->parent()->ensureVisible(widget_, rect);
}

void MuCommonWvw::damage(const fb::Rect& rect) {
  fb::Rect box(clamp16(rect.x1), clamp16(rect.y1), clamp16(rect.x2), clamp16(rect.y2));
  // Tested after clamping, which can empty a rectangle: x from 40000 to 50000 becomes 32767 to
  // 32767 and is dropped, while -40000 to 40000 becomes -32768 to 32767 and is drawn.
  if (box.x1 >= box.x2 || box.y1 >= box.y2) return;
  widget_->damage(fb::Region(box));
}

} // namespace mui
