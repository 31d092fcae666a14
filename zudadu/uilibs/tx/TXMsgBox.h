#pragma once
// tx::TXMsgBox: the library's own message box: a centred dialog with an
// optional status icon, a wrapped message and a row of buttons laid out
// by fixed rules. runModal returns true for the first button (OK, Yes)
// and false for the others and for the window manager's close button;
// pressed() tells which button ended it. showError is the last-resort
// error report of the program.
//
// Flags: bits 0-2 the buttons (0 OK; 1 OK, Cancel; 4 Yes, No; else none),
// bits 4-7 the icon (0x10 error, 0x20 question, 0x30 warning, 0x40 info),
// 0x100 the last button takes the focus.
//
// Main thread only; needs the open display.

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "zudadu/uilibs/wvw/WImage.h"
#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WLabelButton.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tx {

class TXMsgBox : public TXDialog {
public:
  enum : uint32_t {
    buttonsOk = 0,
    buttonsOkCancel = 1,
    buttonsYesNo = 4,
    iconError = 0x10,
    iconQuestion = 0x20,
    iconWarning = 0x30,
    iconInfo = 0x40,
    focusLast = 0x100,
  };

  // Window name: the application's display name without "®" (when an
  // application is set), then " - " and the title when one is given.
  TXMsgBox(TXWindow* owner, const char* text, uint32_t flags, const char* title = nullptr);
  ~TXMsgBox() override;

  void addButton(const char* text);
  // hAlign, vAlign: 0 start, 1 centre, 2 end. Lays the box out anew.
  void setText(const char* text, int hAlign, int vAlign);
  void layout();

  // Opens the display when needed and shows text with the error icon in a
  // modal box. Lets no plat::Exception escape: a failure is logged with
  // the text and written to standard error.
  static void showError(const char* text);

  int pressed() const { return pressed_; }
  wvw::WLabel& message() { return message_; }
  wvw::WImage& icon() { return icon_; }
  const std::vector<std::unique_ptr<wvw::WLabelButton>>& buttons() const { return buttons_; }
  uint32_t flags() const { return flags_; }

  bool activated(wvw::Widget* target) override;
  bool parentSet(wvw::Widget* target) override;

private:
  int pressed_ = -1;
  wvw::WLabel message_;
  std::vector<std::unique_ptr<wvw::WLabelButton>> buttons_;
  uint32_t flags_;
  wvw::WImage icon_;
};

} // namespace tx
