// Entry point of ravazidedoraror.
#include "libs/qnSetup/AdminHelper.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/Version.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/libs/product/Product.h"

#include <cstdio>
#include <cstring>

namespace {

const char kProgramName[] = "ravazidedoraror";
const char kDisplayNameKey[] = "qnSetup_setupapp_name_r";
const char kLogSpec[] = "*:file:100";

} // namespace

int main(int argc, char** argv) {
  try {
    product::setVersion(qnSetup::versionString);
    if (argc > 1 && strcmp(argv[1], "-helper") == 0) return qnSetup::adminHelperMain(argc, argv);
    plat::DString banner;
    banner.format("%s %s", kProgramName, qnSetup::versionString);
    plat::setUsageBanner(banner.get());

    product::init(argc > 0 ? argv[0] : kProgramName, kProgramName, kDisplayNameKey, kLogSpec,
                  false, true);
    qnSetup::initDataDir();
    qnSetup::setDefaultUris();

    char** args = argc > 1 ? argv + 1 : argv + argc;
    plat::Configuration::global()->processArgs(args, &plat::usageExit);

    plat::setLogToFile(true);
    plat::Configuration::global()->logValues();
    plat::logStartupDone();

    printf("%s\n%s\n", banner.get(), qnSetup::versionNumberString);
    return 0;
  } catch (plat::Exception& e) {
    char buf[256];
    plat::formatException(buf, e);
    qnSetup::logs::setupApp().error("%s", buf);
    plat::logStartupDone();
    fprintf(stderr, "%s\n", buf);
    return 1;
  }
}
