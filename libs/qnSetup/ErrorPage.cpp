/*
 * Builds the page for a failed run and rewrites it for the kind of failure. The constructor
 * creates the elements once, in display order, and hides those that depend on the failure;
 * setError or one of the three advice setters then fills in texts, shows or hides elements and
 * ends in relayout. The advice setters pick a catalogue key, format it with quoted names and the
 * retry caption, and meet in setAdvice, which also takes away the command output and the support
 * link. The static directory functions at the end use no page state and share one random name for
 * the whole process.
 */
#include "libs/qnSetup/ErrorPage.h"

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/ScrolledTexts.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <algorithm>

namespace qnSetup {

namespace {

// The maker's help article on installation problems, below the product
// address.
const char kInstallHelpPath[] = "/support/install-help/";

// The advice for settings not saved, of the entry named and the retry
// button's caption (for link, userLink and linkMissing: the entry, where
// it leads, and the caption). A file is never offered to be made the
// user's own, only to be moved aside (renamed), by the user where the
// folder lets them, else by the administrator; a folder is offered to be
// made the user's own only where it is not foreign, else it is to be
// moved aside; something mounted is to be unmounted.
const char* adviceKey(const SettingsNotSaved& settings) {
  using Kind = SettingsNotSaved::Kind;
  // These kinds return before settings.file is looked at: their texts do not depend on whether the
  // entry is a file.
  switch (settings.kind) {
  case Kind::link:
    return settings.removable ? "qnSetup_error_link_fmt" : "qnSetup_error_link_not_removable_fmt";
  case Kind::folder:
    return settings.removable ? "qnSetup_error_folder_at_file_fmt"
                              : "qnSetup_error_folder_at_file_not_removable_fmt";
  case Kind::userLink: return "qnSetup_error_user_link_fmt";
  case Kind::adminLink: return "qnSetup_error_settings_admin_link_fmt";
  case Kind::linkMissing:
    return settings.targetFolderThere ? "qnSetup_error_settings_link_target_missing_fmt"
                                      : "qnSetup_error_settings_link_missing_fmt";
  case Kind::mounted: return "qnSetup_error_settings_mounted_fmt";
  default: break;
  }
  // For a file only notWritable and rootOwned are told apart; whatever else gets here takes the
  // other-owner texts, so a further kind for files needs its own test before the last return. A
  // rootOwned file with removable false, for example, gives the root-owned, not renamable key.
  if (settings.file) {
    if (settings.kind == Kind::notWritable) return "qnSetup_error_file_not_readable_fmt";
    if (settings.kind == Kind::rootOwned)
      return settings.removable ? "qnSetup_error_file_root_owned_fmt"
                                : "qnSetup_error_settings_file_root_owned_not_renamable_fmt";
    return settings.removable ? "qnSetup_error_file_other_owner_fmt"
                              : "qnSetup_error_settings_file_other_owner_not_renamable_fmt";
  }
  // A movable folder gets one text whatever its kind, so this test must precede the switch: a
  // rootOwned folder with movable set never reaches the root-owned texts below.
  if (settings.movable) return "qnSetup_error_settings_folder_movable_fmt";
  switch (settings.kind) {
  case Kind::full: return "qnSetup_error_full_fmt";
  case Kind::rootOwned:
    return settings.foreign ? "qnSetup_error_settings_root_folder_not_yours_fmt"
                            : "qnSetup_error_root_owned_fmt";
  case Kind::otherOwner: return "qnSetup_error_not_yours_fmt";
  case Kind::notWritable: return "qnSetup_error_not_writable_fmt";
  case Kind::notSearchable: return "qnSetup_error_not_searchable_fmt";
  default: break;
  }
  // The fallback as well as the read-only text: a kind without a case above would be reported to
  // the user as read-only.
  return "qnSetup_error_read_only_fmt";
}

} // namespace

// Holds the elements that the setters change later. The raw pointers do not own what they point
// to; only retry and fit live and die with this struct.
struct ErrorPage::Elements {
  explicit Elements(Page* page) : fit(page) {}
  mui::MuText* text1 = nullptr;
  mui::MuText* text2 = nullptr;
  mui::MuText* advice = nullptr;
  // Each optional element has its gap kept beside it, because the two are shown and hidden
  // together; a gap left shown would leave an empty band on the page.
  mui::MuElement* adviceGap = nullptr;
  mui::MuText* detail = nullptr;
  mui::MuButton* cmdOutBtn = nullptr;
  mui::MuElement* cmdOutGap = nullptr;
  mui::MuText* support = nullptr;
  mui::MuElement* supportGap = nullptr;
  std::unique_ptr<PageButton> retry;
  ScrolledTexts fit;
};

// Everything is created here even if it may never be shown, so the setters only change texts and
// visibility and the order on the page stays fixed.
ErrorPage::ErrorPage(SetupDlg* dlg)
    : Page(dlg, dlg->pager(), "error"), e_(std::make_unique<Elements>(this)) {
  mui::MuLayout* r = root();
  ScrolledTexts& fit = e_->fit;
  fit.gap(r, 60, 20);
  e_->text1 = mui::MuText::create(r, "text1", nullptr, nullptr, true);
  e_->text1->setText(centredText(loc::translate("qnSetup_error_install_failed"), 140, 700).get());
  fit.gap(r, 20, 10);
  e_->text2 = mui::MuText::create(r, "text2", nullptr, nullptr, true);
  e_->text2->setText(centredText(loc::translate("qnSetup_error_install_failed_more")).get());
  fit.gap(r, 10, 10);
  // The texts keep their paths ("error.detail"); the advice is shown by
  // setSettingsNotSaved.
  mui::MuLayout* texts = fit.addArea();
  e_->advice = mui::MuText::create(texts, "advice", nullptr, nullptr, true);
  e_->advice->setShown(false);
  e_->adviceGap = fit.gap(texts, 20, 10);
  e_->adviceGap->setShown(false);
  e_->detail = mui::MuText::create(texts, "detail", nullptr, nullptr, true);
  e_->cmdOutGap = fit.gap(r, 10, 10);
  e_->cmdOutBtn = mui::MuButton::create(r, "cmdOutBtn", loc::translate("qnSetup_error_cmdoutbtn"),
                                        mui::MuButton::Normal, 0);
  r->setChildLayout(e_->cmdOutBtn, centreChild, 1);
  // Shown by setError once there is output.
  e_->cmdOutGap->setShown(false);
  e_->cmdOutBtn->setShown(false);
  e_->supportGap = fit.gap(r, 20, 10);
  e_->support =
    mui::MuText::create(r, "support", nullptr, &plat::LinkCbOpenUrl::defaultInstance(), true);
  plat::DString help;
  // The address is put into a markup text, so it is escaped first. The formatted result is markup
  // already and therefore goes through centredMarkup, not centredText.
  plat::Markup::appendEscaped(help, http::productUri(kInstallHelpPath).get());
  plat::DString support = loc::translateFormat("qnSetup_error_support_html_fmt", help.get());
  e_->support->setText(centredMarkup(support.get()).get());
  fit.gap(r, 40, 20);
  e_->retry = std::make_unique<PageButton>(r, "retry", loc::translate("qnSetup_error_retrybtn"),
                                           PageButton::primary);
  r->setChildLayout(e_->retry->button(), centreChild, 1);
  fit.fit();
}

// Defined here because deleting through the unique_ptr members needs Elements and MuMessageBox as
// complete types, which the header only declares.
ErrorPage::~ErrorPage() = default;

void ErrorPage::setError(const char* text, const char* cmdOutput) {
  // Kept for showOutput, which builds its box only when the button is pressed.
  cmdOutput_.assign(cmdOutput);
  // A failure's text may name paths.
  e_->detail->setText(centredPathText(plat::escapeForDisplay(text).get()).get());
  bool output = cmdOutput && *cmdOutput;
  e_->cmdOutGap->setShown(output);
  e_->cmdOutBtn->setShown(output);
  relayout();
}

void ErrorPage::setSettingsNotSaved(const SettingsNotSaved& settings, bool allInstalled) {
  // Otherwise the constructor's headings, which tell of a failed installation, stay as they are.
  if (allInstalled) {
    e_->text1->setText(centredText(loc::translate("qnSetup_error_settings_title"), 140, 700).get());
    e_->text2->setText(centredText(loc::translate("qnSetup_error_settings_installed")).get());
  }
  plat::String folder = quotedName(settings.folder.c_str(), kAdvicePathBytes);
  const char* retry = loc::translate("qnSetup_error_retrybtn");
  plat::DString advice;
  // The texts of these four kinds take three arguments, the others two. The list has to agree with
  // the keys adviceKey returns, or a text's placeholders would not match what is passed.
  if (settings.kind == SettingsNotSaved::Kind::link ||
      settings.kind == SettingsNotSaved::Kind::userLink ||
      settings.kind == SettingsNotSaved::Kind::adminLink ||
      settings.kind == SettingsNotSaved::Kind::linkMissing) {
    plat::String target = quotedName(settings.target.c_str(), kAdvicePathBytes);
    // The arguments form a chain in which each points to the one after it, so the last is built
    // first and all must live until format returns. The text sees them as folder, target, retry
    // caption.
    loc::FormatArg retryArg(retry);
    loc::FormatArg targetArg(target.get(), &retryArg);
    loc::FormatArg folderArg(folder.get(), &targetArg);
    loc::format(advice, loc::translate(adviceKey(settings), nullptr, 0, true), &folderArg);
  } else {
    advice = loc::translateFormat(adviceKey(settings), folder.get(), retry);
  }
  setAdvice(advice.get(), settings.reason.c_str());
}

// For the two ownership faults byAdmin decides first: when false, both share the movable text;
// when true, the owner picks the text. So otherOwner with byAdmin true gives the other-owner key.
// Faults without a case get the not-writable text.
const char* downloadAdviceKey(const DownloadNotSaved& download) {
  switch (download.fault) {
  case plat::TrustFault::readOnly: return "qnSetup_error_download_read_only_fmt";
  case plat::TrustFault::full:
    return download.shared ? "qnSetup_error_download_full_shared_fmt" : "qnSetup_error_download_full_fmt";
  case plat::TrustFault::rootOwned:
  case plat::TrustFault::otherOwner:
    if (!download.byAdmin) return "qnSetup_error_download_movable_fmt";
    return download.fault == plat::TrustFault::rootOwned ? "qnSetup_error_download_root_owned_fmt"
                                                         : "qnSetup_error_download_other_owner_fmt";
  default: return "qnSetup_error_download_not_writable_fmt";
  }
}

void ErrorPage::setDownloadNotSaved(const DownloadNotSaved& download) {
  // Whatever key comes back is formatted with the same two arguments, so each of these texts has
  // to take the folder first and the retry caption second.
  const char* key = downloadAdviceKey(download);
  plat::String folder = quotedName(download.folder.c_str(), kAdvicePathBytes);
  plat::DString advice =
    loc::translateFormat(key, folder.get(), loc::translate("qnSetup_error_retrybtn"));
  setAdvice(advice.get(), download.reason.c_str());
}

// Chooses between a text for one mount and one for two, and asks for two copies' room where the
// helper's copy and the sign-in's would share a mount. Only the first two mounts are named in the
// advice, while the detail lists all the reasons.
void ErrorPage::setHelperNoRoom(const HelperNoRoom& noRoom, bool signIn) {
  const char* retry = loc::translate("qnSetup_error_retrybtn");
  const std::vector<std::string>& mounts = noRoom.mounts;
  // With no mount given the advice names the root directory, and the size stays that of one copy,
  // since the test for both copies below needs a mount.
  plat::String first = quotedName(mounts.empty() ? "/" : mounts[0].c_str(), kAdvicePathBytes);
  // Whole MB (of 2^20 bytes, more than a decimal one) for copies copies,
  // with one to spare for what goes with them (a copy's record, the
  // sign-in's desktop entry, the file system's own blocks).
  auto mbFor = [&](int copies) {
    // Adding mb - 1 before dividing rounds up. With copyBytes 30000000, one copy is 28.6 MB, so 29
    // + 1 = 30; two copies are 57.2 MB, so 58 + 1 = 59. The spare MB is added once per result, not
    // once per copy.
    const int64_t mb = int64_t(1) << 20;
    return (int32_t)((copies * noRoom.copyBytes + mb - 1) / mb + 1);
  };
  plat::DString advice;
  if (mounts.size() > 1) {
    plat::String second = quotedName(mounts[1].c_str(), kAdvicePathBytes);
    loc::FormatArg retryArg(retry);
    // HOME lies on the second mount, so the text offers two sizes. Its arguments run first mount,
    // second mount, room for two copies, room for one copy, retry caption; with the 30000000 bytes
    // above the sizes are 59 and 30.
    if (signIn && noRoom.homeMount == mounts[1]) {
      loc::FormatArg eachArg(mbFor(1), &retryArg);
      loc::FormatArg homeArg(mbFor(2), &eachArg);
      loc::FormatArg secondArg(second.get(), &homeArg);
      loc::FormatArg firstArg(first.get(), &secondArg);
      loc::format(advice,
                  loc::translate("qnSetup_error_helper_full_two_home_fmt", nullptr, 0, true),
                  &firstArg);
    } else {
      loc::FormatArg sizeArg(mbFor(1), &retryArg);
      loc::FormatArg secondArg(second.get(), &sizeArg);
      loc::FormatArg firstArg(first.get(), &secondArg);
      loc::format(advice, loc::translate("qnSetup_error_helper_full_two_fmt", nullptr, 0, true),
                  &firstArg);
    }
  } else {
    // With a single mount that also holds HOME, both copies have to fit there at the same time.
    // The empty test must come before mounts[0] is read.
    bool both = signIn && !mounts.empty() && noRoom.homeMount == mounts[0];
    loc::FormatArg retryArg(retry);
    loc::FormatArg sizeArg(mbFor(both ? 2 : 1), &retryArg);
    loc::FormatArg firstArg(first.get(), &sizeArg);
    loc::format(advice, loc::translate("qnSetup_error_helper_full_fmt", nullptr, 0, true),
                &firstArg);
  }
  // The heading is simply the first line of the detail, and setAdvice puts a line break between it
  // and each reason.
  std::vector<std::string> detail{loc::translate("qnSetup_error_helper_full_reasons")};
  detail.insert(detail.end(), noRoom.reasons.begin(), noRoom.reasons.end());
  setAdvice(advice.get(), detail);
}

void ErrorPage::setAdvice(const char* advice, const char* detail) {
  // A null detail becomes one empty line, so the other overload gets exactly one line from here.
  setAdvice(advice, std::vector<std::string>{detail ? detail : ""});
}

void ErrorPage::setAdvice(const char* advice, const std::vector<std::string>& detailLines) {
  e_->advice->setText(centredPathText(advice).get());
  e_->advice->setShown(true);
  e_->adviceGap->setShown(true);
  // Each line escaped apart: only the page's own breaks are breaks.
  std::string detail;
  for (const std::string& line : detailLines) {
    // Compares addresses, not texts, so that only the first line goes without a break before it
    // even when lines are equal: "a" and "a" give two lines.
    if (&line != &detailLines.front()) detail += "\n";
    detail += plat::escapeForDisplay(line.c_str()).get();
  }
  e_->detail->setText(centredPathText(detail.c_str(), 100).get());
  // The advice is the page's one instruction: no other.
  cmdOutput_.assign(nullptr);
  e_->cmdOutGap->setShown(false);
  e_->cmdOutBtn->setShown(false);
  e_->supportGap->setShown(false);
  e_->support->setShown(false);
  relayout();
}

void ErrorPage::relayout() {
  // The texts are fitted before the layouts run, so that those work with the fitted sizes. The
  // dialog's own layout is skipped while there is no dialog.
  e_->fit.fit();
  if (mui::MuDialog* d = dlg()->dialog()) d->updateLayout();
  root()->updateLayout();
}

void ErrorPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated) return;
  if (element == e_->cmdOutBtn) {
    showOutput();
  } else if (element == e_->retry->button()) {
    // Fetched before the call so that the lambda captures the dialog and not this, which may be
    // gone before backToInitial returns.
    SetupDlg* d = dlg();
    // May replace this page (a directory that cannot be cleared).
    d->guarded([d] { d->backToInitial(); });
  }
}

