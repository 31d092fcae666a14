// Placeholder until the wizard is built.
#include "libs/qnSetup/SetupDlg.h"

#include "libs/qnSetup/ApplyTokenPage.h"
#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/DownloadPage.h"
#include "libs/qnSetup/ErrorPage.h"
#include "libs/qnSetup/InitialPage.h"
#include "libs/qnSetup/InstallPage.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/qnSetup/SignInChoosePage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "libs/qnSetup/SimpleLaunchPage.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/uilibs/mui/MuAboutDialog.h"

namespace qnSetup {

const char kUriScheme[] = "com.zezuvuz.ravazidedoraror";

SetupDlg::SetupDlg() : helper_(this), exitTimer_(this) {}
SetupDlg::~SetupDlg() = default;
void SetupDlg::start() {}
void SetupDlg::showChoosePkg() {}
void SetupDlg::backToInitial() {}
void SetupDlg::createPackages(bool, bool) {}
void SetupDlg::downloadsDone(const plat::Exception&) {}
void SetupDlg::downloadCancelled() {}
void SetupDlg::installDone(const char*, const char*) {}
void SetupDlg::startSignIn(bool) {}
void SetupDlg::signInEnded(bool) {}
void SetupDlg::handleUri(const char*) {}
void SetupDlg::tokensApplied(const plat::Exception&) {}
void SetupDlg::showError(const char*, const char*) {}
void SetupDlg::launchAll() {}
bool SetupDlg::signInOffered() { return false; }
zedizazedevevavuru::CapsClient* SetupDlg::capsClient() { return nullptr; }
Page* SetupDlg::currentPage() const { return nullptr; }
void SetupDlg::handlerFailed(const plat::Exception&) {}
void SetupDlg::notify(mui::MuElement*, uint32_t) {}
bool SetupDlg::closeRequested(mui::MuDialog*) { return true; }
void SetupDlg::menuAction(ui::Menu::Item*) {}
void SetupDlg::helperReady() {}
void SetupDlg::helperFailed(const plat::Exception&) {}
bool SetupDlg::timerExpired(plat::Timer*) { return false; }
void SetupDlg::select(Page*) {}
void SetupDlg::deletePackages() {}

} // namespace qnSetup
