/*
 * Builds the page on which components are ticked, and turns its checks and buttons into steps of
 * the wizard. The constructor lays out both rows and the buttons, sets both checks and applies the
 * enable rule once; after that every change of a check applies it again. Activating a button
 * passes control to the dialog through guarded(), with the choice read from the checks beforehand,
 * as the page may not outlive the call.
 */
#include "libs/qnSetup/ChoosePkgPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuStatic.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

namespace {

// The check's images: "off-checkbox" and "on-checkbox".
const char kCheckStyle[] = "checkbox";

} // namespace

// spacer_ is built inside layout_, so layout_ has to stay declared before it in the class: members
// are initialised in the order of their declaration, not of this list.
ChoosePkgPage::Row::Row(mui::MuContainer* parent, const char* id, const char* image,
                        const char* name, const char* helpKey)
    : layout_(mui::MuLayout::create(parent, id, mui::MuLayout::Horizontal)),
      spacer_(Page::spacer(layout_, 200, 0)) {
  auto check = std::make_unique<mui::MuCheckWvw>(layout_, "chk", nullptr, mui::MuCheck::Normal,
                                                 nullptr, kCheckStyle);
  // The plain pointer is taken before the move, which leaves the unique_ptr null; from then on the
  // layout owns the check and check_ only refers to it.
  check_ = check.get();
  layout_->addChild(std::move(check));
  image_ = mui::MuImage::create(layout_, "img", image, fb::Size(0, 0));
  inner_ = mui::MuLayout::create(layout_, nullptr, mui::MuLayout::Vertical);
  name_ = mui::MuStatic::create(inner_, "name", name, mui::MuStatic::Text);
  text_ = mui::MuText::create(inner_, "text", nullptr, nullptr, true);
  plat::DString help;
  // The translation is plain text but setText is given markup, so it is escaped first; a "<" or
  // "&" in a translation would otherwise be read as markup.
  plat::Markup::appendEscaped(help, loc::translate(helpKey));
  text_->setText(help.get());
}

// Owns the Row and PageButton wrappers, while heading and buttons are plain pointers that are not
// deleted here.
struct ChoosePkgPage::Elements {
  mui::MuText* heading = nullptr;
  std::unique_ptr<Row> viewer;
  std::unique_ptr<Row> server;
  mui::MuLayout* buttons = nullptr;
  std::unique_ptr<PageButton> back;
  std::unique_ptr<PageButton> install;
};

ChoosePkgPage::ChoosePkgPage(SetupDlg* dlg)
    : Page(dlg, dlg->pager(), "choosePkg"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  spacer(r, 0, 40);
  e_->heading = mui::MuText::create(r, "text", nullptr, nullptr, true);
  e_->heading->setText(
    centredText(loc::translate("qnSetup_choosepkg_components"), 140, 700).get());
  spacer(r, 0, 40);
  e_->viewer = std::make_unique<Row>(r, "vwr", "quzviewer", "Zezuvuz\u00ae Viewer",
                                     "qnSetup_choosepkg_quzviewer_help_text");
  spacer(r, 0, 10);
  e_->server = std::make_unique<Row>(r, "svr", "vuzozudor", "Zezuvuz\u00ae Server",
                                     "qnSetup_choosepkg_vuzozudor_help_text");
  spacer(r, 0, 30);
  e_->buttons = mui::MuLayout::create(r, nullptr, mui::MuLayout::Horizontal);
  e_->back = std::make_unique<PageButton>(e_->buttons, "back",
                                          loc::translate("qnSetup_choosepkg_back"),
                                          PageButton::secondary);
  e_->install = std::make_unique<PageButton>(e_->buttons, "install",
                                             loc::translate("qnSetup_choosepkg_install"),
                                             PageButton::primary);
  r->setChildLayout(e_->buttons, centreChild, 1);
  e_->viewer->check()->setChecked(true);
  e_->server->check()->setChecked(true);
  // Called after both checks are set, so that "install" starts out enabled to match them.
  applyEnableRule();
}

// Defined here, where Elements is complete: the unique_ptr in the header cannot delete a type that
// is only declared.
ChoosePkgPage::~ChoosePkgPage() = default;

const ChoosePkgPage::Row& ChoosePkgPage::viewer() const { return *e_->viewer; }
const ChoosePkgPage::Row& ChoosePkgPage::server() const { return *e_->server; }
PageButton& ChoosePkgPage::install() const { return *e_->install; }

// Viewer off and server on leaves the button enabled; both off disables it, so createPackages is
// not reached from the button with two false values.
void ChoosePkgPage::applyEnableRule() {
  e_->install->setEnabled(e_->viewer->check()->isChecked() || e_->server->check()->isChecked());
}

void ChoosePkgPage::notify(mui::MuElement* element, uint32_t code) {
  if (code == mui::evChanged) {
    if (element == e_->viewer->check() || element == e_->server->check()) applyEnableRule();
    return;
  }
  if (code != mui::evActivated) return;
  SetupDlg* d = dlg();
  // The transitions may delete this page: nothing of it is used after.
  if (element == e_->install->button()) {
    // Both states are copied into the lambda, which captures the dialog and not this, so it stays
    // valid if the page goes during the transition.
    bool viewer = e_->viewer->check()->isChecked();
    bool server = e_->server->check()->isChecked();
    d->guarded([d, viewer, server] { d->createPackages(viewer, server); });
  } else if (element == e_->back->button()) {
    d->guarded([d] { d->backToInitial(); });
  }
}

mui::MuElement* ChoosePkgPage::defaultFocus() const {
  // "install" while it can be used, else the first check.
  if (e_->install->enabled()) return e_->install->button();
  return e_->viewer->check();
}

} // namespace qnSetup
