/*
 * Keeps a three-state value on top of the button behaviour and draws it either as a built-in box
 * with a mark or as one of three named pictures. The constructor picks the look, and a null mark_
 * afterwards means pictures. Activation from the base class changes the state through setState(),
 * which repaints and notifies, before the activation is passed on.
 */
#include "zudadu/uilibs/wvw/WCheckBox.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/Draw.h"

#include <cstring>
#include <string>

namespace wvw {

namespace {

const uint8_t tickMark[8] = {0x02, 0x06, 0x8E, 0xDC, 0xF8, 0x70, 0x20, 0x00};
const uint8_t dotMark[8] = {0x00, 0x00, 0x18, 0x3C, 0x3C, 0x18, 0x00, 0x00};

} // namespace

WCheckBox::WCheckBox(const char* style, int state, WLayout* parentLayout)
    : WButton(parentLayout), state_(state) {
  const char* name = style ? style : "";
  if (!strcmp(name, "WCheck_check")) {
    mark_ = tickMark;
  } else if (!strcmp(name, "WCheck_dot")) {
    mark_ = dotMark;
    round_ = true;
  } else {
    offImage_ = zududi::getNamedImage(("off-" + std::string(name)).c_str());
    onImage_ = zududi::getNamedImage(("on-" + std::string(name)).c_str());
    indImage_ = zududi::getNamedImage(("ind-" + std::string(name)).c_str());
    size_ = fb::Size(offImage_->width(), offImage_->height());
  }
  resize(size_);
}

void WCheckBox::setState(int state) {
  if (state == state_) return;
  state_ = state;
  // The new state is stored before any call out, and the token guards the notification in case the
  // widget goes away during the repaint.
  std::weak_ptr<int> self = lifeToken();
  repaint();
  if (!self.expired()) valueChanged(this);
}

void WCheckBox::setChecked(bool checked) { setState(checked ? on : off); }

void WCheckBox::setIndeterminate() { setState(indeterminate); }

bool WCheckBox::activated(Widget* target) {
  if (target == this) {
    std::weak_ptr<int> self = lifeToken();
    // Both off and indeterminate turn on; only on turns off.
    setState(state_ == on ? off : on);
    // The valueChanged handler may have destroyed the box, and the base call below would then use
    // a dead object.
    if (self.expired()) return true;
  }
  return WButton::activated(target);
}

bool WCheckBox::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // The focus outline is part of draw(), so gaining or losing focus needs a repaint.
  if (target == this) repaint();
  if (self.expired()) return true;
  return WButton::focusChanged(reverse, target);
}

void WCheckBox::draw(fb::WritablePixelBuffer& pb) {
  WLayout::draw(pb);
  if (!mark_) {
    const zududi::NamedImageRef& image =
        state_ == on ? onImage_ : state_ == indeterminate ? indImage_ : offImage_;
    const fb::Rect box(0, 0, size_.width, size_.height);
    if (image && !image->getRect().isEmpty())
      fb::copyRect(*image, fb::Point(), pb, box,
                   isEnabled() ? fb::composeOver : fb::composeHalfOver);
    // The focus: a dark double outline round the picture's edge.
    if (hasFocus()) {
      fb::drawRoundRect(pb, box, 3, pixel(pb, colours().frame));
      fb::drawRoundRect(pb, grow(box, -1), 2, pixel(pb, colours().frame));
    }
    return;
  }
  const WColours& c = colours();
  // Centres a 10-pixel box: at 16 by 16 it spans 3 to 13, and the bevel, two pixels further out,
  // spans 1 to 15.
  int bx = (width() - 10) / 2, by = (height() - 10) / 2;
  fb::Rect box(bx, by, bx + 10, by + 10);
  fb::fillRect(pb, box, pixel(pb, isEnabled() ? c.contentBg : c.disabledBg));
  fb::Rect outer = grow(box, 2);
  drawBevel(pb, outer, true, round_);
  if (hasFocus()) fb::drawRoundRect(pb, outer, round_ ? 8 : 3, pixel(pb, c.frame));
  // Indeterminate shows the dot in either built-in style, and off draws no mark.
  const uint8_t* mark = state_ == on ? mark_ : state_ == indeterminate ? dotMark : nullptr;
  if (mark)
    fb::maskRect(pb, fb::Rect(bx + 1, by + 1, bx + 9, by + 9),
                 pixel(pb, isEnabled() ? c.text : c.disabledText), mark);
}

} // namespace wvw
