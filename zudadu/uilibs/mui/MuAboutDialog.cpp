/*
 * Builds and runs the about box. The constructor lays out a column, with a row of image and text
 * above the button bar, then registers as an observer of the dialog, so that clicks and theme
 * changes come in through notify. Sizes are scaled for the display's density.
 */
#include "zudadu/uilibs/mui/MuAboutDialog.h"

#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/Mui.h"

namespace mui {

namespace {

// v at 8 pixels per millimetre, at the display's density (nearest).
int scaled(int v) { return (v * plat::displayPpmm() + 4) / 8; }

int textSizeFactor() {
  return plat::Configuration::global()->getIntParam("TextSizeFactor")->getValue();
}

} // namespace

MuAboutDialog::MuAboutDialog(MuDialog* parentDialog, unsigned long parentWindow,
                             const char* imageName) {
  plat::String name = os::AppInfo::getPlainDisplayName(true);
  loc::FormatArg arg(name.c_str());
  plat::DString title;
  loc::format(title, LOC_TRANSLATE_RAW("mui_aboutdlg_title_fmt"), &arg);
  const int t = textSizeFactor();
  // Multiplying before dividing keeps the fraction of 9.5: a factor of 81 gives 81 * 950 / 100 =
  // 769, where 81 * (950 / 100) would give 729.
  dialog_ = MuDialog::create("aboutdlg", title.c_str(),
                             fb::Size(scaled(t * 950 / 100), scaled(t)),
                             MuDialog::fixedSize | MuDialog::noHide | MuDialog::fitContent,
                             parentDialog, parentWindow);

  outer_ = MuLayout::create(dialog_.get(), nullptr, MuLayout::Vertical);
  row_ = MuLayout::create(outer_, nullptr, MuLayout::Horizontal);
  image_ = MuImage::create(row_, "img", nullptr, fb::Size());
  text_ = MuText::create(row_, "text", nullptr, &plat::LinkCbOpenUrl::defaultInstance(), true);
  buttons_ = std::make_unique<MuButtonBar>(outer_, MuButtonBar::Ok, true);
  imageName_.assign(imageName ? imageName : os::AppInfo::getApp(true));
  dialog_->attachObserver(this, true);
  // Needs image_ and imageName_, both set above; until now the image has neither name nor size.
  setImage();

  plat::DString markup;
  plat::Markup::appendDivOpen(markup, plat::Markup::AlignLeft, nullptr);
  // The version line is plain text, so it is escaped before it joins the markup.
  plat::Markup::appendEscaped(markup, product::getVersionLine().c_str());
  markup.append("</div>");
  plat::Markup::appendColoured(markup, product::getInfoMarkup().c_str(), nullptr, 120);
  text_->setText(markup.c_str());

  dialog_->setKeyButton(MuDialog::cancelButton, buttons_->buttonFor(MuButtonBar::Ok));
  row_->setChildLayout(image_, MuLayout::Natural | MuLayout::Start, 1);
  row_->setChildLayout(text_, MuLayout::Stretch, 1);
  row_->setSpacing(Mui::metric(2));
}

MuAboutDialog::~MuAboutDialog() {
  // Detaches first, so that nothing sent during the teardown reaches a half-destroyed observer;
  // the buttons go before the dialog, whose layout they were made in.
  dialog_->attachObserver(this, false);
  buttons_.reset();
  dialog_.reset();
}

// Without darkVariant_ the image name does not depend on the theme, so a theme change needs no
// work.
void MuAboutDialog::notify(MuElement* element, uint32_t code) {
  if (code == evActivated && buttons_->idOf(element))
    dialog_->setShown(false);
  else if (code == evThemeChanged && darkVariant_)
    setImage();
}

void MuAboutDialog::setImage() {
  plat::DString name;
  name.append(imageName_.c_str());
  if (darkVariant_ && plat::isDarkTheme()) name.append("_darkbg");
  // At 16 pixels per millimetre, 96 becomes (96 * 16 + 4) / 8 = 192.
  image_->setImageName(name.c_str(), fb::Size(scaled(96), scaled(96)));
}

} // namespace mui
