/*
 * Builds the page that offers three ways on after an installation or a timed-out sign-in: two
 * tagged buttons and a link. The constructor creates the elements from top to bottom and keeps
 * them in Elements; notify compares the activated element with those pointers and passes the
 * choice to the wizard through guarded. Both buttons lead to startSignIn and differ only in its
 * flag, while the link leads to launchAll.
 */
#include "libs/qnSetup/SignInChoosePage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuLine.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <algorithm>

namespace qnSetup {

// The tag, spacer and button take layout as their parent, and members are initialised in the order
// of their declaration, so layout has to be declared first. The kind arrives as a plain int and
// must be a value of PageButton::Kind.
SignInChoosePage::Choice::Choice(mui::MuContainer* parent, const char* id, const char* tagKey,
                                 const char* btnKey, int kind)
    : layout(mui::MuLayout::create(parent, id, mui::MuLayout::Horizontal)),
      tag(mui::MuText::create(layout, "tag", nullptr, nullptr, true)),
      spacer(Page::spacer(layout, 10, 0)),
      button(std::make_unique<PageButton>(layout, "btn", loc::translate(btnKey),
                                          static_cast<PageButton::Kind>(kind))) {
  tag->setText(centredText(loc::translate(tagKey), 140, 700).get());
  layout->setChildLayout(tag, mui::MuLayout::Natural | mui::MuLayout::Centre, 1);
  // The spacer takes the spare width, which keeps the tag and the button at opposite ends of the
  // row.
  layout->setChildLayout(spacer, mui::MuLayout::Stretch, 1);
}

SignInChoosePage::Choice::~Choice() = default;

// make_unique value-initialises this, so the pointers are null until the constructor of the page
// assigns them.
struct SignInChoosePage::Elements {
  mui::MuSpacer* topGap;
  mui::MuText* text;
  mui::MuSpacer* textGap;
  mui::MuLayout* choices;
  std::unique_ptr<Choice> trial;
  mui::MuLine* line;
  std::unique_ptr<Choice> signIn;
  mui::MuSpacer* noSignInGap;
  mui::MuButton* noSignIn;
};

SignInChoosePage::SignInChoosePage(SetupDlg* dlg, bool timedOut)
    : Page(dlg, dlg->pager(), "signInChoose"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  e_->topGap = spacer(r, 0, 80);
  e_->text = mui::MuText::create(r, "text", nullptr, nullptr, true);
  // Only this heading depends on timedOut; the choices below are the same either way.
  if (timedOut)
    e_->text->setText(centredText(loc::translate("qnSetup_signinchoose_timeout"), 130, 700).get());
  else
    e_->text->setText(centredText(loc::translate("qnSetup_install_success"), 160, 700).get());
  e_->textGap = spacer(r, 0, 50);

  e_->choices = mui::MuLayout::create(r, nullptr, mui::MuLayout::Vertical);
  e_->trial = std::make_unique<Choice>(e_->choices, "trial", "qnSetup_signinchoose_trial_tag",
                                       "qnSetup_signinchoose_trial_btn", PageButton::primary);
  e_->line = mui::MuLine::create(e_->choices, nullptr, true, mui::MuLine::etched, 2);
  e_->signIn = std::make_unique<Choice>(e_->choices, "signIn", "qnSetup_signinchoose_signin_tag",
                                        "qnSetup_signinchoose_signin_btn", PageButton::secondary);
  e_->noSignInGap = spacer(e_->choices, 0, 50);
  e_->noSignIn = mui::MuButton::create(e_->choices, "noSignIn",
                                       loc::translate("qnSetup_signinchoose_nosignin_btn"),
                                       mui::MuButton::Hyperlink, 0);

  // Both buttons as wide as the wider one.
  mui::MuButton* a = e_->trial->button->button();
  mui::MuButton* b = e_->signIn->button->button();
  // Measured once, after both labels are set: preferred widths of 120 and 150 make both buttons
  // 150 wide. A label changed later would not be measured again.
  int width = std::max(a->cachedPreferredWidth(-1), b->cachedPreferredWidth(-1));
  e_->trial->layout->setChildLayout(a, mui::MuLayout::Fixed, width);
  e_->signIn->layout->setChildLayout(b, mui::MuLayout::Fixed, width);

  r->setChildLayout(e_->choices, centreChild, 1);
  e_->choices->setChildLayout(e_->noSignIn, mui::MuLayout::Natural | mui::MuLayout::Start, 1);
}

// Defaulted here because Elements is complete only in this file, and the unique_ptr needs the
// whole type to delete it.
SignInChoosePage::~SignInChoosePage() = default;

// Both choices are made in the constructor and never reset, so the references hold as long as the
// page does.
const SignInChoosePage::Choice& SignInChoosePage::trial() const { return *e_->trial; }
const SignInChoosePage::Choice& SignInChoosePage::signIn() const { return *e_->signIn; }

void SignInChoosePage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated) return;
  // Fetched first and captured by value, so the lambdas depend on the dialog alone and not on this
  // page, which may go while they run.
  SetupDlg* d = dlg();
  // Each transition deletes this page: nothing of it is touched afterwards.
  if (element == e_->trial->button->button())
    d->guarded([d] { d->startSignIn(true); });
  else if (element == e_->signIn->button->button())
    d->guarded([d] { d->startSignIn(false); });
  else if (element == e_->noSignIn) {
    // The page stays up until the wizard exits: no button of it may start
    // anything more meanwhile (a failed launch replaces the page).
    e_->trial->button->setEnabled(false);
    e_->signIn->button->setEnabled(false);
    e_->noSignIn->setEnabled(false);
    // Has to come after the disabling: once a failed launch has replaced the page, e_ is gone.
    d->guarded([d] { d->launchAll(); });
  }
}

mui::MuElement* SignInChoosePage::defaultFocus() const { return e_->trial->button->button(); }

} // namespace qnSetup
