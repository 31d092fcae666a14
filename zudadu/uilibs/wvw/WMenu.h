#pragma once
// wvw::WMenu: a pop-up menu's body. Stacks WMenuItem rows into one or more
// columns, keeps one highlighted item and handles the menu keys. Items are
// borrowed: they insert themselves on construction and leave on
// destruction; a menu destroyed first only detaches them. How the menu is
// shown is the subclass's business (WRootMenu). Main thread only.

#include "zudadu/uilibs/wvw/WLayout.h"

#include <vector>

namespace wvw {

class WMenuItem;

// Modifier bits added to keysyms for accelerators.
namespace keymods {
constexpr uint32_t shift = 0x2000000, control = 0x4000000, alt = 0x8000000;
}

class WMenu : public WLayout {
public:
  WMenu(bool checkColumn, bool showMnemonics, WMenu* parentMenu);
  ~WMenu() override;

  // Shows the menu at point of the anchor widget (or of the stored root),
  // or hides it.
  virtual void show(bool show, const fb::Point& point, Widget* anchor) = 0;
  void hide() { show(false, fb::Point(), nullptr); }
  virtual WMenu* createSubmenu() = 0;

  // Before the given item (at the end when null or absent).
  void insertItem(WMenuItem* item, WMenuItem* before);
  void removeItem(WMenuItem* item);
  void setHighlighted(WMenuItem* item);
  WMenuItem* highlighted() const { return highlighted_; }
  // The first enabled item with that accelerator is activated.
  bool activateByKey(uint32_t keysym);
  void moveHighlight(bool forward);
  // The column layout; the menu takes its preferred size.
  void layoutItems();

  void setMaxColumnHeight(int h) { maxColumnHeight_ = h; }
  int maxColumnHeight() const { return maxColumnHeight_; }
  void setMinWidth(int w) { minWidth_ = w; }
  int minWidth() const { return minWidth_; }
  int columns() const { return columns_; }
  bool checkColumn() const { return checkColumn_; }
  bool showMnemonics() const { return showMnemonics_; }
  WMenu* parentMenu() const { return parentMenu_; }
  const std::vector<WMenuItem*>& items() const { return items_; }
  const WColours& highlightColours() const { return highlightColours_; }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool parentSet(Widget* target) override;
  void coloursChanged() override;
  void draw(fb::WritablePixelBuffer& pb) override;

private:
  int placeColumns(int c);
  void buildHighlightColours();

  WMenu* parentMenu_;
  std::vector<WMenuItem*> items_;
  WMenuItem* highlighted_ = nullptr;
  int maxColumnHeight_ = 0;
  int minWidth_ = 0;
  WColours highlightColours_;
  bool checkColumn_;
  bool showMnemonics_;
  int columns_ = 0;
};

} // namespace wvw
