/*
 * Builds the wizard's first page and turns its controls into transitions of the dialog. The
 * language codes and names come from two resources and belong together by index alone, so both
 * must list the languages in the same order. The constructor creates the controls without captions
 * and leaves the texts to refreshTexts, which notify calls again after a language change, so a
 * switch needs no new page.
 */
#include "libs/qnSetup/InitialPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuChoice.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <algorithm>
#include <string>

namespace qnSetup {

namespace {

// The resource's text split at any of the separators, empty pieces
// dropped.
std::vector<plat::String> splitResource(const char* name, const char* separators) {
  std::vector<plat::String> out;
  plat::Resource r = plat::getResource(name);
  // A missing resource counts as an empty list; without codes the constructor hides the language
  // choice.
  if (!r.data) return out;
  std::string text(reinterpret_cast<const char*>(r.data), r.size);
  size_t start = 0;
  // The bound includes the size so that a last piece without a separator is still handled. For
  // "en\n", en ends at 2, start becomes 3, the empty rest adds nothing, and start 4 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start).c_str());
    start = end + 1;
  }
  return out;
}

// The entry of the first language of the translation order that is one of
// codes; 0 when none is.
int preferredEntry(const std::vector<plat::String>& codes) {
  // The outer loop runs over the preferred languages, so their order decides and not that of
  // codes: with de before en preferred and the codes en, de, the result is 1.
  for (const std::string& lang : loc::Localize::instance().getLocaleOrder())
    for (size_t i = 0; i < codes.size(); i++)
      if (lang == codes[i].c_str()) return (int)i;
  return 0;
}

} // namespace

struct InitialPage::Elements {
  mui::MuImage* image = nullptr;
  mui::MuText* eula = nullptr;
  std::unique_ptr<PageButton> install;
  mui::MuButton* choosePkg = nullptr;
  mui::MuChoice* langs = nullptr;
};

InitialPage::InitialPage(SetupDlg* dlg)
    : Page(dlg, dlg->pager(), "initial"),
      langCodes_(splitResource("langs.txt", " \t\r\n")),
      langDescs_(splitResource("langDescs.txt", "\r\n")),
      e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  spacer(r, 0, 40);
  e_->image = mui::MuImage::create(r, nullptr, "quzconnect", fb::Size(0, 0));
  spacer(r, 0, 4);
  e_->eula = mui::MuText::create(r, "eula", nullptr, &plat::LinkCbOpenUrl::defaultInstance(), true);
  spacer(r, 0, 14);
  e_->install = std::make_unique<PageButton>(r, "install", nullptr, PageButton::primary);
  spacer(r, 0, 6);
  e_->choosePkg = mui::MuButton::create(r, "choosePkg", nullptr, mui::MuButton::Hyperlink, 0);
  spacer(r, 0, 4);
  e_->langs = mui::MuChoice::create(r, "langs", nullptr, 0);
  spacer(r, 0, 16);

  // Each item's id is its index, which notify relies on when it uses the selection as an index
  // into langCodes_.
  for (size_t i = 0; i < langDescs_.size(); i++) e_->langs->addItem((int)i, langDescs_[i].get());
  e_->langs->select(preferredEntry(langCodes_));
  if (langCodes_.empty()) e_->langs->setShown(false);

  refreshTexts();
  for (mui::MuElement* e : {static_cast<mui::MuElement*>(e_->install->button()),
                            static_cast<mui::MuElement*>(e_->choosePkg),
                            static_cast<mui::MuElement*>(e_->langs)})
    r->setChildLayout(e, centreChild, 1);
  r->updateLayout();
}

// Defined here because the header only declares Elements, which unique_ptr needs complete to
// delete it.
InitialPage::~InitialPage() = default;

void InitialPage::refreshTexts() {
  if (mui::MuDialog* d = dlg()->dialog()) d->setTitle(loc::translate("qnSetup_setupdlg_title"));

  plat::DString eulas, privacy;
  plat::Markup::appendEscaped(eulas, http::productUri("/legal/#eulas").get());
  plat::Markup::appendEscaped(privacy, http::productUri("/legal/#privacy").get());
  plat::DString notice =
    loc::translateFormat("qnSetup_initial_eula_pp_html_fmt", eulas.get(), privacy.get());
  e_->eula->setText(centredMarkup(notice.get()).get());

  e_->install->button()->setLabel(loc::translate("qnSetup_initial_accept_and_install"));
  e_->choosePkg->setLabel(loc::translate("qnSetup_initial_choosepkg"));
  if (mui::MuDialog* d = dlg()->dialog()) d->updateLayout();
  root()->updateLayout();
}

void InitialPage::notify(mui::MuElement* element, uint32_t code) {
  if (code == mui::evChanged && element == e_->langs) {
    // With no codes the upper bound below would be -1, and std::clamp requires the lower bound not
    // to exceed the upper.
    if (langCodes_.empty()) return;
    // There may be more names than codes, or nothing selected: with three codes, a selection of 4
    // becomes 2 and -1 becomes 0.
    int i = std::clamp(e_->langs->selected(), 0, (int)langCodes_.size() - 1);
    // The setting has to change before refreshTexts, which looks up its translations anew.
    plat::Configuration::global()->set("Locale", langCodes_[i].get(), 30);
    refreshTexts();
    return;
  }
  if (code != mui::evActivated) return;
  // The lambdas capture this pointer rather than the page.
  SetupDlg* d = dlg();
  // The transitions may delete this page: nothing of it is used after.
  if (element == e_->install->button())
    d->guarded([d] { d->installAll(); });
  else if (element == e_->choosePkg)
    d->guarded([d] { d->showChoosePkg(); });
}

mui::MuElement* InitialPage::defaultFocus() const { return e_->install->button(); }

} // namespace qnSetup
