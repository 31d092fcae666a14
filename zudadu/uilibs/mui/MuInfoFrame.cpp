/*
 * Builds a small tree of elements inside a given container and steers it through borrowed
 * pointers. The constructor makes the parts from the outside in, since each create call needs its
 * parent; setText then refills the icon and text, rebuilds the optional link and lays out the
 * parent. After remove the pointers are null, and the other calls that change the box return at
 * once.
 */
#include "zudadu/uilibs/mui/MuInfoFrame.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace mui {

namespace {

// v at 8 pixels per millimetre, scaled to "ppmm" (halves away from zero).
int scaled(int v) {
  // The product is taken in 64 bits. At 5 pixels per millimetre, 20 gives 100, then (100 + 4) / 8
  // = 13 for 12.5; -20 gives -13, because the rounding works on the positive value.
  int64_t p = (int64_t)v * plat::displayPpmm();
  return (int)(p >= 0 ? (p + 4) / 8 : -((-p + 4) / 8));
}

} // namespace

MuInfoFrame::MuInfoFrame(MuContainer* parent, const char* name,
                         plat::Markup::LinkCallback* linkCallback)
    : linkCallback_(linkCallback), parent_(parent) {
  frame_ = MuFrame::create(parent, name, nullptr, MuFrame::Bordered);
  frame_->setStyleBackgroundColour("helpBg");
  frame_->setMargin(scaled(20), scaled(20));
  split_ = MuLayout::create(frame_, "split", MuLayout::Horizontal);
  split_->setSpacing(scaled(20));
  icon_ = MuImage::create(split_, "icon", iconName(success), fb::Size());
  split_->setChildLayout(icon_, MuLayout::Natural | MuLayout::Start, 1);
  textLayout_ = MuLayout::create(split_, "textLayout", MuLayout::Vertical);
  textLayout_->setSpacing(0);
  // The icon keeps its natural width and the text column, the one Stretch child, takes the rest.
  // Start keeps each at its preferred height at the top when the row is taller.
  split_->setChildLayout(textLayout_, MuLayout::Stretch | MuLayout::Start, 1);
  text_ = MuText::create(textLayout_, "text", nullptr, &plat::LinkCbOpenUrl::defaultInstance(),
                         false);
  // The parts made after the frame's style take it now.
  frame_->styleChanged();
  frame_->setShown(false);
}

MuInfoFrame::~MuInfoFrame() = default;

const char* MuInfoFrame::iconName(int kind) {
  switch (kind) {
  case success: return "infoframe_success";
  case warning: return "infoframe_warning";
  case error: return "infoframe_error";
  case locked: return "infoframe_locked";
  case defaultSetting: return "infoframe_default";
  case preference: return "infoframe_preference";
  default: return "infoframe_notify";
  }
}

void MuInfoFrame::setText(int kind, const char* text, const char* linkText) {
  if (!frame_) return;
  plat::Markup::Style style;
  style.color.assign("helpText");
  plat::DString markup;
  plat::Markup::appendDivOpen(markup, plat::Markup::AlignLeft, &style);
  // Escaping makes markup characters in text appear literally; the div around it carries the
  // colour.
  plat::Markup::appendEscaped(markup, text ? text : "");
  markup.append("</div>");
  text_->setText(markup.get());

  icon_->setImageName(iconName(kind), fb::Size());

  // The layout owns link and gap and deletes them on removal, so both pointers are cleared before
  // new ones may be made. Keeping the old pair would stack a second link below the first.
  if (link_) textLayout_->removeChild(link_);
  if (linkGap_) textLayout_->removeChild(linkGap_);
  link_ = nullptr;
  linkGap_ = nullptr;
  if (linkText) {
    linkGap_ = MuSpacer::create(textLayout_, 0, scaled(6));
    link_ = MuText::create(textLayout_, "link", nullptr, linkCallback_, false);
    plat::DString target;
    target.format("app://infoframe//%s", frame_->name() ? frame_->name() : "");
    plat::DString linkMarkup;
    plat::Markup::appendLink(linkMarkup, linkText, target.get(), nullptr);
    link_->setText(linkMarkup.get());
    // The link is made after the constructor passed the frame's style down, so it has to take the
    // style itself.
    link_->styleChanged();
  }

  if (frame_->isShown() != (text != nullptr)) frame_->setShown(text != nullptr);
  // The contents may have changed while the visibility did not, so both layouts are updated in
  // either case.
  split_->updateLayout();
  parent_->updateLayout();
}

void MuInfoFrame::setShown(bool shown) {
  if (!frame_ || frame_->isShown() == shown) return;
  frame_->setShown(shown);
  parent_->updateLayout();
}

void MuInfoFrame::remove() {
  if (!frame_) return;
  parent_->remove(frame_);
  // The parts went with the frame, so every pointer into it is dropped; a null frame_ is what the
  // other methods test.
  frame_ = nullptr;
  split_ = textLayout_ = nullptr;
  icon_ = nullptr;
  text_ = link_ = nullptr;
  linkGap_ = nullptr;
}

} // namespace mui
