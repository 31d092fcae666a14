/*
 * Puts the child's widget into a scroll view inside a bordered background widget, and sizes both
 * by the base's fit(). The view holds only a pointer to the child's widget, so each path that
 * replaces or deletes the child clears the content first. A resize from the program and one
 * reported by the widget both end in layoutChildren().
 */
#include "zudadu/uilibs/mui/MuScrollWvw.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"

namespace mui {

namespace {

constexpr int arrowStep = 15;
constexpr int barBreadth = 16;

} // namespace

MuScroll* MuScrollWvw::factory(MuContainer* parent, const char* name, uint32_t style) {
  return new MuScrollWvw(parent, name, style);
}

MuScrollWvw::MuScrollWvw(MuContainer* parent, const char* name, uint32_t style)
    : MuScroll(parent, name, style), view_(arrowStep) {
  widget_.setBorder((style & framed) != 0);
  // A framed area shows the focus of a text in it round the part in view.
  view_.setFocusRing((style & framed) != 0);
  widget_.addChild(&view_);
  // Read after setBorder(), because the view's offset has to match the border just chosen.
  fb::Size border = widget_.borderSize();
  widget_.moveChild(&view_, fb::Point(border.width, border.height));
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuScrollWvw::~MuScrollWvw() {
  // The child goes while view_ and widget_ still exist. Members are destroyed in reverse order,
  // view_ before widget_, so the view is taken out of widget_ here in the body.
  view_.setContent(nullptr);
  MuScroll::deleteChildren();
  widget_.setInputHandler(nullptr);
  widget_.removeChild(&view_);
}

void MuScrollWvw::addChild(std::unique_ptr<MuElement> child) {
  // The scroll view must not keep the widget of the child being replaced.
  view_.setContent(nullptr);
  // Kept before the move, which leaves child null. A null child is accepted: the view then stays
  // without content.
  MuElement* added = child.get();
  MuScroll::addChild(std::move(child));
  if (added) view_.setContent(MuCommonWvw::widgetOf(added, false));
  layoutChildren();
}

void MuScrollWvw::removeChild(MuElement* child) {
  if (child && child == this->child()) view_.setContent(nullptr);
  MuScroll::removeChild(child);
}

void MuScrollWvw::deleteChildren() {
  view_.setContent(nullptr);
  MuScroll::deleteChildren();
}

void MuScrollWvw::layoutChildren() {
  MuElement* c = child();
  if (!c) return;
  fb::Size border = widget_.borderSize();
  // With a two-pixel border, a 204 x 104 widget leaves 200 x 100 for the view.
  fb::Size area(widget_.width() - 2 * border.width, widget_.height() - 2 * border.height);
  view_.resize(area);
  c->resize(fit(area).content);
  // Comes last, when both the view and its content have their new sizes.
  view_.relayout();
}

void MuScrollWvw::resize(const fb::Size& size) {
  // While the flag is set, resized() does not arrange, so a callback during the call below adds no
  // second pass. The arrangement follows once the size is in place.
  resizing_ = true;
  MuElement::resize(size);
  resizing_ = false;
  layoutChildren();
}

void MuScrollWvw::styleChanged() {
  MuScroll::styleChanged();
  widget_.setBackground(
      plat::getColor(effectiveStyle().background.get(), plat::Colour{216, 216, 216}));
  widget_.setHasBackground(true);
  widget_.repaint();
}

fb::Point MuScrollWvw::scrollPosition() {
  return fb::Point(view_.horizontalBar().value(), view_.verticalBar().value());
}

void MuScrollWvw::scrollTo(const fb::Point& position) {
  view_.horizontalBar().setValue(position.x);
  view_.verticalBar().setValue(position.y);
}

fb::Size MuScrollWvw::frameInsets() { return widget_.borderSize(); }

int MuScrollWvw::horizontalBarHeight() { return barBreadth; }

int MuScrollWvw::verticalBarWidth() { return barBreadth; }

bool MuScrollWvw::resized(wvw::Widget* target) {
  if (target == &widget_ && !resizing_) layoutChildren();
  return false;
}

} // namespace mui
