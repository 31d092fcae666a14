#pragma once
// The setup program's start-up state: the log sources and configuration
// parameters of its units (made by static initialisers, in the order
// below), the message catalogue, the default package and sign-in
// addresses and the process-wide cloud context.
//
//   unit             log source                     parameters
//   entry            "SetupApp"                     "_UriBase" (help "URI base")
//   channel          "SetupComms"
//   wizard           "SetupDlg"                     ("_CertsPem" lives in ssl),
//                                                   "_ForceSignInAvailable"
//   signing-in       "SigningInPage"                "_SignInUri", "_SignInTimeoutSecs"
//   helper           "AdminHelper"
//   helper client    "AdminHelperClient", "Admin"   "_AdminArgs"
//   download page    "DownloadPage"
//   packages         "Pkg"                          "_NoInstall"
//   server package   "PkgSvr"                       "_SvrUri" (alias "SvrUri")
//   viewer package   "PkgVwr"                       "_VwrUri" (alias "VwrUri")
//
// "Admin" re-logs the lines the elevated helper sends over its channel.

#include "libs/hosted/HostedContext.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/SharedRef.h"

namespace plat {
class LogSrc;
class BoolParameter;
class IntParameter;
class StringParameter;
} // namespace plat
namespace io {
class LogSrcViaIpc;
}

namespace qnSetup {

namespace logs {
plat::LogSrc& setupApp();
plat::LogSrc& setupComms();
plat::LogSrc& setupDlg();
plat::LogSrc& signingInPage();
plat::LogSrc& adminHelper();
plat::LogSrc& adminHelperClient();
io::LogSrcViaIpc& admin();
plat::LogSrc& downloadPage();
plat::LogSrc& pkg();
plat::LogSrc& pkgSvr();
plat::LogSrc& pkgVwr();
} // namespace logs

namespace params {
plat::StringParameter& uriBase();
plat::BoolParameter& forceSignInAvailable();
plat::StringParameter& signInUri();
plat::IntParameter& signInTimeoutSecs();
plat::StringParameter& adminArgs();
plat::BoolParameter& noInstall();
plat::StringParameter& svrUri();
plat::StringParameter& vwrUri();
} // namespace params

// Registers the setup catalogue (resources/catalogues/qnSetup.msgs) once;
// later calls change nothing.
void initMessageCatalogue();

// The default addresses: "_SvrUri" and "_VwrUri" from "_UriBase" and the
// machine type ("ARM64" on "aarch64", else "ARM"), "_SignInUri" empty, all
// at priority 30 (so files and the command line cannot change them) unless
// test features are on, then at priority 0. Then the cloud context held is
// let go: the next use of cloudContext makes a new one from the cloud
// configuration.
void setDefaultUris();

// Re-runs setDefaultUris when "_UriBase" changes while test features are
// on; registered on "_UriBase" at start-up.
class UriParamDefaultSetter : public plat::ParameterChangedCallback {
public:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
};

// The process-wide cloud context of the wizard, made from the cloud
// configuration on first use (which also sets hosted::portalUri) and kept
// until setDefaultUris lets it go or the process ends. Throws what making
// it throws; nothing is held then.
plat::SharedRef<hosted::HostedContext>& cloudContext();
// The holder itself, empty while no context is made.
plat::SharedRef<hosted::HostedContext>& heldCloudContext();

// Points the program's data directory at the user drop-in directory
// ("$HOME/.ziz/config.d"), where zududi::configPath finds the settings
// files of the installed programs. Call after product initialisation.
void initDataDir();

} // namespace qnSetup
