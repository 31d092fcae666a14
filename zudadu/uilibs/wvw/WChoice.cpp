/*
 * Combines a text field, an arrow button and a pop-up menu, with the field's text as the only
 * record of the choice. Selecting by id, by text, by key or from the menu ends in setText(), which
 * notifies on a change; the selected id is found again by comparing entry texts with the field.
 * Entries live in a map ordered by id, while the menu keeps its own order. Since a notification
 * may destroy the widget, code that goes on after one checks a life token.
 */
#include "zudadu/uilibs/wvw/WChoice.h"

#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <cstring>

namespace wvw {

namespace {

constexpr int buttonWidth = 19;
constexpr uint32_t keyUp = 0xFF52, keyDown = 0xFF54, keyEscape = 0xFF1B;

bool sameText(const char* a, const char* b) {
  // A null text equals only another null here; callers that treat null as empty convert it first.
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

} // namespace

WChoice::WChoice(void* owner, bool editable, int32_t maxLength)
    : WLayout(nullptr, true), owner_(owner), editable_(editable), edit_(maxLength, editable),
      menu_(false, nullptr, false, nullptr), button_(WArrow::down) {
  setPropagateEnabled(true);
  edit_.setFocusable(editable);
  int h = edit_.preferredSize().height;
  addChildAt(&edit_, fb::Rect(0, 0, edit_.preferredSize().width, h));
  addChildAt(&button_, fb::Rect(0, 0, buttonWidth, h));
  menu_.setInputHandler(this);
}

WChoice::~WChoice() {
  menu_.hide();
  // The entries go while the menu they were created for still exists, and the two child widgets
  // are detached before they are destroyed as members.
  items_.clear();
  removeChild(&button_);
  removeChild(&edit_);
}

void WChoice::addItem(int32_t id, const char* text) {
  // Without this, the replacement would be built while the old item still existed, because the
  // assignment below destroys the old one last.
  items_.erase(id);
  items_[id] = std::make_unique<WMenuItem>(&menu_, text);
}

void WChoice::removeItem(int32_t id) { items_.erase(id); }

void WChoice::clear() { items_.clear(); }

void WChoice::setText(const char* text) {
  if (sameText(text ? text : "", edit_.text())) return;
  std::weak_ptr<int> self = lifeToken();
  edit_.setText(text, false);
  if (!self.expired()) valueChanged(this);
}

void WChoice::select(int32_t id) {
  auto i = items_.find(id);
  setText(i == items_.end() ? "" : i->second->text());
}

void WChoice::selectText(const char* text, int32_t fallbackId) {
  for (auto& [id, item] : items_) {
    if (sameText(item->text(), text)) {
      setText(item->text());
      return;
    }
  }
  select(fallbackId);
}

int32_t WChoice::selectedIndex() const {
  // When several entries share a text, the lowest id wins.
  for (auto& [id, item] : items_)
    if (sameText(item->text() ? item->text() : "", edit_.text())) return id;
  return -1;
}

void WChoice::selectEditText() {
  if (editable_) edit_.setSelection(0, -1);
}

int32_t WChoice::step(bool forward) {
  if (items_.empty()) return -1;
  int32_t current = selectedIndex();
  auto i = items_.find(current);
  // With ids 1, 4 and 9 and entry 4 showing, forward gives 9 and then wraps to 1. If the field
  // matches no entry, forward starts at 1 and backward at 9.
  if (i == items_.end()) {
    i = forward ? items_.begin() : std::prev(items_.end());
  } else if (forward) {
    if (++i == items_.end()) i = items_.begin();
  } else {
    i = i == items_.begin() ? std::prev(items_.end()) : std::prev(i);
  }
  int32_t id = i->first;
  select(id);
  return id;
}

void WChoice::setAutocomplete(bool enabled) {
  std::vector<std::string> texts;
  // The texts are gathered at this moment; addItem() and removeItem() do not refresh them.
  if (enabled)
    for (auto& [id, item] : items_) texts.push_back(item->text() ? item->text() : "");
  edit_.setCompletions(texts, false);
}

void WChoice::listItems(std::vector<std::string>& out) const {
  for (WMenuItem* item : menu_.items()) {
    // The menu gives the order but knows no ids, so each item is looked up in the map by pointer.
    // The menu must therefore hold no item that is not an entry.
    auto j = std::find_if(items_.begin(), items_.end(),
                          [&](const auto& e) { return e.second.get() == item; });
    PLAT_ASSERT_TEXT(j != items_.end(), "j != items.end()");
    out.push_back(std::to_string(j->first) + ":" + (item->text() ? item->text() : ""));
  }
}

bool WChoice::keyEvent(uint32_t keysym, bool down, Widget* target) {
  if (down && target == &edit_ && (keysym == keyUp || keysym == keyDown)) {
    std::weak_ptr<int> self = lifeToken();
    step(keysym == keyDown);
    if (!self.expired() && editable_) edit_.setSelection(0, -1);
    return true;
  }
  // While the list is open, each key press aimed at the arrow button stops here, even one that has
  // no action.
  if (down && target == &button_ && menu_.isOpen()) {
    if (keysym == keyUp)
      menu_.moveHighlight(false);
    else if (keysym == keyDown)
      menu_.moveHighlight(true);
    else if (keysym == keyEscape)
      menu_.hide();
    return true;
  }
  return WLayout::keyEvent(keysym, down, target);
}

bool WChoice::activated(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == &button_) {
    if (!menu_.isOpen()) {
      if (!items_.empty()) menu_.show(true, fb::Point(0, height()), this);
      return true;
    }
    // A second activation of the button, with the list open, picks the highlighted entry. With
    // nothing highlighted the target matches no entry and the base class gets the event.
    if (menu_.highlighted()) target = menu_.highlighted();
  }
  for (auto& [id, item] : items_) {
    if (item.get() != target) continue;
    setText(item->text());
    if (self.expired()) return true;
    if (editable_) edit_.setSelection(0, -1);
    menu_.hide();
    return true;
  }
  return WLayout::activated(target);
}

bool WChoice::resized(Widget* target) {
  if (target == this) {
    int bw = button_.width();
    // The field runs four pixels under the button: at width 120 with a 19-pixel button it ends at
    // 105 and the button starts at 101.
    setChildRect(&edit_, fb::Rect(0, 0, width() - bw + 4, edit_.height()));
    moveChild(&button_, fb::Point(width() - bw, 0));
    menu_.setMinWidth(width() - 7);
    menu_.layoutItems();
  }
  return WLayout::resized(target);
}

void WChoice::setTooltip(const char* text) {
  WLayout::setTooltip(text);
  const char* t = tooltip();
  if (!sameText(button_.tooltip(), t)) button_.Widget::setTooltip(t);
  // An editable field keeps its own tooltip; a read-only one follows the widget's.
  if (!editable_ && !sameText(edit_.tooltip(), t)) edit_.Widget::setTooltip(t);
}

fb::Size WChoice::preferredSize() {
  int w = 0;
  for (auto& [id, item] : items_) w = std::max(w, item->preferredSize().width);
  return fb::Size(w + 8 + button_.width(), button_.height());
}

} // namespace wvw
