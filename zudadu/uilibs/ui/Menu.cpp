/*
 * Keeps an ordered list of owned items and changes it through an item manager, which makes new
 * items and is told after each insertion and removal. List, count and manager are kept in step by
 * insertItem and removeItem; removeAll goes through removeItem, so the manager's hooks run for
 * each item. Sub-menus hang off items: listing recurses down into them, while the callback search
 * climbs the parent links.
 */
#include "zudadu/uilibs/ui/Menu.h"

#include "zudadu/base/plat/String.h"

#include <cstring>

namespace ui {

Menu::ActionCallback::~ActionCallback() = default;
Menu::ItemManager::~ItemManager() = default;
void Menu::ItemManager::destroyItem(Item*) {}
void Menu::ItemManager::changed() {}
void Menu::ItemManager::notify() {}

Menu::Item::Item(Menu* menu, ActionCallback* callback, const char* text)
    : menu_(menu), callback_(callback), text_(text) {}

Menu::Item::~Item() = default;

void Menu::Item::setText(const char* text) {
  if (!plat::sameText(text, text_.get())) text_.assign(text);
}

void Menu::Item::setAccelerator(uint32_t) {}

void Menu::Item::setSecondText(const char* text) {
  if (!plat::sameText(text, secondText_.get())) secondText_.assign(text);
}

void Menu::Item::setEnabled(bool) {}
bool Menu::Item::isEnabled() const { return true; }
bool Menu::Item::isSeparator() const { return !text_.get() && !secondText_.get(); }
void Menu::Item::setChecked(bool) {}
bool Menu::Item::isChecked() const { return false; }
Menu* Menu::Item::submenu() const { return nullptr; }

Menu::Menu(ItemManager* manager, ActionCallback* callback)
    : manager_(manager), callback_(callback) {}

Menu::~Menu() = default;

Menu::Item* Menu::insertItem(const char* text, const char* secondText, Item* before,
                             ActionCallback* callback, uint32_t flags) {
  // The manager makes the item before it joins items_, so createItem still sees the old list when
  // it looks up `before`.
  std::unique_ptr<Item> item(manager_->createItem(text, secondText, before, callback, flags));
  Item* raw = item.get();
  auto at = items_.begin();
  while (at != items_.end() && at->get() != before) ++at;
  items_.insert(before ? at : items_.end(), std::move(item));
  count_++;
  manager_->changed();
  return raw;
}

void Menu::removeItem(Item*& item) {
  // Done before the search, so a default item that is not in this list is cleared too.
  if (defaultItem_ == item) defaultItem_ = nullptr;
  auto at = items_.begin();
  while (at != items_.end() && at->get() != item) ++at;
  if (at == items_.end()) return;
  // Taken out of the list but kept alive, so destroyItem gets a live item that find() no longer
  // returns.
  std::unique_ptr<Item> owned = std::move(*at);
  items_.erase(at);
  count_--;
  manager_->destroyItem(owned.get());
  owned.reset();
  manager_->changed();
  item = nullptr;
}

void Menu::removeAll() {
  while (!items_.empty()) {
    // removeItem nulls the pointer it is given, here just this local copy.
    Item* item = items_.front().get();
    removeItem(item);
  }
  defaultItem_ = nullptr;
}

std::vector<Menu::Item*> Menu::items() const {
  std::vector<Item*> out;
  for (const auto& item : items_) {
    // File holding Open, a separator and Quit, followed by a plain Help, gives Open, Quit, Help;
    // File itself is left out.
    if (Menu* sub = item->submenu()) {
      std::vector<Item*> inner = sub->items();
      out.insert(out.end(), inner.begin(), inner.end());
    } else if (!item->isSeparator()) {
      out.push_back(item.get());
    }
  }
  return out;
}

std::list<std::unique_ptr<Menu::Item>>::const_iterator Menu::find(const Item* item) const {
  for (auto i = items_.begin(); i != items_.end(); ++i)
    if (i->get() == item) return i;
  return items_.end();
}

Menu::ActionCallback* Menu::callbackFor(const Item* item) {
  if (item->callback()) return item->callback();
  for (Menu* m = item->menu(); m; m = m->parent())
    if (m->callback()) return m->callback();
  return nullptr;
}

} // namespace ui
