#pragma once
// mui::MuChoice: a drop-down choice of texts, optionally editable. Items
// are keyed by an identifier the caller chooses. The value operations are
// the widget flavour's; the flavour notifies evChanged when the user
// changes the value, never when the program does.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {

class MuChoice : public MuElement {
public:
  // Fatal "muChoiceFactory" when the hook is not installed; the new choice
  // is added to parent.
  static MuChoice* create(MuContainer* parent, const char* name, const char* label,
                          uint32_t flags);

  MuChoice(MuContainer* parent, const char* name, const char* label);

  // ---- Choice operations.
  // Shows the item's text (an unknown id shows the empty text).
  virtual void select(int id) = 0;
  // The id of the item showing the current text, or -1.
  virtual int selected() = 0;
  virtual int itemCount() = 0;
  virtual void setText(const char* text) = 0;
  // The current text (never null), valid until the next change.
  virtual const char* text() = 0;
  // An item with the same id is replaced.
  virtual void addItem(int id, const char* text) = 0;
  virtual void removeItem(int id) = 0;
  virtual void clear() = 0;

  // ---- Element operations.
  // "choice"
  const char* typeName() override;
  // The element lines, then "element Choice", value (selected) and
  // valuestr (the text, line breaks and backslashes escaped).
  plat::DString stateDump() override;
  // While disabled or locked every action is refused (false). "click" on
  // a visible choice notifies evActivated; "select" with a decimal id
  // selects that item and "settext" with a text sets it, each notifying
  // evChanged. A missing or malformed argument and any other action are
  // refused.
  bool automationAction(const char* action, const char* argument) override;
};

} // namespace mui
