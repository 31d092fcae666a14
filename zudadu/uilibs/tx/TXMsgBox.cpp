/*
 * Builds a modal message box and reports which button ended it. The constructor picks icon and
 * buttons from bit fields in the flags, then setText stores the message and runs layout, which
 * sizes the window around its parts. While the box runs, activated turns a button press into the
 * modal result. showError wraps all this for callers with no window of their own.
 */
#include "zudadu/uilibs/tx/TXMsgBox.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/uilibs/tx/Display.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tx {

namespace {

// Evaluated during static initialisation for its side effect; nothing reads the variable.
[[maybe_unused]] const bool registered = loc::registerMessages("tx");

plat::LogSrc vlog("TXMsgBox");

// With both parts present the result is "App - Title"; with one missing, the other stands alone
// without the separator.
std::string windowName(const char* title) {
  std::string name;
  if (os::AppInfo::isAppSet()) name = os::AppInfo::getPlainDisplayName(true).c_str();
  if (title) {
    if (!name.empty()) name += " - ";
    name += title;
  }
  return name;
}

const char* iconName(uint32_t flags) {
  switch (flags & 0xf0) {
  case 0x10: return "statusError";
  case 0x20: return "statusQuestion";
  case 0x30: return "statusWarning";
  case 0x40: return "statusInfo";
  default: return nullptr;
  }
}

} // namespace

// The flags split by mask: 0x141 gives OK and Cancel (1), the info icon (0x40) and focus on Cancel
// (0x100).
TXMsgBox::TXMsgBox(TXWindow* owner, const char* text, uint32_t flags, const char* title)
    : TXDialog(owner, windowName(title).c_str(), true), message_(text, 1), flags_(flags) {
  message_.setWrap(true);
  if (const char* name = iconName(flags)) {
    int side = 8 * plat::displayPpmm();
    icon_.setImage(name, fb::Size(side, side));
    icon_.resize(fb::Size(side, side));
  }
  switch (flags & 7) {
  case 0:
    addButton(loc::translate("tx_msgbox_ok"));
    break;
  case 1:
    addButton(loc::translate("tx_msgbox_ok"));
    addButton(loc::translate("tx_msgbox_cancel"));
    break;
  case 4:
    addButton(loc::translate("tx_msgbox_yes"));
    addButton(loc::translate("tx_msgbox_no"));
    break;
  default:
    break;
  }
  if (icon_.width() > 0 && icon_.height() > 0) content().addChild(&icon_);
  content().addChild(&message_);
  // Comes last because it ends in layout, which needs the buttons and icon in place.
  setText(text, 1, 1);
}

TXMsgBox::~TXMsgBox() {
  // The content goes before the widgets it holds.
  setChild(nullptr);
}

// Does not lay out; a button added after construction gets its place at the next layout or
// setText.
void TXMsgBox::addButton(const char* text) {
  buttons_.push_back(std::make_unique<wvw::WLabelButton>(text));
  content().addChild(buttons_.back().get());
}

void TXMsgBox::setText(const char* text, int hAlign, int vAlign) {
  message_.setText(text);
  message_.setAlignment(hAlign, vAlign);
  layout();
}

void TXMsgBox::layout() {
  int n = (int)buttons_.size();
  int bw = 60;
  // All buttons share the widest one's width, at least 60; c is the pitch, with a gap of 3.
  for (auto& b : buttons_) bw = std::max(bw, b->preferredSize().width + 6);
  int c = bw + 3;

  message_.resize(fb::Size(0, 0));
  fb::Size pref = message_.preferredSize();
  // Measures the wrapped text at a width of 450; the final width is never below the button row's.
  message_.resize(fb::Size(450, pref.height));
  pref = message_.preferredSize();
  message_.resize(fb::Size(std::max(n * c - 3, pref.width), pref.height));

  bool hasIcon = icon_.width() > 0 && icon_.height() > 0;
  int iconH = hasIcon ? icon_.height() : 0;
  int th = std::max(message_.height(), iconH);
  int labelX = 10;
  if (hasIcon) {
    content().moveChild(&icon_, fb::Point(10, (th - iconH) / 2 + 10));
    labelX = icon_.width() + 20;
  }
  content().moveChild(&message_, fb::Point(labelX, (th - message_.height()) / 2 + 10));
  int cw = labelX + message_.width();

  // Centres the row between 10 and cw: two buttons of 60 (row 123) with cw 210 start at 48.
  int x = ((cw - 10) - (n * c - 3)) / 2 + 10;
  for (auto& b : buttons_) {
    content().setChildRect(b.get(), fb::Rect(x, th + 20, x + bw, th + 20 + 25));
    x += c;
  }
  // 55 is margins of 10 above and below, a gap of 10 and the button height of 25.
  resize(cw + 10, th + 55);
}

bool TXMsgBox::activated(wvw::Widget* target) {
  pressed_ = 0;
  for (size_t i = 0; i < buttons_.size(); i++) {
    if (buttons_[i].get() != target) continue;
    pressed_ = (int)i;
    endModal(i == 0);
    return false;
  }
  // A target that is no button leaves the box open, with pressed_ one past the last index.
  pressed_ = (int)buttons_.size();
  return false;
}

bool TXMsgBox::parentSet(wvw::Widget* target) {
  if (target == &content()) {
    layout();
  } else if ((flags_ & focusLast) && !buttons_.empty() && target == buttons_.back().get()) {
    // Waits until the button has its parent before asking for the focus.
    buttons_.back()->setFocus();
  }
  return false;
}

void TXMsgBox::showError(const char* text) {
  try {
    if (!display()) openDisplay(nullptr);
    if (os::AppInfo::isAppSet()) {
      static bool iconDone = false;
      if (!iconDone) {
        // Set before the attempt, so a failure is not retried on later calls.
        iconDone = true;
        std::vector<long> icon;
        makeNetWmIcon(&icon, os::AppInfo::getApp());
      }
    }
    TXMsgBox box(nullptr, text, iconError);
    box.runModal();
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("%s", plat::formatException(buf, e));
    vlog.error("%s", text ? text : "");
    fprintf(stderr, "%s\n", buf);
  }
}

} // namespace tx
