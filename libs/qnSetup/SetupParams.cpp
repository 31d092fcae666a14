/*
 * Defines the log sources and parameters as file-local statics, hands them out by reference,
 * computes the default addresses and holds the one cloud context. The callback that staticSetUp
 * registers ties these together: a change of "_UriBase" can run setDefaultUris, which rewrites the
 * package addresses and empties the context holder, and the next cloudContext call fills it again.
 * The statics are constructed from top to bottom, so each alias and the callback's set-up must
 * stay below the objects they point at.
 */
#include "libs/qnSetup/SetupParams.h"

#include "libs/hosted/HostedContext.h"
#include "libs/qnSetup/QnSetupTestSeam.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/libs/product/Product.h"

#include <cstring>
#include <string>

namespace qnSetup {

namespace {

// Serves twice: as the default of "_UriBase", and as the base setDefaultUris takes without asking
// that parameter when test features are off.
const char kDefaultUriBase[] = "https://www.zezuvuz.com/download/file/";

// Built in the order of the units: each unit's log source, then its
// parameters.

// entry
plat::LogSrc setupAppLog("SetupApp");
plat::StringParameter uriBaseParam("_UriBase", "URI base", kDefaultUriBase);
// channel
plat::LogSrc setupCommsLog("SetupComms");
// wizard
plat::LogSrc setupDlgLog("SetupDlg");
plat::BoolParameter forceSignInParam("_ForceSignInAvailable", "", false);
// signing-in
plat::LogSrc signingInLog("SigningInPage");
plat::StringParameter signInUriParam("_SignInUri", "", "");
plat::IntParameter signInTimeoutParam("_SignInTimeoutSecs", "", 600, false, nullptr, 0,
                                      2147483647);
// helper
plat::LogSrc adminHelperLog("AdminHelper");
// helper client
plat::LogSrc adminHelperClientLog("AdminHelperClient");
io::LogSrcViaIpc adminLog("Admin");
plat::StringParameter adminArgsParam("_AdminArgs", "", "");
// download page
plat::LogSrc downloadPageLog("DownloadPage");
// packages
plat::LogSrc pkgLog("Pkg");
plat::BoolParameter noInstallParam("_NoInstall", "", false);
// server package
plat::LogSrc pkgSvrLog("PkgSvr");
plat::StringParameter svrUriParam("_SvrUri", "", "");
plat::ParameterAlias svrUriAlias("SvrUri", &svrUriParam);
// viewer package
plat::LogSrc pkgVwrLog("PkgVwr");
plat::StringParameter vwrUriParam("_VwrUri", "", "");
plat::ParameterAlias vwrUriAlias("VwrUri", &vwrUriParam);

UriParamDefaultSetter uriParamDefaultSetter;

// Defined after uriBaseParam and uriParamDefaultSetter, so both exist when the constructor links
// them. Destruction runs in reverse, so the callback is removed while both are still alive.
struct StaticSetUp {
  StaticSetUp() {
    initMessageCatalogue();
    uriBaseParam.addCallback(&uriParamDefaultSetter);
  }
  ~StaticSetUp() { uriBaseParam.removeCallback(&uriParamDefaultSetter); }
} staticSetUp;

std::string& machineOverride() {
  static std::string m;
  return m;
}
// Kept apart from the string so that an empty override still counts: it selects "ARM" instead of
// asking the system.
bool machineOverridden = false;

} // namespace

namespace logs {
// The accessors return references to this file's statics. Static initialisers of other files must
// not use them, as the order of construction between files is not fixed.
plat::LogSrc& setupApp() { return setupAppLog; }
plat::LogSrc& setupComms() { return setupCommsLog; }
plat::LogSrc& setupDlg() { return setupDlgLog; }
plat::LogSrc& signingInPage() { return signingInLog; }
plat::LogSrc& adminHelper() { return adminHelperLog; }
plat::LogSrc& adminHelperClient() { return adminHelperClientLog; }
io::LogSrcViaIpc& admin() { return adminLog; }
plat::LogSrc& downloadPage() { return downloadPageLog; }
plat::LogSrc& pkg() { return pkgLog; }
plat::LogSrc& pkgSvr() { return pkgSvrLog; }
plat::LogSrc& pkgVwr() { return pkgVwrLog; }
} // namespace logs

namespace params {
plat::StringParameter& uriBase() { return uriBaseParam; }
plat::BoolParameter& forceSignInAvailable() { return forceSignInParam; }
plat::StringParameter& signInUri() { return signInUriParam; }
plat::IntParameter& signInTimeoutSecs() { return signInTimeoutParam; }
plat::StringParameter& adminArgs() { return adminArgsParam; }
plat::BoolParameter& noInstall() { return noInstallParam; }
plat::StringParameter& svrUri() { return svrUriParam; }
plat::StringParameter& vwrUri() { return vwrUriParam; }
} // namespace params

void initMessageCatalogue() {
  // A function-local static runs its initialiser on the first call only, and works even when that
  // call comes from another static's constructor, as it does from staticSetUp.
  static const bool registered = loc::registerMessages("qnSetup");
  (void)registered;
}

void setDefaultUris() {
  // Read once, so that the priority and the choice of base follow the same answer.
  bool testFeatures = plat::testFeaturesEnabled();
  int priority = testFeatures ? plat::PriorityDefault : plat::PriorityPolicy;

  char machine[32] = "";
  if (machineOverridden) {
    snprintf(machine, sizeof(machine), "%s", machineOverride().c_str());
  } else {
    os::getMachine(machine);
  }
  const char* type = strcmp(machine, "aarch64") == 0 ? "ARM64" : "ARM";

  // Pinned: without test features neither a settings file nor the command
  // line moves the addresses, "_UriBase" included.
  plat::String base = testFeatures ? uriBaseParam.getValue() : plat::String(kDefaultUriBase);
  // The base is joined without a separator, so it has to end in a slash: "B/" on "aarch64" gives
  // "B/viewer.files/ZIZ-Viewer-Latest-Linux-ARM64.deb", while "B" would give "Bviewer.files/...".
  plat::DString vwr("%sviewer.files/ZIZ-Viewer-Latest-Linux-%s.deb", base.get(), type);
  plat::DString svr("%squz.files/ZIZ-Server-Latest-Linux-%s.deb", base.get(), type);
  vwrUriParam.setParam(vwr.get(), priority);
  svrUriParam.setParam(svr.get(), priority);
  signInUriParam.setParam("", priority);

  // The cloud context is made when first asked for (nothing on the first
  // page needs it); one made before is let go, so that the next use
  // starts afresh.
  heldCloudContext() = nullptr;
}

// Cannot trigger itself: setDefaultUris reads "_UriBase" but never sets it. Without test features
// a change leaves the addresses and the held context alone.
void UriParamDefaultSetter::parameterChanged(plat::ConfigParameter*, int) {
  if (plat::testFeaturesEnabled()) setDefaultUris();
}

// Returns the holder itself, not a copy: a caller that keeps the reference sees it go empty when
// setDefaultUris runs. The check and the filling take no lock, so calls must not overlap.
plat::SharedRef<hosted::HostedContext>& cloudContext() {
  plat::SharedRef<hosted::HostedContext>& holder = heldCloudContext();
  if (!holder) {
    std::unique_ptr<hosted::HostedContext> context =
      zedizazedevevavuru::createHostedContext(setupAppLog, nullptr);
    // release() hands the sole ownership to the shared reference; without it the unique_ptr would
    // delete the context at the end of this block.
    holder = plat::SharedRef<hosted::HostedContext>(context.release());
  }
  return holder;
}

plat::SharedRef<hosted::HostedContext>& heldCloudContext() {
  static plat::SharedRef<hosted::HostedContext> holder;
  return holder;
}

void initDataDir() {
  plat::String dir = product::getUserDropInDir();
  os::AppInfo::setDataDir(dir.get());
  setupAppLog.debug("Data directory %s", dir.get());
}

namespace testseam {
// Null goes back to the system's machine type. The addresses are not recomputed here; the change
// shows at the next setDefaultUris.
void setMachine(const char* machine) {
  machineOverridden = machine != nullptr;
  machineOverride() = machine ? machine : "";
}
} // namespace testseam

} // namespace qnSetup
