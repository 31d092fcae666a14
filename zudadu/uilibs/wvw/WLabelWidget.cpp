/*
 * Lays out a caption and one other widget side by side. Each part has a width rule: positive is
 * fixed pixels, 0 its natural width, negative a weight for sharing what is left. The governing
 * part, the label unless childGoverns_ is set, stands first. computeRects turns the rules into
 * rectangles, used both by layoutRow to place the parts and by preferredHeight to try out a width.
 * Without a caption the child stands alone.
 */
#include "zudadu/uilibs/wvw/WLabelWidget.h"

#include "zudadu/base/plat/String.h"

#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace wvw {

WLabelWidget::WLabelWidget(const char* labelText, int32_t labelWidth, int32_t childWidth)
    : WLayout(nullptr, true), label_(nullptr, 0), labelWidth_(labelWidth),
      childWidth_(childWidth) {
  label_.setText(labelText);
  label_.setTransparent(true);
  label_.setMargin(0);
  addChild(&label_);
}

WLabelWidget::~WLabelWidget() {
  // The child is detached, not deleted; whoever set it keeps it. Derived classes that hold it as a
  // member call setChild(nullptr) earlier, and nothing is left to do here.
  if (child_) removeChild(child_);
  removeChild(&label_);
}

void WLabelWidget::setChildGoverns(bool governs) {
  childGoverns_ = governs;
  // Goes through resized rather than layoutRow, so the base also passes the notification on.
  resized(this);
}

void WLabelWidget::setChild(Widget* child) {
  if (child_) removeChild(child_);
  child_ = child;
  if (child_) addChild(child_);
  layoutRow();
}

void WLabelWidget::setLabelText(const char* text) {
  label_.setText(text);
  layoutRow();
}

void WLabelWidget::setWidths(int32_t labelWidth, int32_t childWidth) {
  labelWidth_ = labelWidth;
  childWidth_ = childWidth;
  resized(this);
}

void WLabelWidget::setSpacing(int32_t spacing) {
  spacing_ = spacing;
  resized(this);
}

void WLabelWidget::setTooltip(const char* text) {
  WLayout::setTooltip(text);
  const char* t = tooltip();
  if (!plat::sameText(label_.tooltip(), t)) label_.Widget::setTooltip(t);
  if (child_) child_->setTooltip(t);
}

int WLabelWidget::naturalWidth(Widget* part) {
  // The label's text on one line, and its margin on either side.
  if (part == &label_) return label_.preferredWidth() + 2 * label_.margin();
  return part->preferredWidth();
}

void WLabelWidget::computeRects(int W, int H, fb::Rect& labelRect, fb::Rect& childRect) {
  Widget* g = childGoverns_ ? child_ : static_cast<Widget*>(&label_);
  Widget* o = childGoverns_ ? static_cast<Widget*>(&label_) : child_;
  int32_t gr = childGoverns_ ? childWidth_ : labelWidth_;
  int32_t orl = childGoverns_ ? labelWidth_ : childWidth_;
  // A governing part of fixed width gets no spacing after it; the fixed number has to include any
  // gap.
  int s = gr <= 0 ? spacing_ : 0;
  int A = W - s;
  auto fixedWidth = [&](Widget* part, int32_t rule) {
    if (rule > 0) return (int)rule;
    return part ? naturalWidth(part) : 0;
  };
  int gw = gr < 0 ? 0 : fixedWidth(g, gr);
  int ow = orl < 0 ? 0 : fixedWidth(o, orl);
  // What is left for weighted parts. With W 200, spacing 10, a label at 0 of natural width 60 and
  // a child at -1, F is 130: the label takes 0 to 60, the child 70 to 200.
  int F = W - (s + (gr < 0 ? 0 : gw) + (orl < 0 ? 0 : ow));
  int weights = (gr < 0 ? -gr : 0) + (orl < 0 ? -orl : 0);
  // Two weights share F in proportion: -1 and -3 with F 200 give 50 and 150. The product is 64-bit
  // so that it cannot overflow before the division.
  if (gr < 0) gw = orl < 0 ? (int)((int64_t)-gr * F / weights) : F;
  if (orl < 0) ow = gr < 0 ? (int)((int64_t)-orl * F / weights) : F;
  bool squeezed = false;
  if (gr == 0 && orl == 0 && gw + ow > A) {
    // Two natural widths that do not fit: the governing part gives way. W 200, spacing 10, widths
    // 150 and 80 leave it 110.
    gw = A - ow;
    squeezed = true;
  }
  // A governing part at its preferred width leaves the weighted other part
  // less than its own preferred width (a long caption beside a check box):
  // the governing part is narrowed instead (a label wraps), so that the
  // other one keeps its width inside the row rather than being pushed out.
  if (gr == 0 && orl < 0 && o) {
    int need = naturalWidth(o);
    if (ow < need) {
      // With W 200, spacing 10, a caption of 180 and a box of 30, the box would get 10; the
      // caption drops to 160 and the box has its 30.
      gw = std::max(0, A - need);
      ow = W - s - gw;
    }
  }
  int end = squeezed ? W : gw + s + ow;
  fb::Rect gRect(0, 0, gw, H), oRect(gw + s, 0, end, H);
  labelRect = childGoverns_ ? oRect : gRect;
  childRect = childGoverns_ ? gRect : oRect;
}

