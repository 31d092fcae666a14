/*
 * Stacks borrowed items in columns, moves one highlight among them and turns keys into
 * activations. items_ sets the order of rows and of key matching, while the WLayout child list
 * draws them and takes the pointer, so items enter and leave both, followed by layoutItems. The
 * highlighted item is given highlightColours_, an altered copy of the menu's own colours. Calls
 * into items may destroy the menu, hence the lifeToken checks.
 */
#include "zudadu/uilibs/wvw/WMenu.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"

#include <algorithm>

namespace wvw {

namespace {

constexpr int pad = 4;

// 'N' (78) becomes 'n' (110); a keysym carrying a keymods bit lies above 'Z' and passes unchanged.
uint32_t foldLetter(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

} // namespace

WMenu::WMenu(bool checkColumn, bool showMnemonics, WMenu* parentMenu)
    : WLayout(nullptr, true), parentMenu_(parentMenu), checkColumn_(checkColumn),
      showMnemonics_(showMnemonics) {
  setPadding(pad, pad);
  buildHighlightColours();
}

WMenu::~WMenu() {
  for (WMenuItem* item : items_) item->menuGone();
}

void WMenu::buildHighlightColours() {
  highlightColours_ = colours();
  highlightColours_.text = highlightColours_.selectedText;
  highlightColours_.background = highlightColours_.selectionBg;
  highlightColours_.contentBg = highlightColours_.selectionBg;
}

void WMenu::coloursChanged() {
  // Rebuilt first, so the copy is current when the children are told.
  buildHighlightColours();
  WLayout::coloursChanged();
}

void WMenu::insertItem(WMenuItem* item, WMenuItem* before) {
  auto old = std::find(items_.begin(), items_.end(), item);
  if (old != items_.end()) items_.erase(old);
  auto at = std::find(items_.begin(), items_.end(), before);
  items_.insert(before ? at : items_.end(), item);
  removeChild(item);
  addChild(item, before && at != items_.end() ? before : nullptr);
  layoutItems();
}

void WMenu::removeItem(WMenuItem* item) {
  if (highlighted_ == item) highlighted_ = nullptr;
  auto i = std::find(items_.begin(), items_.end(), item);
  if (i != items_.end()) items_.erase(i);
  removeChild(item);
  item->menuGone();
  layoutItems();
}

void WMenu::setHighlighted(WMenuItem* item) {
  if (item == highlighted_) return;
  std::weak_ptr<int> self = lifeToken();
  WMenuItem* old = highlighted_;
  // Set before the old item is called, so a nested setHighlighted works from the new state; the
  // later comparison then skips an item that has already lost the highlight.
  highlighted_ = item;
  if (old) {
    old->setColours(nullptr);
    old->valueChanged(old);
    if (self.expired()) return;
  }
  if (item && highlighted_ == item) {
    item->setColours(&highlightColours_);
    item->valueChanged(item);
  }
}

bool WMenu::activateByKey(uint32_t keysym) {
  for (WMenuItem* item : items_) {
    if (item->isEnabled() && item->accelerator() && item->accelerator() == keysym) {
      item->activated(item);
      return true;
    }
  }
  return false;
}

void WMenu::moveHighlight(bool forward) {
  int n = (int)items_.size();
  if (n == 0) return;
  int start;
  auto h = std::find(items_.begin(), items_.end(), highlighted_);
  if (!highlighted_ || h == items_.end())
    start = forward ? 0 : n - 1;
  else
    start = (int)(h - items_.begin()) + (forward ? 1 : -1);
  for (int step = 0; step < n; step++) {
    // The double remainder keeps the index in range when start is -1: with 4 items, (-1 % 4 + 4) %
    // 4 is 3. The search takes at most n steps, so with nothing selectable the highlight stays as
    // it is.
    int i = ((start + (forward ? step : -step)) % n + n) % n;
    WMenuItem* item = items_[i];
    if (item->isEnabled() && !item->isSeparator()) {
      setHighlighted(item);
      return;
    }
  }
}

int WMenu::placeColumns(int c) {
  int x = pad, y = pad, n = 1;
  for (WMenuItem* item : items_) {
    int h = item->preferredSize().height;
    // y != pad lets a row taller than the limit stand in a column without an empty one before it.
    // With rows of 20 and a limit of 50 the tops are 4 and 24, and a third row, which would end at
    // 64, starts a new column.
    if (maxColumnHeight_ != 0 && y != pad && y + h > maxColumnHeight_) {
      x += c + pad;
      y = pad;
      n++;
    }
    setChildRect(item, fb::Rect(x, y, x + c, y + h));
    y += h;
  }
  return n;
}

void WMenu::layoutItems() {
  int w = 0;
  for (WMenuItem* item : items_) w = std::max(w, item->preferredSize().width);
  columns_ = placeColumns(std::max(minWidth_, w));
  // The columns share the minimum width between them: 200 over 2 columns gives 204 / 2 - 4 = 98,
  // and 98 + 4 + 98 is 200 again.
  if (columns_ > 1) columns_ = placeColumns(std::max(w, (minWidth_ + pad) / columns_ - pad));
  resize(WLayout::preferredSize());
}

bool WMenu::keyEvent(uint32_t keysym, bool down, Widget* target) {
  if (!down) return WLayout::keyEvent(keysym, down, target);
  std::weak_ptr<int> self = lifeToken();
  uint32_t key = foldLetter(keysym);
  for (WMenuItem* item : items_) {
    if (!item->isEnabled() || item->isSeparator()) continue;
    if ((item->accelerator() && item->accelerator() == key) ||
        (item->mnemonic() && foldLetter(item->mnemonic()) == key)) {
      item->activated(item);
      return true;
    }
  }
  switch (keysym) {
  case keys::returnKey:
    if (highlighted_) highlighted_->activated(highlighted_);
    return true;
  case keys::escape: {
    // The whole chain and its tokens are collected before the first hide, because hiding one menu
    // may destroy others and their parentMenu_ links.
    std::vector<std::weak_ptr<int>> tokens;
    std::vector<WMenu*> chain;
    for (WMenu* m = this; m; m = m->parentMenu_) chain.push_back(m);
    for (WMenu* m : chain) tokens.push_back(m->lifeToken());
    for (size_t i = 0; i < chain.size(); i++)
      if (!tokens[i].expired()) chain[i]->hide();
    return true;
  }
  case keys::up:
  case keys::down:
    moveHighlight(keysym == keys::down);
    return true;
  case keys::right:
  case keys::left:
    if (highlighted_ && highlighted_->openSubmenu(keysym == keys::right)) return true;
    if (self.expired()) return true;
    break;
  default:
    break;
  }
  return WLayout::keyEvent(keysym, down, target);
}

bool WMenu::parentSet(Widget* target) {
  if (target == this) {
    std::weak_ptr<int> self = lifeToken();
    setHighlighted(items_.empty() ? nullptr : items_.front());
    if (self.expired()) return true;
    layoutItems();
  }
  return WLayout::parentSet(target);
}

void WMenu::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  // The fill leaves the outer one-pixel edge to the outline.
  fillBackground(pb, fb::Rect(1, 1, width() - 1, height() - 1), pixel(pb, c.background));
  fb::drawRectOutline(pb, fb::Rect(0, 0, width(), height()), pixel(pb, c.bevelDark), 1);
  WLayout::draw(pb);
}

} // namespace wvw
