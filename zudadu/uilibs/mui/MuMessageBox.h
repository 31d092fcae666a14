#pragma once
// mui::MuMessageBox: a short message, an optional detail, an optional
// status icon and a row of standard buttons in a dialog ("messagebox")
// built from ordinary elements; run shows it and answers whether OK or Yes
// ended it. Not an element: it observes the dialog it builds and owns.
//
// Main thread only; needs the dialog, layout, frame, text, button and
// (with an icon) image hooks.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuObserver.h"

#include <cstdint>
#include <memory>

namespace mui {

class MuButtonBar;
class MuDialog;
class MuText;

class MuMessageBox : public MuObserver {
public:
  // The style word: a button set, an icon and the default button.
  enum Style : uint32_t {
    ok = 0x0,            // OK
    okCancel = 0x1,      // OK, Cancel
    yesNo = 0x4,         // Yes, No; the box cannot be closed from its frame
    buttonMask = 0xF,    // any other set: no buttons
    iconError = 0x10,    // "statusError"
    iconQuestion = 0x20, // "statusQuestion"
    iconWarning = 0x30,  // "statusWarning"
    iconInfo = 0x40,     // "statusInfo" (so is any other non-zero icon)
    iconMask = 0xF0,
    secondDefault = 0x100, // Cancel or No is the default button
    defaultMask = 0xF00,
  };

  // Builds the dialog, hidden. owner: the owning dialog or null;
  // ownerWindow: a platform window to attach to without one (0 for none).
  // appModal: the box keeps every other window of the process from input;
  // else it keeps its owner's from it (when it has one). caption and
  // detail may be null; detail is markup.
  MuMessageBox(MuDialog* owner, const char* text, uint32_t style, const char* caption,
               const char* detail, bool appModal, unsigned long ownerWindow);
  // Deletes the buttons, then the dialog with its tree.
  ~MuMessageBox() override;
  MuMessageBox(const MuMessageBox&) = delete;
  MuMessageBox& operator=(const MuMessageBox&) = delete;

  // Shows the box and returns once it is answered (hidden again), whatever
  // its modality: true when OK or Yes ended it. Every run starts with a
  // false result. With a window, the wait is the window's modal run.
  bool run();
  // The message's markup.
  void setMessage(const char* markup);
  // Borrowed; null drops it.
  void setLinkCallback(plat::Markup::LinkCallback* callback);
  // The icon of a style word ("statusInfo" also for no icon).
  static const char* iconName(uint32_t style);

  MuDialog* dialog() const { return dialog_.get(); }
  MuText* message() const { return message_; }
  MuButtonBar* buttons() const { return buttons_.get(); }
  bool result() const { return result_; }

  // ---- Observer of the dialog.
  // A button of the box sets the result (OK and Yes true) and hides it.
  void activated(MuElement* element) override;
  // Closed from the frame: as Cancel when there is one, else as OK when
  // there is one; else the result stays.
  void dialogClosed(MuElement* dialog) override;

private:
  std::unique_ptr<MuDialog> dialog_;
  MuText* message_ = nullptr;
  std::unique_ptr<MuButtonBar> buttons_;
  bool result_ = false;
};

} // namespace mui
