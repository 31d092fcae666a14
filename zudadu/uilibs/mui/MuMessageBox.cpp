#include "zudadu/uilibs/mui/MuMessageBox.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/tx/TXDialog.h"

namespace mui {

namespace {

// v at 8 pixels per millimetre, at the display's density (nearest).
int scaled(int v) { return (v * plat::displayPpmm() + 4) / 8; }

// The buttons of a style word's set (0: none).
uint32_t buttonsOf(uint32_t style) {
  switch (style & MuMessageBox::buttonMask) {
  case MuMessageBox::ok: return MuButtonBar::Ok;
  case MuMessageBox::okCancel: return MuButtonBar::Ok | MuButtonBar::Cancel;
  case MuMessageBox::yesNo: return MuButtonBar::Yes | MuButtonBar::No;
  default: return 0;
  }
}

// The default button of a set: the first, or the second when asked and
// there is one.
uint32_t defaultOf(uint32_t buttons, uint32_t style) {
  bool second = (style & MuMessageBox::defaultMask) != 0;
  if (buttons & MuButtonBar::Yes) return second ? MuButtonBar::No : MuButtonBar::Yes;
  if (buttons & MuButtonBar::Cancel) return second ? MuButtonBar::Cancel : MuButtonBar::Ok;
  return buttons & MuButtonBar::Ok;
}

// "<display name> - <caption>", the caption alone without a display name,
// the display name alone without a caption.
plat::DString titleFor(const char* caption) {
  plat::String name = os::AppInfo::getPlainDisplayName(true);
  plat::DString title;
  title.append(name.c_str());
  if (caption && *caption) {
    if (!title.empty()) title.append(" - ");
    title.append(caption);
  }
  return title;
}

} // namespace

MuMessageBox::MuMessageBox(MuDialog* owner, const char* text, uint32_t style,
                           const char* caption, const char* detail, bool appModal,
                           unsigned long ownerWindow) {
  uint32_t flags = MuDialog::fixedSize | MuDialog::noHide | MuDialog::fitContent;
  if (style & 0x0E) flags |= MuDialog::disableClose;
  if (appModal)
    flags |= MuDialog::modalLoop;
  else if (owner || ownerWindow)
    flags |= MuDialog::modal;
  const int width = scaled(960);
  dialog_ = MuDialog::create("messagebox", titleFor(caption).c_str(), fb::Size(width, 0), flags,
                             owner, ownerWindow);
  dialog_->attachObserver(this, true);

  MuLayout* main = MuLayout::create(dialog_.get(), "main", MuLayout::Vertical);
  MuFrame* frame = MuFrame::create(main, "frame", nullptr, MuFrame::Plain);
  frame->setMargin(scaled(16), scaled(16));
  MuLayout* info;
  if (style & iconMask) {
    MuLayout* split = MuLayout::create(frame, "split", MuLayout::Horizontal);
    split->setSpacing(scaled(32));
    MuImage* icon =
        MuImage::create(split, "icon", iconName(style), fb::Size(scaled(64), scaled(64)));
    split->setChildLayout(icon, MuLayout::Natural | MuLayout::Start, 1);
    info = MuLayout::create(split, "info", MuLayout::Vertical);
    split->setChildLayout(info, MuLayout::Stretch | MuLayout::Centre, 1);
  } else {
    info = MuLayout::create(frame, "info", MuLayout::Vertical);
    dialog_->resize(fb::Size(width - scaled(150), 0));
  }

  bool withDetail = detail && *detail;
  plat::DString markup;
  if (withDetail)
    plat::Markup::appendBold(markup, text ? text : "", nullptr, 120);
  else
    plat::Markup::appendEscaped(markup, text ? text : "");
  message_ = MuText::create(info, "msg", nullptr, nullptr, true);
  message_->setText(markup.c_str());
  if (withDetail) MuText::create(info, "detail", nullptr, nullptr, true)->setText(detail);

  uint32_t set = buttonsOf(style);
  buttons_ = std::make_unique<MuButtonBar>(main, set, false);
  if (MuButton* button = buttons_->buttonFor(defaultOf(set, style))) {
    dialog_->setKeyButton(MuDialog::defaultButton, button);
    button->setFocus();
  }
}

MuMessageBox::~MuMessageBox() {
  dialog_->attachObserver(this, false);
  buttons_.reset();
  dialog_.reset();
}

bool MuMessageBox::run() {
  result_ = false;
  // A dialog with a modal run returns from showing once it is hidden
  // again; any other is waited for here, in its window's modal run (which
  // also keeps the process's other windows from input meanwhile).
  dialog_->setShown(true);
  if (dialog_->isShown())
    if (tx::TXDialog* window = dialog_->window()) window->runModal();
  return result_;
}

void MuMessageBox::setMessage(const char* markup) { message_->setText(markup); }

void MuMessageBox::setLinkCallback(plat::Markup::LinkCallback* callback) {
  message_->setLinkCallback(callback);
}

const char* MuMessageBox::iconName(uint32_t style) {
  switch (style & iconMask) {
  case iconError: return "statusError";
  case iconQuestion: return "statusQuestion";
  case iconWarning: return "statusWarning";
  default: return "statusInfo";
  }
}

void MuMessageBox::activated(MuElement* element) {
  // (Nothing to answer while the box is still being built.)
  if (!buttons_) return;
  uint32_t id = buttons_->idOf(element);
  if (!id) return;
  result_ = id == MuButtonBar::Ok || id == MuButtonBar::Yes;
  dialog_->setShown(false);
}

void MuMessageBox::dialogClosed(MuElement*) {
  if (!buttons_) return;
  if (buttons_->buttonFor(MuButtonBar::Cancel))
    result_ = false;
  else if (buttons_->buttonFor(MuButtonBar::Ok))
    result_ = true;
}

} // namespace mui
