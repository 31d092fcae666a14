/*
 * Mirrors a layout's children and their arrangement in a toolkit widget. Adding or removing a
 * child changes the element's list and the widget's, then arranges again. Size changes arrive
 * through resize or as a report from the widget itself, and resizing_ keeps one change from
 * arranging twice.
 */
#include "zudadu/uilibs/mui/MuLayoutWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"

namespace mui {

MuLayout* MuLayoutWvw::factory(MuContainer* parent, const char* name, uint32_t direction) {
  return new MuLayoutWvw(parent, name, direction);
}

MuLayoutWvw::MuLayoutWvw(MuContainer* parent, const char* name, uint32_t direction)
    : MuLayout(parent, name, direction) {
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuLayoutWvw::~MuLayoutWvw() { widget_.setInputHandler(nullptr); }

void MuLayoutWvw::addChild(std::unique_ptr<MuElement> child) {
  // Taken before the move, which leaves child null.
  MuElement* raw = child.get();
  MuLayout::addChild(std::move(child));
  if (wvw::Widget* w = MuCommonWvw::widgetOf(raw, false)) widget_.addChild(w);
  layoutChildren();
}

void MuLayoutWvw::removeChild(MuElement* child) {
  // A widget that is not in the layout widget is left alone there.
  if (child)
    if (wvw::Widget* w = MuCommonWvw::widgetOf(child, false)) widget_.removeChild(w);
  MuLayout::removeChild(child);
  layoutChildren();
}

void MuLayoutWvw::resize(const fb::Size& size) {
  // The base call may make the widget report resized() at once; the flag mutes that report, so the
  // arrangement below is the only one.
  resizing_ = true;
  MuElement::resize(size);
  resizing_ = false;
  layoutChildren();
}

void MuLayoutWvw::updateLayout() {
  layoutChildren();
  widget_.repaint();
}

bool MuLayoutWvw::resized(wvw::Widget* target) {
  if (target == &widget_ && !resizing_) layoutChildren();
  return false;
}

} // namespace mui
