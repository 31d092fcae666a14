/*
 * Holds the panes' widgets in one custom layout widget, paints the gaps between them and turns
 * size changes into new arrangements. Adding and removing touch two lists, the layout widget's
 * children and the base class's panes, and the widget side goes first. A new size can come through
 * the element's resize or from the widget itself, and both ways end in layoutChildren.
 */
#include "zudadu/uilibs/mui/MuSplitterWvw.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"

namespace mui {

MuSplitter* MuSplitterWvw::factory(MuContainer* parent, const char* name, bool vertical,
                                   uint32_t thinDividers, bool keepSizes) {
  return new MuSplitterWvw(parent, name, vertical, thinDividers, keepSizes);
}

MuSplitterWvw::MuSplitterWvw(MuContainer* parent, const char* name, bool vertical,
                             uint32_t thinDividers, bool keepSizes)
    : MuSplitter(parent, name, vertical, thinDividers, keepSizes), widget_(this, true) {
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuSplitterWvw::~MuSplitterWvw() {
  // The panes (and their widgets) go while the custom layout is still
  // whole.
  MuSplitter::deleteChildren();
  widget_.setInputHandler(nullptr);
}

void MuSplitterWvw::addChild(std::unique_ptr<MuElement> child) {
  // The widget is looked up while child still owns the element; after the move below the pointer
  // is null.
  if (child)
    if (wvw::Widget* w = MuCommonWvw::widgetOf(child.get(), false)) widget_.addChild(w);
  MuSplitter::addChild(std::move(child));
}

void MuSplitterWvw::removeChild(MuElement* child) {
  for (int i = 0; i < childCount(); i++) {
    if (childAt(i) != child) continue;
    // Done while the element is still alive, since the base call deletes it; the search keeps the
    // widget of a non-child untouched.
    if (wvw::Widget* w = MuCommonWvw::widgetOf(child, false)) widget_.removeChild(w);
    break;
  }
  MuSplitter::removeChild(child);
}

void MuSplitterWvw::deleteChildren() {
  for (int i = 0; i < childCount(); i++)
    if (wvw::Widget* w = MuCommonWvw::widgetOf(childAt(i), false)) widget_.removeChild(w);
  MuSplitter::deleteChildren();
}

void MuSplitterWvw::resize(const fb::Size& size) {
  // Resizing the element can resize widget_, which reports back through resized; the flag mutes
  // that, so the panes are arranged once, after the size is set.
  resizing_ = true;
  MuElement::resize(size);
  resizing_ = false;
  layoutChildren();
}

void MuSplitterWvw::dragStarted(int) {}

void MuSplitterWvw::dragEnded() {}

void MuSplitterWvw::draw(wvw::WCustom* widget, fb::WritablePixelBuffer& pb) {
  const plat::Colour black{0, 0, 0};
  uint32_t gap = widget->pixel(pb, plat::getColor("disabledText", black));
  uint32_t light = widget->pixel(pb, plat::getColor("contentBg", black));
  int w = widget->width(), h = widget->height();
  for (int i = 0; i + 1 < childCount(); i++) {
    int t = dividerThicknessAt(i);
    if (t <= 0) continue;
    int start = dividerPosition(i);
    fb::Rect r = isVertical() ? fb::Rect(0, start, w, start + t) : fb::Rect(start, 0, start + t, h);
    if (thinDividers() == 2) {
      fb::fillRect(pb, r, light);
      // With start 100 and a thickness of 3 the light gap covers 100 to 102 and the line lies at
      // 101.
      int mid = start + t / 2;
      fb::fillRect(pb, isVertical() ? fb::Rect(0, mid, w, mid + 1) : fb::Rect(mid, 0, mid + 1, h),
                   gap);
    } else {
      fb::fillRect(pb, r, gap);
    }
  }
  widget->drawLayout(pb);
}

bool MuSplitterWvw::resized(wvw::Widget* target) {
  if (target == &widget_ && !resizing_) layoutChildren();
  return false;
}

} // namespace mui
