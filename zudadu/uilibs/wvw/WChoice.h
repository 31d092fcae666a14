#pragma once
// wvw::WChoice: the drop-down choice - a text field showing the chosen
// entry, a narrow arrow button opening a pop-up list of the entries, and
// Up/Down stepping through them in id order. Entries are identified by
// integer ids and own their menu items. An editable choice accepts any
// text (completing from the entries). Main thread only.

#include "zudadu/uilibs/wvw/WArrowButton.h"
#include "zudadu/uilibs/wvw/WEditAutocomplete.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wvw {

class WChoice : public WLayout {
public:
  WChoice(void* owner, bool editable, int32_t maxLength);
  ~WChoice() override;

  // An entry with the same id is replaced (and goes to the end of the list).
  void addItem(int32_t id, const char* text);
  void removeItem(int32_t id);
  void clear();
  void setText(const char* text);
  const char* text() const { return edit_.text(); }
  // An unknown id shows the empty text.
  void select(int32_t id);
  void selectText(const char* text, int32_t fallbackId);
  // The id of the first entry (id order) showing the field's text; -1.
  int32_t selectedIndex() const;
  void selectEditText();
  // The id selected, -1 with no entries.
  int32_t step(bool forward);
  void setAutocomplete(bool enabled);
  // "id:text" per entry, in the list's order.
  void listItems(std::vector<std::string>& out) const;

  void* owner() const { return owner_; }
  bool isEditable() const { return editable_; }
  WEditAutocomplete& edit() { return edit_; }
  WRootMenu& menu() { return menu_; }
  WArrowButton& button() { return button_; }

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool activated(Widget* target) override;
  bool resized(Widget* target) override;
  void setTooltip(const char* text) override;
  fb::Size preferredSize() override;

private:
  void* owner_;
  bool editable_;
  WEditAutocomplete edit_;
  WRootMenu menu_;
  WArrowButton button_;
  std::map<int32_t, std::unique_ptr<WMenuItem>> items_;
};

} // namespace wvw
