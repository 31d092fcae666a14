/*
 * Lets the user choose how the server signs people in and two on/off options, then saves the
 * choices and has the wizard launch. A click on "launch" goes from notify() to send(), which takes
 * a snapshot through collect() and starts two independent jobs: the helper request and a disk
 * write for the viewer. Each job sets its own flag, answered_ or written_, and the one that ends
 * second starts resultTimer_, whose callback launches everything. launching_ goes up once the
 * snapshot is taken and is not lowered again. updateControls() and fitHeight() bring the page in
 * line after such changes.
 */
#include "libs/qnSetup/SettingsPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/smisc/SmiscMessages.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/zududi/ConfigFile.h"
#include "zudadu/base/zududi/RandomPassphrase.h"
#include "zudadu/libs/muimisc/ClearTextPassword.h"
#include "zudadu/libs/svr/SAuthentication.h"
#include "zudadu/libs/svr/SEncryption.h"
#include "zudadu/libs/svr/SvrMessages.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuEdit.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <cstring>
#include <string>

namespace qnSetup {

namespace {
// The help article on signing in with the system's user accounts.
const char kSysAuthHelpUri[] = "https://help.zezuvuz.com/docs/ziz/system-authentication";
// These numbers are passed to svr::SAuthentication, for the captions and for the scheme name that
// is sent, so they must stay equal to the numbers used there.
enum { schemeZizAuth = 1, schemeSystemAuth = 2 };

// Where a check's caption starts: its box and the toolkit's gap.
int captionIndent(mui::MuCheckWvw* check) {
  // Both addCheck() and indentRow() take the indent from here; with separate sums the captions and
  // the rows under them would drift apart.
  return check->widget().checkBox().preferredSize().width + mui::Mui::metric(1);
}

// A check of the page, added to column: drawn with the wizard's own box
// images (the component page's check box, and its round sibling for a
// radio button), which follow the display's density as the text does. The
// box comes first, at a fixed width, so that the page's boxes stand in one
// column at its edge however long their captions; the caption takes the
// rest of the row and wraps there.
mui::MuCheckWvw* addCheck(mui::MuLayout* column, const char* name, const char* caption,
                          uint32_t type, mui::MuCheck* groupMate) {
  auto check = std::make_unique<mui::MuCheckWvw>(
    column, name, caption, type, groupMate, type == mui::MuCheck::Radio ? "radio" : "checkbox");
  check->widget().setChildGoverns(true);
  check->widget().setWidths(-1, captionIndent(check.get()));
  // The plain pointer is taken before the move leaves check empty; from then on the column owns
  // the element.
  mui::MuCheckWvw* out = check.get();
  column->addChild(std::move(check));
  return out;
}

// The gap that starts an indented row of the column: what follows it
// lines up with the caption of check.
void indentRow(mui::MuLayout* row, mui::MuCheckWvw* check) {
  mui::MuSpacer* gap = row->addGap(true);
  // The row puts its own spacing between the gap and the next element, so that much is taken off
  // the gap. With a caption starting at 30 and a spacing of 4, the gap is 26 wide and the next
  // element starts at 30.
  row->setChildLayout(gap, mui::MuLayout::Fixed, captionIndent(check) - row->spacing());
}
} // namespace

// The page's elements from top to bottom. The plain pointers are not owned here and belong to the
// layouts they were created in; the unique_ptr members are owned by the page.
struct SettingsPage::Elements {
  mui::MuSpacer* topGap;
  mui::MuFrame* frame;
  mui::MuLayout* column;
  mui::MuText* text1;
  mui::MuSpacer* textGap;
  mui::MuText* text2;
  mui::MuCheckWvw* zizAuth;
  mui::MuLayout* pwdRow;
  std::unique_ptr<muimisc::ClearTextPassword> pwd;
  mui::MuCheckWvw* sysAuth;
  mui::MuLayout* descRow;
  mui::MuText* sysAuthText;
  mui::MuCheckWvw* analytics;
  mui::MuCheckWvw* updates;
  mui::MuSpacer* launchGap;
  std::unique_ptr<PageButton> launch;
  mui::MuLayout* launching;
  std::unique_ptr<mui::MuSpinner> spinner;
  mui::MuText* launchingText;
  std::unique_ptr<mui::MuInfoFrame> info;
  bool sysAuthOffered;
};

// Creation order is the order on screen. The initial choices are set last, because
// updateControls() and updateSysAuthText() go through nearly all of the elements and need them to
// exist.
SettingsPage::SettingsPage(SetupDlg* dlg)
    : Page(dlg, dlg->pager(), "settings"), e_(std::make_unique<Elements>()) {
  svr::initMessageCatalogue();
  smisc::initMessageCatalogue();
  Elements& e = *e_;
  // The heights of topGap (40), textGap (10) and launchGap (20) are repeated in fitHeight() as the
  // natural sizes; change them in both places.
  e.topGap = spacer(root(), 0, 40);
  e.frame = mui::MuFrame::create(root(), nullptr, nullptr, mui::MuFrame::Plain);
  e.frame->setMargin(eighths(100), 0);
  mui::MuLayout* c = e.column = mui::MuLayout::create(e.frame, nullptr, mui::MuLayout::Vertical);

  e.text1 = mui::MuText::create(c, "text1", nullptr, nullptr, true);
  e.text1->setText(centredText(loc::translate("qnSetup_settings_text1"), 140, 700).get());
  e.textGap = spacer(c, 0, 10);
  e.text2 = mui::MuText::create(c, "text2", loc::translate("qnSetup_settings_text2"), nullptr,
                                true);

  e.zizAuth = addCheck(c, "zizAuth", svr::SAuthentication::describe(schemeZizAuth).get(),
                       mui::MuCheck::Radio, nullptr);
  e.pwdRow = mui::MuLayout::create(c, nullptr, mui::MuLayout::Horizontal);
  indentRow(e.pwdRow, e.zizAuth);
  e.pwd = std::make_unique<muimisc::ClearTextPassword>(e.pwdRow, "pwd", nullptr, false);

  // Naming zizAuth as the group mate puts both radio buttons in one group. collect() counts on
  // that: it asks zizAuth alone and takes "not checked" to mean system authentication.
  e.sysAuth = addCheck(c, "sysAuth", svr::SAuthentication::describe(schemeSystemAuth).get(),
                       mui::MuCheck::Radio, e.zizAuth);
  e.descRow = mui::MuLayout::create(c, nullptr, mui::MuLayout::Horizontal);
  indentRow(e.descRow, e.sysAuth);
  // Its "Learn more" link opens in the browser.
  e.sysAuthText = mui::MuText::create(e.descRow, nullptr, nullptr,
                                      &plat::LinkCbOpenUrl::defaultInstance(), true);

  e.analytics = addCheck(c, "analytics", loc::translate("qnSetup_settings_analytics"),
                         mui::MuCheck::Normal, nullptr);
  e.updates = addCheck(c, "updates", loc::translate("qnSetup_settings_updates"),
                       mui::MuCheck::Normal, nullptr);
  e.launchGap = spacer(c, 0, 20);
  e.launch = std::make_unique<PageButton>(c, "launch", loc::translate("qnSetup_launch"),
                                          PageButton::primary);
  c->setChildLayout(e.launch->button(), centreChild, 1);
  // Under "launch" while the settings go out: a spinner and the text.
  e.launching = mui::MuLayout::create(c, "launching", mui::MuLayout::Horizontal);
  e.spinner = std::make_unique<mui::MuSpinner>(e.launching, mui::MuSpinner::plain,
                                               fb::Size(eighths(32), eighths(32)));
  e.launchingText = mui::MuText::create(e.launching, "text", nullptr, nullptr, true);
  e.launchingText->setText(centredText(loc::translate("qnSetup_settings_launching")).get());
  const uint32_t centred = mui::MuLayout::Natural | mui::MuLayout::Centre;
  e.launching->setChildLayout(e.spinner->image(), centred, 1);
  e.launching->setChildLayout(e.launchingText, centred, 1);
  c->setChildLayout(e.launching, centreChild, 1);
  e.launching->setShown(false);
  e.info = std::make_unique<mui::MuInfoFrame>(c, "info", nullptr);

  // Initial state.
  e.zizAuth->setChecked(true);
  e.sysAuth->setChecked(false);
  e.pwd->setClearText(true);
  // The field starts with a generated pass phrase in clear text, so the user can read it and note
  // it down; unless edited, it is the one that gets sent.
  e.pwd->shownEdit()->setText(zududi::randomPassphrase(4, "-").get());
  // Read once, while the page is built: a feature added to serverCapsFeatures later does not
  // enable "sysAuth" on this page.
  e.sysAuthOffered = PkgSvr::serverCapsFeatures.count(plat::String("SYSTEM_AUTH")) != 0;
  e.analytics->setChecked(true);
  e.updates->setChecked(true);
  updateControls();
  updateSysAuthText();
}

// The timer is cancelled first, so that it cannot call into a page that is being taken down. The
// info frame and the pass phrase field then go while the other elements still stand.
SettingsPage::~SettingsPage() {
  resultTimer_.cancel();
  e_->info->remove();
  e_->pwd.reset();
}

mui::MuCheck* SettingsPage::zizAuth() const { return e_->zizAuth; }
mui::MuCheck* SettingsPage::sysAuth() const { return e_->sysAuth; }
mui::MuCheck* SettingsPage::analytics() const { return e_->analytics; }
mui::MuCheck* SettingsPage::updates() const { return e_->updates; }
muimisc::ClearTextPassword* SettingsPage::password() const { return e_->pwd.get(); }
mui::MuText* SettingsPage::sysAuthText() const { return e_->sysAuthText; }
mui::MuInfoFrame* SettingsPage::info() const { return e_->info.get(); }
PageButton* SettingsPage::launchButton() const { return e_->launch.get(); }
mui::MuLayout* SettingsPage::launchingRow() const { return e_->launching; }
mui::MuSpinner* SettingsPage::spinner() const { return e_->spinner.get(); }

// Works everything out afresh from the current state, so it can be called at any time and must be
// called after launching_ changes. With "sysAuth" chosen, for instance, the pass phrase field is
// off although the page is live.
void SettingsPage::updateControls() {
  Elements& e = *e_;
  const bool live = !launching_;
  e.zizAuth->setEnabled(live);
  e.sysAuth->setEnabled(live && e.sysAuthOffered);
  e.pwd->setEnabled(live && e.zizAuth->isChecked());
  e.sysAuthText->setEnabled(live);
  e.analytics->setEnabled(live);
  e.updates->setEnabled(live);
  e.launch->setEnabled(live);
  e.launching->setShown(launching_);
  e.spinner->setRunning(launching_);
}

// The colour is part of the markup and not a property of the element, so a change of choice means
// building the whole text again. While "sysAuth" is chosen no colour is set in the style.
void SettingsPage::updateSysAuthText() {
  plat::Markup::Style style;
  style.size = 120;
  style.weight = 400;
  if (!e_->sysAuth->isChecked()) style.color = plat::String("disabledText");
  plat::DString desc = loc::translateFormat("qnSetup_settings_sysauth_desc_html_fmt",
                                            svr::SAuthentication::systemSchemeName(),
                                            kSysAuthHelpUri);
  plat::DString markup;
  plat::Markup::appendSpan(markup, desc.c_str(), style);
  e_->sysAuthText->setText(markup.c_str());
}

// Changes are not told apart by element: both updates are cheap and depend only on the current
// choices.
void SettingsPage::notify(mui::MuElement* element, uint32_t code) {
  if (code == mui::evChanged) {
    updateControls();
    updateSysAuthText();
  } else if (code == mui::evActivated && element == e_->launch->button()) {
    SetupDlg* d = dlg();
    d->guarded([this] { send(); });
  }
}

// Starts from the natural sizes, measures by how much the page is too tall, and takes that from
// the gaps in the order of the table. Say the gaps are 40, 20 and 10, the spacing is 4 and the
// page is 50 too tall: the top gap is hidden, which frees 44, and the gap above "launch" shrinks
// by the remaining 6 to 14. The gap under the heading stays whole.
void SettingsPage::fitHeight() {
  struct Gap {
    mui::MuLayout* in;
    mui::MuSpacer* gap;
    int natural;
  } gaps[] = {{root(), e_->topGap, eighths(40)},
              {e_->column, e_->launchGap, eighths(20)},
              {e_->column, e_->textGap, eighths(10)}};
  // Undoes what an earlier call did; without this the gaps could only shrink, and would stay
  // narrow after the message is gone.
  for (const Gap& g : gaps) {
    g.gap->setShown(true);
    g.in->setChildLayout(g.gap, mui::MuLayout::Natural, 1);
  }
  root()->updateLayout();
  fb::Size size = root()->size();
  // Before the page has been given a size there is nothing to fit to, so the gaps stay natural.
  if (size.width <= 0 || size.height <= 0) return;
  int over = root()->preferredHeight(size.width) - size.height;
  if (over <= 0) return;
  for (const Gap& g : gaps) {
    if (over < g.natural) {
      g.in->setChildLayout(g.gap, mui::MuLayout::Fixed, g.natural - over);
      break;
    }
    // A gap given up altogether is hidden: the spacing beside it goes too.
    g.gap->setShown(false);
    // Can go below zero: 42 too tall, less a gap of 40 and a spacing of 4, leaves -2, and the loop
    // ends with a little room to spare.
    over -= g.natural + g.in->spacing();
    if (over <= 0) break;
  }
  root()->updateLayout();
}

// Empties out first, so a refused pass phrase leaves no settings behind. "Password" is present
// only for the scheme that uses it; the other three keys are set on each success.
bool SettingsPage::collect(AdminHelperClient::Settings& out) {
  bool ziz = e_->zizAuth->isChecked();
  out.clear();
  if (ziz) {
    const char* text = e_->pwd->shownEdit()->text();
    // The length counts bytes, not characters: "abcde" is refused with 5, while three letters of
    // two bytes each pass with 6.
    if (!text || strlen(text) < (size_t)minPasswordLength) {
      e_->info->setText(mui::MuInfoFrame::error,
                        loc::translate("smisc_quzauthuserdlg_info_too_short"), nullptr);
      // The message has just taken up room in the column, so the gaps are worked out again.
      fitHeight();
      return false;
    }
    plat::String hex;
    svr::SEncryption::encodePasswordHex(hex, text, false);
    out[plat::String("Password")] = hex;
  }
  out[plat::String("Authentication")] =
    svr::SAuthentication::schemeName(ziz ? schemeZizAuth : schemeSystemAuth, nullptr);
  out[plat::String("EnableAnalytics")] = plat::String(e_->analytics->isChecked() ? "1" : "0");
  out[plat::String("EnableAutoUpdateChecks")] =
    plat::String(e_->updates->isChecked() ? "1" : "0");
  return true;
}

// Returns without any change to launching_ when collect() refuses, so the user can correct the
// pass phrase and press "launch" again.
void SettingsPage::send() {
  // One request at a time.
  if (launching_) return;
  AdminHelperClient::Settings settings;
  if (!collect(settings)) return;
  // What was collected is what goes out: from now on nothing on the page
  // changes (the helper and the disk may take a while). The focus leaves
  // the controls for the text that tells so; only texts take it now, where
  // Tab and Space change nothing.
  launching_ = true;
  e_->info->setShown(false);
  updateControls();
  // Comes after updateControls(), which has just shown the "launching" row, so that its height is
  // counted.
  fitHeight();
  e_->launchingText->setFocus();
  // Cleared before either job starts, so that an early answer is not wiped out.
  answered_ = written_ = false;
  dlg()->helper()->svrSettings(settings, this);
  // Path and value are copied into strings that the job captures by value, since it may run after
  // this function has returned and settings is gone. The value comes from the same snapshot the
  // helper gets, so both record the same choice.
  std::string path = zududi::configPath("quzviewer").get();
  std::string value = settings[plat::String("EnableAnalytics")].get();
  write_ = io::DiskWorker::post(
    [path, value] { zududi::ConfigFile(path.c_str()).set("EnableAnalytics", value.c_str()); },
    [this](const plat::Exception& error) {
      write_.reset();
      // Success arrives as an exception with both message and type name empty. Both are tested, so
      // that an error without a text still counts as one. After a failure written_ stays false,
      // and a later answer from the helper cannot start the launch.
      if (error.message[0] || error.typeName[0]) {
        // Shows the error page, which deletes this page.
        dlg()->handlerFailed(error);
        return;
      }
      written_ = true;
      if (answered_) resultTimer_.start(0);
    });
}

// If the write is still under way, only the answer is kept here, and the write's completion starts
// the timer instead.
void SettingsPage::svrSettingsResult(const plat::Exception& error) {
  result_ = error;
  answered_ = true;
  if (written_) resultTimer_.start(0);
}

// An error from the helper does not stop the wizard: once the user has closed the message box, the
// launch goes ahead as it does after a success. Only a failed write of the viewer's settings
// prevents it.
bool SettingsPage::timerExpired(plat::Timer*) {
  SetupDlg* d = dlg();
  if (result_.message[0] || result_.typeName[0]) {
    mui::MuMessageBox box(d->dialog(), result_.message,
                          mui::MuMessageBox::ok | mui::MuMessageBox::iconError, nullptr, nullptr,
                          true, 0);
    box.run();
  }
  // Captures the dialog and not the page, so the launch itself does not depend on this page.
  d->guarded([d] { d->launchAll(); });
  return false;
}

// While launching the button is disabled, so it is no longer offered as the place for the focus.
mui::MuElement* SettingsPage::defaultFocus() const {
  return launching_ ? nullptr : e_->launch->button();
}

} // namespace qnSetup
