/*
 * Keeps tabs and sheets in two parallel lists, where one index names a tab and its page. All the
 * tabs sit in the strip, but only the selected sheet is a child of this widget. select asks the
 * callbacks, swaps the sheet and scrolls its tab into view; layout then settles arrows, strip
 * offset, sizes and tab heights. The strip offset is 0 or negative after a layout. Callbacks and
 * child changes may destroy the widget, hence the lifeToken checks.
 */
#include "zudadu/uilibs/wvw/WTabSheets.h"

#include "zudadu/base/plat/Exception.h"

#include <algorithm>

namespace wvw {

namespace {

constexpr int arrowStep = 25;

// Adds room beyond the tab's own wish: a preferred 46 x 26 becomes 52 x 30.
fb::Size tabSize(WTab& tab) {
  fb::Size p = tab.preferredSize();
  return fb::Size(p.width + 6, p.height + 4);
}

} // namespace

WTabSheets::WTabSheets(WLayout* parentLayout)
    : WLayout(parentLayout, true), leftArrow_(WArrow::left), rightArrow_(WArrow::right),
      strip_(nullptr, true) {
  addChild(&strip_);
  layout();
}

WTabSheets::~WTabSheets() {
  // The selected sheet is still a child here, so it is taken out before the list deletes it.
  if (selected_ >= 0 && selected_ < (int)sheets_.size()) removeChild(sheets_[selected_].get());
  tabs_.clear();
  sheets_.clear();
}

void WTabSheets::addCallback(Callback* callback) { callbacks_.push_back(callback); }

// Removes each entry of this callback, even if it was added twice. The callbacks are borrowed.
void WTabSheets::removeCallback(Callback* callback) { callbacks_.remove(callback); }

void WTabSheets::placeTabsFrom(size_t first) {
  int x = 0;
  for (size_t i = 0; i < tabs_.size(); i++) {
    // Tabs before first only add their widths to x; the moved ones keep their height in the strip.
    if (i >= first) strip_.moveChild(tabs_[i].get(), fb::Point(x, strip_.childPosition(tabs_[i].get()).y));
    x += tabs_[i]->width();
  }
}

// Sheets draw their opening from a copy of the tab's place, so this must run after tabs or strip
// have moved. Both sizes bound the loop because removeSheet drops the sheet before its tab.
void WTabSheets::refreshTabRects() {
  for (size_t i = 0; i < sheets_.size() && i < tabs_.size(); i++)
    sheets_[i]->setTabPlace(strip_.childRect(tabs_[i].get()), stripOffset_);
}

// Returns the index the sheet really got; a negative or too large one appends. The new sheet is
// not selected, not even when it is the first.
int WTabSheets::insertSheet(const char* title, Widget* content, int index) {
  auto tab = std::make_unique<WTab>(title);
  auto sheet = std::make_unique<WSheet>(content);
  sheet->setMargin(sheetMargin_);
  // Plain pointers are kept because the unique_ptrs are moved into the lists below.
  WTab* t = tab.get();
  WSheet* s = sheet.get();
  bool first = tabs_.empty();
  bool append = index < 0 || index >= (int)tabs_.size();
  // In the strip first, so that the tab measures itself with the set's font.
  if (append) {
    int x = 0;
    for (const auto& other : tabs_) x += other->width();
    index = (int)tabs_.size();
    tabs_.push_back(std::move(tab));
    sheets_.push_back(std::move(sheet));
    strip_.insertChild(t, fb::Point(x, 0));
  } else {
    // Fetched before the insertion shifts the list: this is the tab that will follow the new one.
    WTab* before = tabs_[index].get();
    tabs_.insert(tabs_.begin() + index, std::move(tab));
    sheets_.insert(sheets_.begin() + index, std::move(sheet));
    strip_.insertChild(t, fb::Point(0, 0), before);
    // The selected sheet keeps its selection.
    if (selected_ >= index) selected_++;
  }
  t->resize(tabSize(*t));
  if (first) {
    // The first tab sets the size of both arrows: a height of 26 gives 22 x 26.
    int th = t->preferredSize().height;
    fb::Size arrow((int)(th * 0.85), th);
    leftArrow_.resize(arrow);
    rightArrow_.resize(arrow);
  }
  // An appended tab already has its place from the widths before it; an inserted one pushes the
  // later tabs along.
  if (!append) placeTabsFrom(0);
  s->setTabPlace(strip_.childRect(t), stripOffset_);
  layout();
  return index;
}

// Removing the selected sheet leaves nothing selected: the callbacks are not asked and no
// neighbour takes its place.
void WTabSheets::removeSheet(int index) {
  PLAT_ASSERT_TEXT(index >= 0, "index >= 0");
  PLAT_ASSERT_TEXT(index < (int)sheets_.size(), "index < (int)sheets.size()");
  std::weak_ptr<int> self = lifeToken();
  if (index == selected_) {
    // Cleared before the child goes, so code run by the removal does not see a stale selection.
    selected_ = -1;
    removeChild(sheets_[index].get());
    if (self.expired()) return;
  }
  // Moved out of the list before it is deleted, so the list holds no dying sheet while destructors
  // run.
  std::unique_ptr<WSheet> sheet = std::move(sheets_[index]);
  sheets_.erase(sheets_.begin() + index);
  sheet.reset();
  std::unique_ptr<WTab> tab = std::move(tabs_[index]);
  tabs_.erase(tabs_.begin() + index);
  strip_.removeChild(tab.get());
  tab.reset();
  if (self.expired()) return;
  // With sheet 3 selected, removing sheet 1 makes it number 2.
  if (selected_ > index) selected_--;
  // The later tabs close the gap.
  placeTabsFrom(index);
  layout();
  if (!self.expired()) repaint();
}

void WTabSheets::select(int index) {
  PLAT_ASSERT_TEXT(index < (int)sheets_.size(), "index < (int)sheets.size()");
  if (index < 0) index = -1;
  std::weak_ptr<int> self = lifeToken();
  // Works on a copy, since a callback may add or remove callbacks; those removed meanwhile are
  // skipped. One refusal ends the call with the selection unchanged.
  std::list<Callback*> asked(callbacks_);
  for (Callback* cb : asked) {
    if (std::find(callbacks_.begin(), callbacks_.end(), cb) == callbacks_.end()) continue;
    bool agreed = cb->sheetSelected(selected_, index);
    if (self.expired()) return;
    if (!agreed) return;
  }
  if (selected_ >= 0 && selected_ < (int)sheets_.size()) removeChild(sheets_[selected_].get());
  if (self.expired()) return;
  if (index >= 0) {
    // Keeps the arrows behind the sheet in the child order.
    Widget* before = arrowsShown_ ? &leftArrow_ : nullptr;
    // Overlaps the strip by one row, so that the sheet's opened top edge meets the tab.
    insertChild(sheets_[index].get(), fb::Point(0, stripHeight() - 1), before);
    if (self.expired()) return;
    int o = stripOffset_, s = strip_.width();
    fb::Rect t = strip_.childRect(tabs_[index].get());
    // A tab cut off on the left moves to 10 pixels from the edge, but not so far that its right
    // end leaves the view. One cut off on the right gets 10 pixels there, unless its left end
    // would go out. With offset 0 and a strip 200 wide, a tab from 180 to 240 gives offset -50 and
    // shows from 130 to 190.
    if (o + t.x1 < 0)
      o += std::min(10 - (o + t.x1), s - t.x2);
    else if (s < t.x2)
      o += std::max(s - t.x2 - 10, -(o + t.x1));
    stripOffset_ = o;
  }
  selected_ = index;
  layout();
  if (!self.expired()) repaint();
}

void WTabSheets::setTabText(int index, const char* text) {
  PLAT_ASSERT_TEXT(index >= 0, "index >= 0");
  PLAT_ASSERT_TEXT(index < (int)tabs_.size(), "index < (int)tabs.size()");
  WTab& t = *tabs_[index];
  t.label().setText(text);
  t.resize(tabSize(t));
  if (index < (int)sheets_.size()) sheets_[index]->setTabPlace(strip_.childRect(&t), stripOffset_);
}

void WTabSheets::setSheetMargin(int pixels) {
  // Remembered for sheets inserted later; existing ones use it when they are next resized.
  sheetMargin_ = pixels;
  for (const auto& s : sheets_) s->setMargin(pixels);
}

WSheet& WTabSheets::sheet(int index) {
  PLAT_ASSERT_TEXT(index >= 0, "index >= 0");
  PLAT_ASSERT_TEXT(index < (int)sheets_.size(), "index < (int)sheets.size()");
  return *sheets_[index];
}

WTab& WTabSheets::tab(int index) {
  PLAT_ASSERT_TEXT(index >= 0, "index >= 0");
  PLAT_ASSERT_TEXT(index < (int)tabs_.size(), "index < (int)tabs.size()");
  return *tabs_[index];
}

void WTabSheets::layout() {
  std::weak_ptr<int> self = lifeToken();
  const int w = width(), h = height(), a = leftArrow_.width(), sh = stripHeight();
  const int stripWidth = strip_.preferredSize().width;
  int right = w;
  if (w < stripWidth) {
    if (!arrowsShown_) {
      arrowsShown_ = true;
      addChild(&leftArrow_);
      addChild(&rightArrow_);
    }
    // Both arrows sit at the right end and shorten the visible strip.
    right = w - 2 * a;
  } else if (arrowsShown_) {
    arrowsShown_ = false;
    removeChild(&leftArrow_);
    removeChild(&rightArrow_);
  }
  if (self.expired()) return;
  // The offset at which the strip's end meets the arrows: width 200, arrows of 20 and tabs of 300
  // give 160 - 300 = -140. Without arrows it is 0, which brings a scrolled strip back.
  int minOffset = std::min(right - stripWidth, 0);
  rightArrow_.setEnabled(stripOffset_ > minOffset);
  stripOffset_ = std::max(stripOffset_, minOffset);
  leftArrow_.setEnabled(stripOffset_ < 0);
  stripOffset_ = std::min(stripOffset_, 0);
  if (self.expired()) return;
  // Only the left edge moves with the offset, so the strip's width is right - stripOffset_; select
  // counts on this when it scrolls.
  setChildRect(&strip_, fb::Rect(stripOffset_, 0, right, sh));
  if (self.expired()) return;
  if (arrowsShown_) {
    moveChild(&leftArrow_, fb::Point(w - 2 * a, 2));
    moveChild(&rightArrow_, fb::Point(w - a, 2));
  }
  if (selected_ >= 0 && selected_ < (int)sheets_.size()) {
    sheets_[selected_]->resize(fb::Size(w, h - sh));
    if (self.expired()) return;
  }
  int x = 0;
  for (size_t i = 0; i < tabs_.size(); i++) {
    WTab* t = tabs_[i].get();
    bool sel = (int)i == selected_;
    t->setSelected(sel);
    // The selected tab stands one pixel higher than the others. With nothing selected the tabs are
    // not moved here, so insertSheet and removeSheet call placeTabsFrom themselves.
    if (selected_ >= 0) strip_.moveChild(t, fb::Point(x, sel ? 0 : 1));
    x += t->width();
  }
  refreshTabRects();
}

void WTabSheets::scrollStrip(int delta) {
  std::weak_ptr<int> self = lifeToken();
  // May overshoot either end, as layout clamps it: -20 plus 25 becomes 0.
  stripOffset_ += delta;
  strip_.repaint();
  if (self.expired()) return;
  layout();
  if (!self.expired()) repaint();
}

bool WTabSheets::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // Children get the key first; Ctrl+Tab is handled only if none of them took it.
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  if (down && keysym == keys::tab && isControlDown()) {
    int n = (int)sheets_.size();
    if (n == 0) return true;
    int next;
    // Wraps at both ends. With three sheets and none selected, going back gives 2 and going
    // forward 0. The callbacks in select can still refuse.
    if (isShiftDown())
      next = selected_ <= 0 ? n - 1 : selected_ - 1;
    else
      next = selected_ + 1 >= n ? 0 : selected_ + 1;
    select(next);
    return true;
  }
  return defaultKeyEvent(keysym, down, target);
}

bool WTabSheets::activated(Widget* target) {
  if (target == &leftArrow_ || target == &rightArrow_) {
    // The left arrow raises the offset, which shows earlier tabs.
    scrollStrip(target == &leftArrow_ ? arrowStep : -arrowStep);
    return true;
  }
  for (size_t i = 0; i < tabs_.size(); i++) {
    if (tabs_[i].get() == target) {
      select((int)i);
      return true;
    }
  }
  return WLayout::activated(target);
}

bool WTabSheets::resized(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) layout();
  if (self.expired()) return true;
  return WLayout::resized(target);
}

// Takes the largest of all sheets, not just the selected one, so switching pages does not change
// the wish. The strip's width is not counted, since it can scroll.
fb::Size WTabSheets::preferredSize() {
  int w = 0, h = 0;
  for (const auto& s : sheets_) {
    fb::Size p = s->preferredSize();
    w = std::max(w, p.width);
    h = std::max(h, p.height);
  }
  return fb::Size(w, h + stripHeight());
}

} // namespace wvw
