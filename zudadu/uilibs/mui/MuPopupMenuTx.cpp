/*
 * Opens a menu at the pointer, at a given point or below an element, and keeps a process-wide map
 * from name to menu. Construction enters the menu in the map and destruction erases its name,
 * while the static lookups read the same map. The three ways to open it end in the root menu's
 * show().
 */
#include "zudadu/uilibs/mui/MuPopupMenuTx.h"

#include "zudadu/uilibs/tx/Display.h"

#include <cstring>
#include <map>

namespace mui {

namespace {

// strcmp order with null before every text.
struct NameLess {
  bool operator()(const plat::String& a, const plat::String& b) const {
    // Two nulls compare as equal, since neither is less, which std::map needs for a consistent
    // order. This line also keeps null from reaching strcmp.
    if (a.isNull() || b.isNull()) return a.isNull() && !b.isNull();
    return strcmp(a.get(), b.get()) < 0;
  }
};

using Registry = std::map<plat::String, ui::Menu*, NameLess>;

// Made on first use and kept to the very end, so that menus destroyed by
// other static destructors still find it.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

} // namespace

MuPopupMenu* MuPopupMenuTx::factory(const char* name, ui::Menu::ActionCallback* actionCallback) {
  return new MuPopupMenuTx(name, actionCallback);
}

MuPopupMenuTx::MuPopupMenuTx(const char* name, ui::Menu::ActionCallback* actionCallback)
    : rootMenu_(true, tx::TXWRoot::instance(), false, nullptr),
      menu_(&rootMenu_, actionCallback),
      name_(name) {
  registry()[name_] = &menu_;
}

MuPopupMenuTx::~MuPopupMenuTx() { registry().erase(name_); }

void MuPopupMenuTx::popupAtPointer() { popupAt(tx::pointerPosition()); }

void MuPopupMenuTx::popupAt(const fb::Point& point) { rootMenu_.show(true, point, nullptr); }

void MuPopupMenuTx::popupBelow(MuElement* element, int alignment) {
  MuPopupMenu::popupBelow(element, alignment, rootMenu_.width());
}

ui::Menu* MuPopupMenuTx::findMenu(const char* name) {
  // find() leaves the map as it is for an unknown name, where operator[] would insert an empty
  // entry.
  auto at = registry().find(plat::String(name));
  return at == registry().end() ? nullptr : at->second;
}

std::vector<plat::String> MuPopupMenuTx::menuNames() {
  std::vector<plat::String> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}

} // namespace mui
