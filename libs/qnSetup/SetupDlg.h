#pragma once
// qnSetup::SetupDlg: the setup wizard. One dialog with a banner and a pager,
// one page object per step, the package objects of the chosen components,
// the elevated helper's client, the HTTP client for downloads and the cloud
// clients for token redemption. Pages never switch pages themselves: they
// call the transitions below, which create the next page, delete the
// previous page object of that kind (its elements leave the pager with it)
// and select the new one in the pager. A transition usually deletes the
// page that called it. The wizard answers the packages' message-box hook
// with its own boxes while it exists.
//
// Main thread only.

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuObserver.h"
#include "zudadu/uilibs/ui/Menu.h"

#include <functional>
#include <memory>
#include <vector>

namespace hosted {
class HostedHttpClient;
}
namespace http {
class NativeHttpClient;
}
namespace mui {
class MuAboutDialog;
class MuImage;
class MuPager;
} // namespace mui
namespace zedizazedevevavuru {
class CapsClient;
}

namespace qnSetup {

class ApplyTokenPage;
class ChoosePkgPage;
class DownloadPage;
class ErrorPage;
class InitialPage;
class InstallPage;
class Page;
class SettingsPage;
class SignInChoosePage;
class SignInFailedPage;
class SigningInPage;
class SimpleLaunchPage;

// The scheme of the sign-in callback address.
extern const char kUriScheme[];

// The HTTPS client of the downloads: the setup SSL factory (built-in CA
// bundle, or "_CertsPem" with test features) under a native HTTP client.
std::unique_ptr<http::NativeHttpClient> makeHttpClient();

// "<user temporary directory>/installer" removed with its contents when it
// exists, on the disk worker; done hears of it from the loop, with a
// plat::Exception when something could not be removed. unlessInUse (a
// wizard's start): left as it is, and logged, while a launch pipe of this
// program is served (os::launchPipeServed): another wizard of this user
// waits for its helper, and its downloads are there.
std::unique_ptr<io::DiskWorker::Job> clearInstallerDir(
  std::function<void(const plat::Exception&)> done, bool unlessInUse = false);

class SetupDlg : public mui::MuObserver,
                 public mui::MuDialog::CloseCallback,
                 public ui::Menu::ActionCallback,
                 public AdminHelperClient::Callback,
                 public os::UriSchemeHandler::Callback,
                 public plat::Timer::Callback,
                 public Pkg::LaunchCallback {
public:
  SetupDlg();
  ~SetupDlg() override;
  SetupDlg(const SetupDlg&) = delete;
  SetupDlg& operator=(const SetupDlg&) = delete;

  // Clears the installer directory, shows the dialog, focuses the banner.
  void start();

  // ---- Transitions (called by the pages and the single-instance channel).
  void showChoosePkg();
  void backToInitial();
  void createPackages(bool viewer, bool server);
  void installAll() { createPackages(true, true); }
  // notSaved: why the failed package's file could not be written, where
  // the user can change it (the error page says what to do), or null.
  void downloadsDone(const plat::Exception& result, const DownloadNotSaved* notSaved = nullptr);
  void downloadCancelled();
  // errorText null: success. output: the commands' output (may be null).
  // cancelled: the user stopped the installation ("cancel"), which is no
  // failure of it.
  void installDone(const char* errorText, const char* output, bool cancelled = false);
  // The installation ended with a package's settings that could not be
  // saved (its package installed): the error page says so, with the
  // installation's failure too unless allInstalled (every chosen package
  // is installed).
  void settingsNotSaved(const SettingsNotSaved& settings, bool allInstalled);
  // Registers the program's URI scheme (once per run; the desktop tools
  // are not waited for) and shows the signing-in page, which opens the
  // browser once the registration has succeeded. A failed registration
  // ends on the sign-in failure page: the packages stay installed.
  void startSignIn(bool trial);
  // From the sign-in failure page: back to the sign-in choice, with
  // nothing downloaded or installed again; the failure page is deleted.
  void backToSignIn();
  void signInEnded(bool timedOut);
  // Throws plat::Exception when no signing-in page is shown or the URI is
  // refused; the page then stays.
  void handleUri(const char* text);
  void tokensApplied(const plat::Exception& result);
  // text null: no detail. output: command output for "cmdOutBtn" (may be
  // null or empty).
  void showError(const char* text, const char* output);
  // Launches every package, one after the other (each once the one before
  // has been started), and ends the loop 500 ms after the last; a failed
  // start ends on the error page. Once that has begun, further calls do
  // nothing.
  void launchAll();
  // Pkg::LaunchCallback
  void launched(Pkg* pkg, const plat::Exception& error) override;
  bool exiting() const { return exiting_; }
  // The steps of the road whose failure the exit code reports, in their
  // order.
  enum class Step { download, elevation, install, uriScheme, join, launch };
  // The program's exit code when the wizard ends, however the loop ends: 1
  // while a step has failed (the download, the elevation other than a
  // dismissed prompt, the installation, the registration of the sign-in
  // scheme, the token redemption or the launch: each ends on the error
  // page, the registration on the sign-in failure page) and neither that step nor one after it has succeeded since; else
  // 0. The user's own cancel is no failure.
  int exitCode() const { return failedSteps_ ? 1 : 0; }
  // The window has closed: the program ends shortly, and nothing more
  // starts.
  bool closed() const { return closed_; }
  bool signInOffered();
  zedizazedevevavuru::CapsClient* capsClient();

  // ---- Access for the pages.
  mui::MuDialog* dialog() const { return dialog_.get(); }
  mui::MuPager* pager() const { return pager_; }
  mui::MuImage* banner() const { return banner_; }
  AdminHelperClient* helper() { return &helper_; }
  // Made on first use: the first page needs no HTTP client.
  http::NativeHttpClient* httpClient();
  const std::vector<std::unique_ptr<Pkg>>& packages() const { return packages_; }
  // The page shown now (null before the first).
  Page* currentPage() const;
  // The page objects, null until first shown.
  InitialPage* initialPage() const { return initial_.get(); }
  ChoosePkgPage* choosePkgPage() const { return choosePkg_.get(); }
  DownloadPage* downloadPage() const { return download_.get(); }
  InstallPage* installPage() const { return install_.get(); }
  SignInChoosePage* signInChoosePage() const { return signInChoose_.get(); }
  SigningInPage* signingInPage() const { return signingIn_.get(); }
  SignInFailedPage* signInFailedPage() const { return signInFailed_.get(); }
  ApplyTokenPage* applyTokenPage() const { return applyToken_.get(); }
  SettingsPage* settingsPage() const { return settings_.get(); }
  SimpleLaunchPage* simpleLaunchPage() const { return simpleLaunch_.get(); }
  ErrorPage* errorPage() const { return error_.get(); }

  // Runs a page's button handling: a plat::Exception is logged at error
  // level and shown on the error page; the program keeps running.
  template <typename F> void guarded(F&& f) {
    try {
      f();
    } catch (plat::Exception& e) {
      handlerFailed(e);
    }
  }
  void handlerFailed(const plat::Exception& e);

  // ---- mui::MuObserver
  void notify(mui::MuElement* element, uint32_t code) override;
  // ---- mui::MuDialog::CloseCallback
  // Not while a package tool runs: the window then closes once it has
  // ended (InstallPage::mayClose).
  bool closeRequested(mui::MuDialog* dialog) override;
  // ---- ui::Menu::ActionCallback
  void menuAction(ui::Menu::Item* item) override;
  // ---- AdminHelperClient::Callback
  void helperReady() override;
  void helperFailed(const plat::Exception& error) override;
  void helperNoRoom(const HelperNoRoom& noRoom, const plat::Exception& error) override;
  // ---- os::UriSchemeHandler::Callback
  void uriSchemeRegistered(os::UriSchemeHandler* handler, const plat::Exception* error) override;
  // ---- plat::Timer::Callback
  bool timerExpired(plat::Timer* timer) override;

private:
  // Selects in the pager the entry holding page's root.
  void select(Page* page);
  // Makes a new page of that kind (the constructor's arguments after the
  // dialog), deletes the one in slot with its root element and selects the
  // new one; a page that fails to build changes nothing.
  template <typename P, typename... Args> P* show(std::unique_ptr<P>& slot, Args&&... args);
  void deletePackages();
  // Starts the packages from that index on (see launchAll).
  void launchFrom(size_t next);
  void launchFailed(const plat::Exception& e);
  // Clears the installer directory; a failure shows the error page.
  // atStart: unless another wizard of this user uses it (see
  // qnSetup::clearInstallerDir).
  void clearInstallerDir(bool atStart = false);
  // A registration whose tools still run is given up (its entry removed):
  // the next sign-in registers afresh.
  void dropPendingUriScheme();
  // A step failed (the error page shows it; not counted once the window
  // has closed) / succeeded, which clears its failure and those of the
  // steps before it.
  void stepFailed(Step step);
  void stepSucceeded(Step step);

  std::unique_ptr<http::NativeHttpClient> httpClient_;
  std::unique_ptr<hosted::HostedHttpClient> hostedHttpClient_;
  std::unique_ptr<zedizazedevevavuru::CapsClient> capsClient_;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuImage* banner_ = nullptr;
  mui::MuPager* pager_ = nullptr;
  std::unique_ptr<InitialPage> initial_;
  std::unique_ptr<ChoosePkgPage> choosePkg_;
  std::unique_ptr<DownloadPage> download_;
  std::unique_ptr<InstallPage> install_;
  std::unique_ptr<SignInChoosePage> signInChoose_;
  std::unique_ptr<SigningInPage> signingIn_;
  std::unique_ptr<SignInFailedPage> signInFailed_;
  std::unique_ptr<ApplyTokenPage> applyToken_;
  std::unique_ptr<SettingsPage> settings_;
  std::unique_ptr<SimpleLaunchPage> simpleLaunch_;
  std::unique_ptr<ErrorPage> error_;
  std::unique_ptr<os::UriSchemeHandler> uriScheme_;
  std::vector<std::unique_ptr<Pkg>> packages_;
  std::unique_ptr<mui::MuAboutDialog> about_;
  AdminHelperClient helper_;
  plat::Timer exitTimer_;
  std::unique_ptr<io::DiskWorker::Job> clearing_;
  // From launchAll until every package has been started or one failed;
  // launchNext_: the package started after the one whose start is awaited.
  bool launching_ = false;
  size_t launchNext_ = 0;
  // Set once launchAll has launched everything and started exitTimer_.
  bool exiting_ = false;
  bool closed_ = false;
  // A bit per Step that failed and has not succeeded since.
  unsigned failedSteps_ = 0;
  // The packages' message-box hook before this wizard installed its own.
  MessageBoxHook previousHook_ = nullptr;
};

} // namespace qnSetup
