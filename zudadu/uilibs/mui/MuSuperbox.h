#pragma once
// mui::MuSuperbox: an edit box with a suggestion dialog under it. The
// element owns the suggestion dialog (its owner fills it, with a list for
// instance), places it just below the edit area at the area's width when
// asked, and closes it on Tab, Return and Escape. Every key of the edit
// area is offered to a callback first.
//
// The suggestion dialog is made at construction through the dialog hook:
// named "<dialog>_<path>_popup" with every "." of the path turned into
// "_", an empty title, one pixel wide and popupHeight high, an
// override-redirect window (MuDialog::overrideRedirect) owned by the
// enclosing dialog. It lives as long as the superbox and is only shown
// and hidden. The callback is borrowed. Main thread only.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>
#include <memory>

namespace mui {

class MuContainer;
class MuDialog;
class MuSuperbox;

// Offered every key of the superbox's edit area before the superbox's own
// handling; true consumes the key.
class MuSuperboxCallback {
public:
  virtual ~MuSuperboxCallback() = default;
  virtual bool keyPressed(MuSuperbox* superbox, uint32_t keysym) = 0;
};

class MuSuperbox : public MuElement {
public:
  using Callback = MuSuperboxCallback;

  // Fatal "muSuperboxFactory" when the hook is not installed; the new
  // superbox is added to parent. label: the caption beside the edit area.
  static MuSuperbox* create(MuContainer* parent, const char* name, const char* label,
                            Callback* callback, int popupHeight);

  // Fatal "muDialogFactory" when the dialog hook is not installed.
  MuSuperbox(MuContainer* parent, const char* name, const char* label, Callback* callback,
             int popupHeight);
  // Deletes the suggestion dialog.
  ~MuSuperbox() override;

  // The key handling of the edit area (and of the automation): the key
  // (normalised) goes to the callback first; then Tab, Return and Escape
  // hide the suggestions. Escape is consumed only when they were shown;
  // Tab and Return never are (they go on to the dialog), nor other keys.
  bool keyPressed(uint32_t keysym);

  MuDialog* popup() const { return popup_.get(); }
  Callback* callback() const { return callback_; }

  // ---- Superbox operations.
  // The superbox itself for false, else null.
  virtual MuSuperbox* popupFor(bool flag);
  // false hides the suggestions; true moves them just below the edit area
  // (anchorRect, on the screen), gives them the area's width (the height
  // stays) and shows them.
  virtual void setPopupShown(bool shown);
  virtual const char* text() = 0;
  virtual void setText(const char* text) = 0;
  // Nothing here.
  virtual void setHint(const char* text);
  // The edit area in the superbox's own coordinates.
  virtual fb::Rect anchorRect() = 0;

  // ---- Element operations.
  // "superbox"
  const char* typeName() override;
  // The element lines, then "element Superbox", "value" (the text, line
  // breaks and backslashes escaped) and "popup-dialogid" (the suggestion
  // dialog's name).
  plat::DString stateDump() override;
  // "settext" with an argument sets the text and notifies evChanged;
  // "pressenter" runs the key handling with Return and answers whether it
  // was consumed. Refused (false) while disabled or locked, and for any
  // other action.
  bool automationAction(const char* action, const char* argument) override;

private:
  Callback* callback_;
  std::unique_ptr<MuDialog> popup_;
};

} // namespace mui
