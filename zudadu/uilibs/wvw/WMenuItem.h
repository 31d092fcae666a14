#pragma once
// wvw::WMenuItem: one row of a menu - a text with its mnemonic, then the
// accelerator's description or, for an item with a sub-menu, an arrow. An
// item without text is a separator. Hovering highlights the item and opens
// its sub-menu; a click sends activated (swallowed by items with a
// sub-menu). The item owns its sub-menu; the menu does not own the item.

#include "zudadu/uilibs/wvw/WArrow.h"
#include "zudadu/uilibs/wvw/WButton.h"
#include "zudadu/uilibs/wvw/WLabelWithMnemonic.h"

namespace wvw {

class WMenu;

class WMenuItem : public WButton {
public:
  WMenuItem(WMenu* menu, const char* text, WMenuItem* before = nullptr, bool hasSubmenu = false);
  ~WMenuItem() override;

  void setText(const char* text);
  const char* text() const { return label_.text(); }
  bool isSeparator() const { return !label_.text() || !*label_.text(); }
  // A keysym with modifier bits (keymods); 0 for none.
  void setAccelerator(uint32_t accelerator);
  uint32_t accelerator() const { return accelerator_; }
  uint32_t mnemonic() const { return label_.mnemonic; }
  bool isHighlighted() const;
  // False without a sub-menu or when it is already in that state.
  bool openSubmenu(bool open);
  WMenu* submenu() const { return submenu_; }
  WMenu* menu() const { return menu_; }
  WLabelWithMnemonic& label() { return label_; }
  WLabel& acceleratorLabel() { return acceleratorLabel_; }
  // Called by the menu.
  void setShowMnemonic(bool show);
  void menuGone() { menu_ = nullptr; }

  bool activated(Widget* target) override;
  bool valueChanged(Widget* target) override;
  bool parentCleared(Widget* target) override;
  bool resized(Widget* target) override;
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool acceptsFocus() override { return false; }
  void draw(fb::WritablePixelBuffer& pb) override;
  // The whole item, except a separator.
  fb::Rect opaqueRect() const override;
  fb::Size preferredSize() override;

private:
  void placeChildren();

  WMenu* menu_;
  WLabelWithMnemonic label_;
  WLabel acceleratorLabel_;
  WArrow arrow_;
  WMenu* submenu_ = nullptr;
  uint32_t accelerator_ = 0;
};

} // namespace wvw