void ErrorPage::showOutput() {
  // The old box is destroyed before the new one is built, so two never exist together. The new one
  // stays owned after run returns, and outputBox hands it out until the next press.
  outputBox_.reset();
  outputBox_ = std::make_unique<mui::MuMessageBox>(
    dlg()->dialog(), nullptr, mui::MuMessageBox::ok, loc::translate("qnSetup_error_cmdout"),
    nullptr, false, 0);
  mui::MuDialog* box = outputBox_->dialog();
  const fb::Size size(eighths(1200), eighths(800));
  // The box fits its height to the message: the output goes into a
  // scrolled area of a fixed height instead, the rest of the box's height,
  // so that the box keeps its size whatever the output's length.
  mui::MuText* message = outputBox_->message();
  message->setShown(false);
  // The scrolled area becomes a sibling of the hidden message. The cast relies on the message's
  // parent being a MuLayout.
  auto* info = static_cast<mui::MuLayout*>(message->parent());
  mui::MuScroll* scroll =
    mui::MuScroll::create(info, "output", mui::MuScroll::vertical | mui::MuScroll::framed);
  mui::MuText* text = mui::MuText::create(scroll, "text", nullptr, nullptr, true);
  plat::DString markup;
  // The commands' output is plain text; escaped, none of its characters can be taken for markup.
  plat::Markup::appendEscaped(markup, cmdOutput_.c_str());
  text->setText(markup.get());
  info->setChildLayout(scroll, mui::MuLayout::Fixed, 0);
  // A trial layout with the scrolled area at height 0: the height the box then takes is what
  // everything else in it needs.
  box->resize(fb::Size(size.width, 0));
  box->updateLayout();
  const int rest = box->size().height;
  // The area gets what is left of the wanted height: of 1000 with a rest of 150, it gets 850. The
  // lower bound keeps it usable when the rest takes up nearly all of the height.
  info->setChildLayout(scroll, mui::MuLayout::Fixed, std::max(size.height - rest, eighths(100)));
  box->resize(size);
  outputBox_->run();
}

plat::String ErrorPage::installerDir() {
  plat::String tmp = os::getUserTmpDir();
  return plat::pathJoin(tmp.get(), "installer");
}

plat::String ErrorPage::downloadDir() {
  plat::String dir = downloadDirPath();
  plat::mkDirRecursive(dir.get(), true);
  return dir;
}

plat::String ErrorPage::downloadDirPath() {
  static plat::String runName;
  // A null text means that no name has been drawn yet. Eight random bytes make the 16 digits, two
  // for each byte, and later calls reuse them, so downloadDir and downloadDirPath agree on the
  // path.
  if (!runName.get()) {
    unsigned char bytes[8];
    crypto::RandomStream random;
    random.readBytes(bytes, sizeof bytes);
    runName = plat::binToHex(sizeof bytes, bytes);
  }
  plat::String base = installerDir();
  return plat::pathJoin(base.get(), runName.get());
}

// Retry is the one button that no setter hides, so the focus has a visible target whatever the
// failure.
mui::MuElement* ErrorPage::defaultFocus() const { return e_->retry->button(); }

} // namespace qnSetup
