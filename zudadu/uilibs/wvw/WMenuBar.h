#pragma once
// wvw::WMenuBar: a row of menu titles, each owning a drop-down menu.
// Alt+mnemonic opens a title's drop-down, other keys offered through
// handleAccelerator go to the drop-downs' accelerators, and Left/Right
// travel between the titles (wrapping). Owns its titles. Main thread only.

#include "zudadu/uilibs/wvw/WButton.h"
#include "zudadu/uilibs/wvw/WLabelWithMnemonic.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"

#include <memory>
#include <vector>

namespace wvw {

class WMenuBar : public WLayout {
public:
  class Menu : public WButton {
  public:
    Menu(WMenuBar* bar, const char* title);
    ~Menu() override;

    void setOpen(bool open);
    bool isOpen() const { return dropDown_.isOpen(); }
    WRootMenu& dropDown() { return dropDown_; }
    WLabelWithMnemonic& title() { return title_; }
    // With the modifier bits of the keys held.
    bool handleAccelerator(uint32_t key);

    bool activated(Widget* target) override;
    bool parentCleared(Widget* target) override;
    bool enabledChanged(Widget* target) override;
    bool mouseMove(const fb::Point& position, Widget* target) override;
    bool acceptsFocus() override { return false; }
    void draw(fb::WritablePixelBuffer& pb) override;

  private:
    WMenuBar* bar_;
    WLabelWithMnemonic title_;
    WRootMenu dropDown_;
  };

  explicit WMenuBar(WLayout* parentLayout = nullptr);
  ~WMenuBar() override;

  Menu* addMenu(const char* title, Menu* before = nullptr);
  bool handleAccelerator(uint32_t keysym);
  // The title whose drop-down is open, or null.
  Menu* openMenu() const;
  const std::vector<Menu*>& menus() const { return order_; }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool acceptsFocus() override { return false; }
  fb::Size preferredSize() override;

private:
  void layoutTitles();

  std::vector<std::unique_ptr<Menu>> owned_;
  std::vector<Menu*> order_;
};

} // namespace wvw
