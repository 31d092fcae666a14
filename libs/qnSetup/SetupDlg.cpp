#include "libs/qnSetup/SetupDlg.h"

#include "libs/qnSetup/ApplyTokenPage.h"
#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/DownloadPage.h"
#include "libs/qnSetup/ErrorPage.h"
#include "libs/qnSetup/InitialPage.h"
#include "libs/qnSetup/InstallPage.h"
#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/PkgVwr.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/qnSetup/SetupMessageBox.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/SignInChoosePage.h"
#include "libs/qnSetup/SignInFailedPage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "libs/qnSetup/SimpleLaunchPage.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"
#include "zudadu/uilibs/mui/MuAboutDialog.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"

#include <iterator>

namespace qnSetup {

const char kUriScheme[] = "com.zezuvuz.ravazidedoraror";

namespace {

// Milliseconds between the end of the wizard and the end of the loop.
constexpr int kExitAfterCloseMs = 100;
constexpr int kExitAfterLaunchMs = 500;

plat::LogSrc& dlgLog() { return logs::setupDlg(); }

bool isEmpty(const plat::Exception& e) { return !e.message[0] && !e.typeName[0]; }

// What the exit log says of each failed step (SetupDlg::Step order).
const char* const kStepNames[] = {"download",
                                  "elevation",
                                  "installation",
                                  "URI scheme registration",
                                  "token redemption",
                                  "launch"};

// Deletes the page object and takes its root out of the pager, so that no
// dead page stays in the element tree (or answers automation by its id).
// The root may be the source of the event being handled: the element tree
// stops delivering it once the root is gone.
template <typename P> void dropPage(mui::MuPager* pager, std::unique_ptr<P>& page) {
  if (!page) return;
  mui::MuElement* root = page->root();
  page.reset();
  if (pager && pager->pageIndex(root) >= 0) pager->removeChild(root);
}

} // namespace

std::unique_ptr<http::NativeHttpClient> makeHttpClient() {
  return std::make_unique<http::NativeHttpClient>(ssl::createSetupSslFactory());
}

std::unique_ptr<io::DiskWorker::Job> clearInstallerDir(
  std::function<void(const plat::Exception&)> done, bool unlessInUse) {
  std::string dir = ErrorPage::installerDir().get();
  return io::DiskWorker::post(
    [dir, unlessInUse] {
      if (unlessInUse && os::launchPipeServed()) {
        dlgLog().info("%s kept: another wizard of this user waits for its helper", dir.c_str());
        return;
      }
      if (plat::fileExists(dir.c_str())) plat::rmDir(dir.c_str(), true);
    },
    std::move(done));
}

SetupDlg::SetupDlg() : helper_(this), exitTimer_(this) {
  initMessageCatalogue();
  const char* title = loc::translate("qnSetup_setupdlg_title");
  dialog_ = mui::MuDialog::create("SetupDlg", title, wizardSize(),
                                  mui::MuDialog::fixedSize | mui::MuDialog::noHide, nullptr, 0);
  banner_ = mui::MuImage::create(dialog_.get(), "quzconnectbanner", "quzconnectbanner",
                                 bannerSize());
  pager_ = mui::MuPager::create(dialog_.get(), nullptr, mui::MuPager::untabbed);
  about_ = std::make_unique<mui::MuAboutDialog>(dialog_.get(), 0, "ravazidedoraror");
  dialog_->attachObserver(this, true);
  dialog_->closeCallback = this;
  plat::Markup::Style style;
  style.size = 120;
  style.weight = 400;
  style.background.assign("contentBg");
  style.color.assign("contentText");
  dialog_->setStyle(style);
  dialog_->setPanelValue(banner_, mui::MuDialog::top);
  initial_ = std::make_unique<InitialPage>(this);
  select(initial_.get());
  dialog_->updateLayout();
  // The packages ask the user through this dialog's boxes from now on.
  previousHook_ = setMessageBoxHook(&showMuMessageBox);
}

SetupDlg::~SetupDlg() {
  exitTimer_.cancel();
  setMessageBoxHook(previousHook_);
  if (dialog_) {
    dialog_->attachObserver(this, false);
    dialog_->closeCallback = nullptr;
  }
  // The packages first, their downloaded files with them (the viewer's
  // token file stays for the viewer). The other members go in the order of
  // the class: the helper, the about dialog, the scheme registration, the
  // pages (error page first), the dialog, the cloud clients and the HTTP
  // client.
  deletePackages();
}

void SetupDlg::clearInstallerDir(bool atStart) {
  // Later disk work (the next download's folder) is posted after this, so
  // it runs after it.
  clearing_ = qnSetup::clearInstallerDir(
    [this](const plat::Exception& error) {
      clearing_.reset();
      if (!isEmpty(error) && !closed_) handlerFailed(error);
    },
    atStart);
}

void SetupDlg::start() {
  // The first page is shown before the clearing is posted: the disk
  // worker's thread, which the first job starts, is not made on the way to
  // the map. Nothing can be asked of the disk before the loop runs.
  dialog_->setShown(true);
  clearInstallerDir(true);
  banner_->setFocus();
}

http::NativeHttpClient* SetupDlg::httpClient() {
  if (!httpClient_) httpClient_ = makeHttpClient();
  return httpClient_.get();
}

Page* SetupDlg::currentPage() const {
  mui::MuElement* shown = pager_->childAt(pager_->current());
  Page* pages[] = {initial_.get(),      choosePkg_.get(),  download_.get(), install_.get(),
                   signInChoose_.get(), signingIn_.get(),  applyToken_.get(),
                   settings_.get(),     simpleLaunch_.get(), error_.get(),
                   signInFailed_.get()};
  for (Page* p : pages)
    if (p && p->root() == shown) return p;
  return nullptr;
}

void SetupDlg::select(Page* page) {
  int index = pager_->pageIndex(page->root());
  if (index >= 0) pager_->selectPage(index);
  // Elements made after the dialog's style was set take it over now.
  page->root()->styleChanged();
  dialog_->updateLayout();
  page->root()->updateLayout();
  // The page's default control takes the keyboard focus, so that Tab,
  // Return and Space work at once; the focus of the page left behind went
  // with it.
  mui::MuElement* focus = page->defaultFocus();
  (focus ? focus : banner_)->setFocus();
  // With its window destroyed by another client, the wizard shows no page
  // any more: it closes instead, once the close is allowed (one refused
  // while a package tool ran, then given up when the tool failed).
  if (dialog_->windowDestroyed() && !closed_) dialog_->close();
}

template <typename P, typename... Args>
P* SetupDlg::show(std::unique_ptr<P>& slot, Args&&... args) {
  auto page = std::make_unique<P>(this, std::forward<Args>(args)...);
  dropPage(pager_, slot);
  slot = std::move(page);
  select(slot.get());
  return slot.get();
}

// ---- Transitions

void SetupDlg::showChoosePkg() { show(choosePkg_); }

void SetupDlg::backToInitial() {
  clearInstallerDir();
  select(initial_.get());
}

void SetupDlg::createPackages(bool viewer, bool server) {
  deletePackages();
  if (viewer) packages_.push_back(std::make_unique<PkgVwr>(&helper_, httpClient()));
  if (server) packages_.push_back(std::make_unique<PkgSvr>(&helper_, httpClient()));
  show(download_);
}

void SetupDlg::downloadsDone(const plat::Exception& result, const DownloadNotSaved* notSaved) {
  // Closed meanwhile: no elevation prompt after the window has gone.
  if (closed_) return;
  if (!isEmpty(result)) {
    stepFailed(Step::download);
    if (notSaved) {
      // Kept: the page that holds it goes with the others.
      DownloadNotSaved kept = *notSaved;
      showError(nullptr, nullptr);
      error_->setDownloadNotSaved(kept);
      return;
    }
    showError(result.message, nullptr);
    return;
  }
  stepSucceeded(Step::download);
  show(install_)->showElevating();
  helper_.start();
}

void SetupDlg::downloadCancelled() {
  showError(loc::translate("qnSetup_download_cancelled"), nullptr);
}

void SetupDlg::installDone(const char* errorText, const char* output, bool cancelled) {
  if (!errorText)
    stepSucceeded(Step::install);
  else if (!cancelled)
    stepFailed(Step::install);
  if (errorText) {
    showError(errorText, output);
  } else if (signInOffered()) {
    show(signInChoose_, false);
  } else {
    show(simpleLaunch_);
  }
}

void SetupDlg::settingsNotSaved(const SettingsNotSaved& settings, bool allInstalled) {
  stepFailed(Step::install);
  // Kept: the page that holds it may go with the others.
  SettingsNotSaved kept = settings;
  showError(nullptr, nullptr);
  error_->setSettingsNotSaved(kept, allInstalled);
}

void SetupDlg::startSignIn(bool trial) {
  dlgLog().info("Sign in chosen, trial %d", trial ? 1 : 0);
  if (!uriScheme_) uriScheme_ = std::make_unique<os::UriSchemeHandler>(kUriScheme, true, this);
  show(signingIn_, trial);
  // Otherwise the page waits for uriSchemeRegistered.
  if (uriScheme_->isRegistered()) {
    stepSucceeded(Step::uriScheme);
    signingIn_->openBrowser();
  }
}

void SetupDlg::uriSchemeRegistered(os::UriSchemeHandler*, const plat::Exception* error) {
  bool waiting = signingIn_ && currentPage() == signingIn_.get();
  if (!error) {
    stepSucceeded(Step::uriScheme);
    if (waiting) signingIn_->openBrowser();
    return;
  }
  // The entry goes with the handler; a later sign-in registers again.
  uriScheme_.reset();
  if (waiting) {
    stepFailed(Step::uriScheme);
    char text[256];
    dlgLog().error("%s", plat::formatException(text, *error));
    // The packages are installed: the page says so, and its retry goes
    // back to the sign-in only.
    show(signInFailed_, *error);
    dropPage(pager_, signingIn_);
    dropPage(pager_, signInChoose_);
    return;
  }
  char text[256];
  dlgLog().error("%s", plat::formatException(text, *error));
}

void SetupDlg::backToSignIn() {
  show(signInChoose_, false);
  // The failure page goes (its retry button may be the source of the
  // event being handled: see dropPage).
  dropPage(pager_, signInFailed_);
}

void SetupDlg::dropPendingUriScheme() {
  if (uriScheme_ && !uriScheme_->isRegistered()) uriScheme_.reset();
}

void SetupDlg::signInEnded(bool timedOut) {
  dlgLog().info("Signing in/up %s", timedOut ? "timed out" : "abandoned");
  dropPendingUriScheme();
  show(signInChoose_, timedOut);
}

void SetupDlg::handleUri(const char* text) {
  if (!signingIn_ || !signingIn_->root()->isShown())
    throw plat::Exception("URI received when not showing SigningInPage");
  // A refused URI throws from the page's constructor: nothing changes.
  auto page = std::make_unique<ApplyTokenPage>(this, text);
  dropPage(pager_, applyToken_);
  applyToken_ = std::move(page);
  signingIn_->cancelTimeout();
  select(applyToken_.get());
}

void SetupDlg::tokensApplied(const plat::Exception& result) {
  if (!isEmpty(result)) {
    stepFailed(Step::join);
    showError(result.message, nullptr);
    return;
  }
  stepSucceeded(Step::join);
  show(settings_);
}

void SetupDlg::showError(const char* text, const char* output) {
  ErrorPage* page = show(error_);
  if (text) page->setError(text, output);
  dropPage(pager_, choosePkg_);
  dropPage(pager_, download_);
  dropPage(pager_, install_);
  dropPage(pager_, signInChoose_);
  dropPage(pager_, signingIn_);
  dropPage(pager_, signInFailed_);
  dropPage(pager_, applyToken_);
  dropPage(pager_, settings_);
  deletePackages();
  helper_.cancelAll();
  dropPendingUriScheme();
}

void SetupDlg::launchAll() {
  // Launching or launched already, the wizard is on its way out: a second
  // activation (a double click, a key held down) starts nothing more.
  if (exiting_ || launching_) return;
  dlgLog().info("Launching");
  launching_ = true;
  launchFrom(0);
}

void SetupDlg::launchFrom(size_t next) {
  try {
    for (; next < packages_.size(); next++) {
      if (packages_[next]->launch(this)) {
        launchNext_ = next + 1;
        return;
      }
    }
  } catch (plat::Exception& e) {
    launchFailed(e);
    return;
  }
  launching_ = false;
  stepSucceeded(Step::launch);
  dlgLog().info("Exiting");
  exiting_ = true;
  exitTimer_.start(kExitAfterLaunchMs);
}

void SetupDlg::launched(Pkg*, const plat::Exception& error) {
  if (!isEmpty(error)) {
    launchFailed(error);
    return;
  }
  launchFrom(launchNext_);
}

void SetupDlg::launchFailed(const plat::Exception& e) {
  launching_ = false;
  stepFailed(Step::launch);
  char text[256];
  plat::formatException(text, e);
  dlgLog().error("Error launching: %s", text);
  showError(e.message, nullptr);
}

bool SetupDlg::signInOffered() {
  if (params::forceSignInAvailable().getValue()) return true;
  if (packages_.size() != 2) return false;
  if (helper_.haveCloudCredsSvr()) return false;
  plat::String store = product::getStoreDir("quzviewer");
  plat::String creds = plat::pathJoin(store.get(), "CloudCredentials.bed");
  if (plat::fileExistsNoThrow(creds.get())) return false;
  return true;
}

zedizazedevevavuru::CapsClient* SetupDlg::capsClient() {
  if (!capsClient_) {
    hostedHttpClient_ = std::make_unique<hosted::HostedHttpClient>(cloudContext(), nullptr);
    capsClient_ =
      std::make_unique<zedizazedevevavuru::CapsClient>(cloudContext(), hostedHttpClient_.get());
  }
  return capsClient_.get();
}

void SetupDlg::handlerFailed(const plat::Exception& e) {
  char text[256];
  plat::formatException(text, e);
  dlgLog().error("%s", text);
  showError(text, nullptr);
}

void SetupDlg::stepFailed(Step step) {
  // Once the window has closed, what was under way is being dropped (the
  // helper's launch, its connection, a redemption): its end is no failure.
  if (closed_) return;
  failedSteps_ |= 1u << static_cast<unsigned>(step);
}

void SetupDlg::stepSucceeded(Step step) {
  failedSteps_ &= ~0u << (static_cast<unsigned>(step) + 1);
}

void SetupDlg::deletePackages() {
  // Their downloaded files go with them.
  for (auto& pkg : packages_) pkg->removeFile();
  packages_.clear();
}

// ---- Callbacks

void SetupDlg::notify(mui::MuElement*, uint32_t code) {
  if (code != mui::evDialogClosed) return;
  dlgLog().info("Dialog closed");
  closed_ = true;
  // What the helper runs or is asked now stops as on "cancel" (no package
  // tool runs: the close waits for it), so no answer starts anything more.
  helper_.cancelAll();
  exitTimer_.start(kExitAfterCloseMs);
}

bool SetupDlg::closeRequested(mui::MuDialog*) { return !install_ || install_->mayClose(); }

void SetupDlg::menuAction(ui::Menu::Item*) { about_->dialog()->setShown(true); }

void SetupDlg::helperReady() {
  stepSucceeded(Step::elevation);
  if (install_) install_->begin();
}

void SetupDlg::helperFailed(const plat::Exception& error) {
  if (error.hasTag("ElevateCancelled")) {
    // The user's own choice at the prompt: no failure of the road.
    dlgLog().info("Elevation dismissed");
  } else {
    stepFailed(Step::elevation);
    char text[256];
    if (!isEmpty(error)) dlgLog().error("Elevation failed: %s", plat::formatException(text, error));
  }
  showError(loc::translate("qnSetup_install_elevation_failed"), nullptr);
}

void SetupDlg::helperNoRoom(const HelperNoRoom& noRoom, const plat::Exception& error) {
  stepFailed(Step::elevation);
  char text[256];
  dlgLog().error("Elevation failed: %s", plat::formatException(text, error));
  // The sign-in that may follow the installation needs a copy of its own
  // below HOME, while the helper still runs from its copy.
  bool signIn = params::forceSignInAvailable().getValue() || packages_.size() == 2;
  // Kept: the page may go with the others.
  HelperNoRoom kept = noRoom;
  showError(nullptr, nullptr);
  error_->setHelperNoRoom(kept, signIn);
}

bool SetupDlg::timerExpired(plat::Timer*) {
  if (failedSteps_) {
    plat::DString failed;
    for (unsigned i = 0; i < std::size(kStepNames); i++)
      if (failedSteps_ & (1u << i)) failed.format("%s%s", failed.length() ? ", " : "", kStepNames[i]);
    dlgLog().info("Exit code %d: failed: %s", exitCode(), failed.c_str());
  }
  os::AppLoop::exit(exitCode());
  return false;
}

} // namespace qnSetup