void WLabelWidget::layoutRow() {
  int W = width(), H = height();
  if (!hasLabelText()) {
    if (child_) setChildRect(child_, fb::Rect(0, 0, W, H));
    return;
  }
  fb::Rect lr, cr;
  computeRects(W, H, lr, cr);
  if (child_) {
    int cw = cr.x2 - cr.x1;
    // At least one text line high, but never higher than the row.
    int ch = std::min(std::max(colours().font->getLineHeight(), child_->preferredHeight(cw)), H);
    int m = std::max(ch, label_.preferredHeight(lr.x2 - lr.x1));
    int top;
    // With H 60, ch 20 and m 40, the taller part would lie from 10 to 50 when centred. Case 0 puts
    // the child at its top (10), case 1 centres the child by itself (20), case 2 puts it at the
    // bottom (30).
    switch (verticalAlignment_) {
    case 0:
      top = H > m ? (H - m) / 2 : 0;
      break;
    case 1:
      top = (H - ch) / 2;
      break;
    case 2:
      top = H > m ? (H - ch) - (H - m) / 2 : 0;
      break;
    default: {
      static char message[64];
      snprintf(message, sizeof message, "Unexpected vertical alignment: %u", verticalAlignment_);
      PLAT_ASSERT_TEXT(false, message);
      top = 0;
    }
    }
    setChildRect(child_, fb::Rect(cr.x1, top, cr.x2, top + ch));
  }
  // The label gets the full row height and aligns its text within it.
  setChildRect(&label_, lr);
}

bool WLabelWidget::resized(Widget* target) {
  if (target == this) layoutRow();
  return WLayout::resized(target);
}

bool WLabelWidget::enabledChanged(Widget* target) {
  if (target == this) {
    label_.setEnabled(isEnabled());
    if (child_) child_->setEnabled(isEnabled());
  }
  return WLayout::enabledChanged(target);
}

fb::Size WLabelWidget::preferredSize() {
  if (!hasLabelText()) return child_ ? child_->preferredSize() : fb::Size();
  fb::Size l = label_.preferredSize();
  fb::Size c = child_ ? child_->preferredSize() : fb::Size();
  int32_t gr = childGoverns_ ? childWidth_ : labelWidth_;
  // Leaves out the spacing under the same condition as computeRects.
  return fb::Size(l.width + c.width + (gr > 0 ? 0 : spacing_), std::max(l.height, c.height));
}

int WLabelWidget::preferredWidth() {
  if (!hasLabelText()) return child_ ? child_->preferredWidth() : 0;
  int32_t gr = childGoverns_ ? childWidth_ : labelWidth_;
  return naturalWidth(&label_) + (child_ ? child_->preferredWidth() : 0) +
         (gr > 0 ? 0 : spacing_);
}

int WLabelWidget::preferredHeight(int width) {
  if (!hasLabelText()) return child_ ? child_->preferredHeight(width) : 0;
  fb::Rect lr, cr;
  // Finds the width each part would get, since a wrapping label's height depends on it.
  computeRects(width, height(), lr, cr);
  int h = label_.preferredHeight(lr.x2 - lr.x1);
  if (child_) h = std::max(h, child_->preferredHeight(cr.x2 - cr.x1));
  return h;
}

} // namespace wvw
