/*
 * Ties one row to its WMenu, which holds the highlight that the item reads back. Hovering sets the
 * highlight and then opens the sub-menu; valueChanged() closes it once the highlight is elsewhere.
 * A new text or accelerator first resizes its label, then places the children, then has the menu
 * lay out its rows, since each step uses the sizes set before it. menu_ becomes null after
 * menuGone(), hence the tests before its use.
 */
#include "zudadu/uilibs/wvw/WMenuItem.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/Keys.h"
#include "zudadu/uilibs/wvw/WMenu.h"

#include <algorithm>

namespace wvw {

namespace {
constexpr int arrowSize = 11;
}

WMenuItem::WMenuItem(WMenu* menu, const char* text, WMenuItem* before, bool hasSubmenu)
    : menu_(menu), arrow_(WArrow::right) {
  label_.setMargin(2);
  label_.setWrap(false);
  label_.setTransparent(true);
  acceleratorLabel_.setMargin(2);
  acceleratorLabel_.setWrap(false);
  acceleratorLabel_.setTransparent(true);
  acceleratorLabel_.setAlignment(2, 1);
  arrow_.resize(fb::Size(arrowSize, arrowSize));
  // Only a menu can create the sub-menu: with a null menu the item stays a plain row even when
  // hasSubmenu is set.
  if (hasSubmenu && menu_) submenu_ = menu_->createSubmenu();
  if (text) {
    label_.setText(text);
    label_.resize(label_.preferredSize());
  }
  addChild(&label_);
  addChild(submenu_ ? static_cast<Widget*>(&arrow_) : &acceleratorLabel_);
  if (menu_) {
    label_.showMnemonic = menu_->showMnemonics();
    // Inserted only after the label has its size and the sub-menu is known, so the menu gets an
    // item that can already be measured.
    menu_->insertItem(this, before);
  }
  if (submenu_) {
    submenu_->setInputHandler(this);
    submenu_->setMouseHandler(this);
  }
}

WMenuItem::~WMenuItem() {
  // Leaves the menu first, while the label and sub-menu still exist for whatever the menu does
  // with the item.
  if (menu_) menu_->removeItem(this);
  delete submenu_;
  removeChild(&label_);
  removeChild(&acceleratorLabel_);
  removeChild(&arrow_);
}

void WMenuItem::setText(const char* text) {
  label_.setText(text);
  label_.resize(label_.preferredSize());
  placeChildren();
  if (menu_) menu_->layoutItems();
}

void WMenuItem::setShowMnemonic(bool show) {
  label_.showMnemonic = show;
  label_.repaint();
}

void WMenuItem::setAccelerator(uint32_t accelerator) {
  accelerator_ = accelerator;
  plat::DString d = fb::keyDescription(accelerator);
  acceleratorLabel_.setText(accelerator ? d.c_str() : "");
  acceleratorLabel_.resize(acceleratorLabel_.preferredSize());
  placeChildren();
  if (menu_) menu_->layoutItems();
}

bool WMenuItem::isHighlighted() const { return menu_ && menu_->highlighted() == this; }

bool WMenuItem::openSubmenu(bool open) {
  if (!submenu_) return false;
  // Having a parent is what counts as open. Asking for the present state does nothing, so
  // mouseMove() can call this on every move.
  if ((submenu_->parent() != nullptr) == open) return false;
  submenu_->show(open, fb::Point(width(), 0), this);
  return true;
}

bool WMenuItem::activated(Widget* target) {
  if (target == this && submenu_) return true;
  return WButton::activated(target);
}

bool WMenuItem::valueChanged(Widget* target) {
  if (target == this) {
    std::weak_ptr<int> self = lifeToken();
    repaint();
    if (!isHighlighted()) openSubmenu(false);
    if (self.expired()) return true;
  }
  return WButton::valueChanged(target);
}

bool WMenuItem::parentCleared(Widget* target) {
  if (target == this) {
    std::weak_ptr<int> self = lifeToken();
    openSubmenu(false);
    if (self.expired()) return true;
  }
  return WButton::parentCleared(target);
}

bool WMenuItem::resized(Widget* target) {
  if (target == this) placeChildren();
  return WButton::resized(target);
}

bool WMenuItem::mouseMove(const fb::Point& position, Widget* target) {
  if (target == this && menu_ && !isSeparator()) {
    std::weak_ptr<int> self = lifeToken();
    if (!isHighlighted()) menu_->setHighlighted(this);
    if (self.expired()) return true;
    openSubmenu(true);
    if (self.expired()) return true;
  }
  return WButton::mouseMove(position, target);
}

// The right-hand part hangs on width(), hence the call from resized(). In an item of 120 x 17 the
// arrow goes to x = 120 - 11 = 109, y = (17 - 11) / 2 = 3.
void WMenuItem::placeChildren() {
  bool check = menu_ && menu_->checkColumn();
  moveChild(&label_, fb::Point(check ? 10 : 0, 0));
  if (submenu_)
    moveChild(&arrow_, fb::Point(width() - arrowSize, (height() - arrowSize) / 2));
  else
    moveChild(&acceleratorLabel_, fb::Point(width() - acceleratorLabel_.width(), 0));
}

// The 13 is the label's offset of 10 beside the check column plus 3 spare. A label 50 wide and an
// accelerator 30 wide then ask for a width of 93.
fb::Size WMenuItem::preferredSize() {
  if (isSeparator()) return fb::Size(2, 5);
  bool check = menu_ && menu_->checkColumn();
  Widget& other = submenu_ ? static_cast<Widget&>(arrow_) : acceleratorLabel_;
  return fb::Size((check ? 13 : 3) + label_.width() + other.width(),
                  std::max(label_.height(), other.height()) + 2);
}

fb::Rect WMenuItem::opaqueRect() const {
  return isSeparator() ? fb::Rect() : fb::Rect(0, 0, width(), height());
}

void WMenuItem::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  if (isSeparator()) {
    fb::drawLine(pb, fb::Point(1, 2), fb::Point(width() - 1, 2), pixel(pb, c.bevelDark));
    fb::drawLine(pb, fb::Point(1, 3), fb::Point(width() - 1, 3), pixel(pb, c.bevelLight));
    return;
  }
  // Covers the full area that opaqueRect() reports for a row with text; a separator reports an
  // empty rect and paints just its two lines.
  fb::fillRect(pb, fb::Rect(0, 0, width(), height()), pixel(pb, c.background));
  WButton::draw(pb);
}

} // namespace wvw
