/*
 * Runs a row of titles whose drop-downs open by click, Alt+letter, Left/Right, or by hovering
 * another title while one is open. No current title is stored: openMenu() asks the drop-downs, and
 * order_ gives the row order while owned_ keeps the titles alive. Showing or closing a drop-down
 * can run handlers that destroy widgets, so code that goes on afterwards holds a lifeToken() and
 * stops once it has expired.
 */
#include "zudadu/uilibs/wvw/WMenuBar.h"

#include "zudadu/base/fb/Keys.h"

#include <algorithm>

namespace wvw {

namespace {
// Folds ASCII letters only: 'F' (0x46) and 'f' (0x66) match, other characters compare as they are.
uint32_t foldLetter(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr uint32_t modifierBits = keymods::shift | keymods::control | keymods::alt;
} // namespace

// ---- Titles

WMenuBar::Menu::Menu(WMenuBar* bar, const char* title)
    : bar_(bar), dropDown_(true, nullptr, true, nullptr) {
  title_.setTransparent(true);
  title_.setWrap(false);
  title_.setText(title);
  title_.resize(title_.preferredSize());
  addChild(&title_);
  moveChild(&title_, fb::Point(3, 3));
  setPadding(3, 3);
  dropDown_.setInputHandler(this);
}

WMenuBar::Menu::~Menu() {
  // Unhooked first, so that nothing the drop-down reports while hiding reaches a title being
  // destroyed.
  dropDown_.setInputHandler(nullptr);
  dropDown_.hide();
  removeChild(&title_);
}

void WMenuBar::Menu::setOpen(bool open) {
  std::weak_ptr<int> self = lifeToken();
  dropDown_.show(open, fb::Point(0, height()), this);
  if (!self.expired()) repaint();
}

bool WMenuBar::Menu::handleAccelerator(uint32_t key) {
  // Alt must be the one modifier held: Alt+Shift+F goes on to the drop-down's accelerators, and so
  // does Alt+F once this drop-down is open. A mnemonic of 0 means the title has none.
  if (!isOpen() && (key & modifierBits) == keymods::alt && title_.mnemonic &&
      foldLetter(fb::keysymToUcs(key & ~modifierBits)) == foldLetter(title_.mnemonic)) {
    setOpen(true);
    return true;
  }
  return dropDown_.activateByKey(key);
}

bool WMenuBar::Menu::activated(Widget* target) {
  if (target == this) {
    setOpen(!isOpen());
    return true;
  }
  return WButton::activated(target);
}

bool WMenuBar::Menu::parentCleared(Widget* target) {
  if (target == &dropDown_) repaint();
  return WButton::parentCleared(target);
}

bool WMenuBar::Menu::enabledChanged(Widget* target) {
  if (target == this) title_.setEnabled(isEnabled());
  return WButton::enabledChanged(target);
}

bool WMenuBar::Menu::mouseMove(const fb::Point& position, Widget* target) {
  if (target == this && !isOpen()) {
    Menu* open = bar_->openMenu();
    if (open && open != this) {
      std::weak_ptr<int> self = lifeToken();
      open->setOpen(false);
      if (self.expired()) return true;
      setOpen(true);
      if (self.expired()) return true;
    }
  }
  return WButton::mouseMove(position, target);
}

void WMenuBar::Menu::draw(fb::WritablePixelBuffer& pb) {
  if (isOpen()) drawBevel(pb, fb::Rect(0, 0, width(), height()), pressed_, false);
  WButton::draw(pb);
}

// ---- The bar

WMenuBar::WMenuBar(WLayout* parentLayout) : WLayout(parentLayout, true) {}

WMenuBar::~WMenuBar() {
  for (Menu* m : order_) removeChild(m);
  order_.clear();
  owned_.clear();
}

WMenuBar::Menu* WMenuBar::addMenu(const char* title, Menu* before) {
  owned_.push_back(std::make_unique<Menu>(this, title));
  Menu* m = owned_.back().get();
  m->resize(m->preferredSize());
  // A null or unknown before appends the title. order_ and the child list get the same place.
  auto at = std::find(order_.begin(), order_.end(), before);
  bool found = before && at != order_.end();
  order_.insert(found ? at : order_.end(), m);
  addChild(m, found ? before : nullptr);
  layoutTitles();
  return m;
}

void WMenuBar::layoutTitles() {
  int x = 0;
  for (Menu* m : order_) {
    setChildRect(m, fb::Rect(x, 0, x + m->width(), m->height()));
    x += m->width();
  }
}

WMenuBar::Menu* WMenuBar::openMenu() const {
  for (Menu* m : order_)
    if (m->isOpen()) return m;
  return nullptr;
}

bool WMenuBar::handleAccelerator(uint32_t keysym) {
  uint32_t key = keysym;
  if (isShiftDown()) key |= keymods::shift;
  if (isControlDown()) key |= keymods::control;
  if (isAltDown()) key |= keymods::alt;
  // The first taker wins in row order, so an accelerator in an earlier drop-down beats the
  // mnemonic of a later title. The copy keeps the loop valid if a handler adds a title.
  for (Menu* m : std::vector<Menu*>(order_))
    if (m->handleAccelerator(key)) return true;
  return false;
}

bool WMenuBar::keyEvent(uint32_t keysym, bool down, Widget* target) {
  if (down && (keysym == keys::left || keysym == keys::right) && !order_.empty()) {
    int n = (int)order_.size();
    Menu* open = openMenu();
    int next;
    if (open) {
      int i = (int)(std::find(order_.begin(), order_.end(), open) - order_.begin());
      // Adding n before the second modulo keeps the index in range: with n = 3, Left from title 0
      // gives -1 % 3 = -1, then 2.
      next = ((keysym == keys::right ? i + 1 : i - 1) % n + n) % n;
      std::weak_ptr<int> self = lifeToken();
      open->setOpen(false);
      if (self.expired()) return true;
    } else {
      next = keysym == keys::right ? 0 : n - 1;
    }
    // Goes through the click's toggle, which opens here because the open title was closed above; a
    // single title is thus closed and reopened.
    Menu* m = order_[next];
    m->activated(m);
    return true;
  }
  return WLayout::keyEvent(keysym, down, target);
}

fb::Size WMenuBar::preferredSize() {
  fb::Size s = WLayout::preferredSize();
  return fb::Size(s.width, s.height + 2);
}

} // namespace wvw
