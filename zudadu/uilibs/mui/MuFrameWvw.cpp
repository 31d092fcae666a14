/*
 * Backs a frame element with a library widget and keeps two trees in step: the element tree, where
 * the frame owns its child, and the widget tree, where the child's widget sits in the frame's.
 * Each change of child therefore unhooks or hooks the widget around the base class call. Border,
 * margins and header height feed both the preferred size and layoutChildren, so the two
 * calculations have to agree.
 */
#include "zudadu/uilibs/mui/MuFrameWvw.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"

#include <algorithm>
#include <cstdint>

namespace mui {

namespace {

// Sums of preferred sizes saturate instead of wrapping.
int clamp32(int64_t v) { return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

const plat::Colour defaultBackground{216, 216, 216};

} // namespace

MuFrame* MuFrameWvw::factory(MuContainer* parent, const char* name, const char* title,
                             uint32_t type) {
  return new MuFrameWvw(parent, name, title, type);
}

MuFrameWvw::MuFrameWvw(MuContainer* parent, const char* name, const char* title, uint32_t type)
    : MuFrame(parent, name, title, type) {
  // widget_ owns the object; panel_ and bg_ are typed views into it, and exactly one of them is
  // set, which later code uses to tell the kinds apart.
  if (type == Titled) {
    auto panel = std::make_unique<wvw::WPanel>(title ? title : "");
    panel_ = panel.get();
    widget_ = std::move(panel);
    // An empty title counts as none, so it reserves no header.
    headerHeight_ = title && *title ? 10 : 0;
  } else {
    auto bg = std::make_unique<wvw::WBgLayout>();
    bg_ = bg.get();
    bg_->setBorder(type == Bordered);
    bg_->setTopLine(type == Footer);
    bg_->setBottomLine(type == Header);
    widget_ = std::move(bg);
    applyBackground();
  }
  widget_->setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

MuFrameWvw::~MuFrameWvw() {
  // Done here while widget_ still exists: members are destroyed before the base classes, and
  // unhooking the child's widget needs the frame's.
  deleteChildren();
  widget_->setInputHandler(nullptr);
}

int MuFrameWvw::border() const { return type() == Titled || type() == Bordered ? 2 : 0; }

void MuFrameWvw::applyBackground() {
  // The nearest style record up the tree; a tree without one has the
  // default look.
  const char* name = nullptr;
  // The search ends at the first style record even if that record names no background; colours
  // further up are then not consulted.
  for (const MuElement* e = this; e; e = e->parent())
    if (const plat::Markup::Style* st = e->ownStyle()) {
      name = st->background.get();
      break;
    }
  bg_->setBackground(plat::getColor(name, defaultBackground));
  bg_->setHasBackground(true);
}

void MuFrameWvw::addChild(std::unique_ptr<MuElement> child) {
  // The old child's widget has to be looked up before the base class call replaces the child.
  if (MuElement* old = this->child())
    if (wvw::Widget* w = MuCommonWvw::widgetOf(old, false)) widget_->removeChild(w);
  MuElement* raw = child.get();
  MuFrame::addChild(std::move(child));
  if (raw)
    if (wvw::Widget* w = MuCommonWvw::widgetOf(raw, false)) widget_->addChild(w);
  layoutChildren();
}

void MuFrameWvw::removeChild(MuElement* child) {
  // An element that is not the current child keeps its widget where it is; the base class still
  // gets the call.
  if (child && child == this->child())
    if (wvw::Widget* w = MuCommonWvw::widgetOf(child, false)) widget_->removeChild(w);
  MuFrame::removeChild(child);
}

void MuFrameWvw::deleteChildren() {
  if (MuElement* c = child())
    if (wvw::Widget* w = MuCommonWvw::widgetOf(c, false)) widget_->removeChild(w);
  MuFrame::deleteChildren();
}

void MuFrameWvw::setMargin(int horizontal, int vertical) {
  // The base class returns early on unchanged margins, but the child is arranged in either case.
  MuFrame::setMargin(horizontal, vertical);
  layoutChildren();
}

int MuFrameWvw::preferredWidth(int height) {
  int64_t b = border(), h = marginX(), v = marginY();
  int64_t w = 2 * (b + h);
  if (MuElement* c = child())
    w += c->cachedPreferredWidth(clamp32((int64_t)height - headerHeight_ - 2 * (b + v)));
  return clamp32(w);
}

int MuFrameWvw::preferredHeight(int width) {
  int64_t b = border(), h = marginX(), v = marginY();
  int64_t ht = headerHeight_ + 2 * (b + v);
  if (MuElement* c = child()) ht += c->cachedPreferredHeight(clamp32((int64_t)width - 2 * (b + h)));
  return clamp32(ht);
}

void MuFrameWvw::layoutChildren() {
  MuElement* c = child();
  if (!c) return;
  int b = border();
  fb::Size sz = size();
  int left = b + marginX(), top = headerHeight_ + b + marginY();
  c->move(fb::Point(left, top));
  // The far edge gives up border and margin again: 200 wide with border 2 and margin 20 puts the
  // child at 22 with width 200 - 22 - 22 = 156. A frame smaller than its insets gives the child
  // size 0, not a negative one.
  c->resize(fb::Size(std::max(0, sz.width - left - (b + marginX())),
                     std::max(0, sz.height - top - (b + marginY()))));
}

void MuFrameWvw::resize(const fb::Size& size) {
  // While the flag is set, resized ignores the own widget's notification, so the child is arranged
  // once, below, with the final size.
  resizing_ = true;
  MuElement::resize(size);
  resizing_ = false;
  layoutChildren();
}

void MuFrameWvw::updateLayout() {
  layoutChildren();
  widget_->repaint();
}

void MuFrameWvw::styleChanged() {
  MuFrame::styleChanged();
  // bg_ is null for a "Titled" frame, and applyBackground dereferences it.
  if (bg_) applyBackground();
  widget_->repaint();
}

bool MuFrameWvw::resized(wvw::Widget* target) {
  if (target == widget_.get() && !resizing_) layoutChildren();
  return false;
}

} // namespace mui
