// Entry point of ravazidedoraror.
#include "libs/qnSetup/Version.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TestFeatures.h"

#include <cstdio>

int main(int argc, char** argv) {
  try {
    plat::DString banner;
    banner.format("ravazidedoraror %s", qnSetup::versionString);
    plat::setUsageBanner(banner.get());
    loc::Localize::instance().init({});

    char** args = argc > 1 ? argv + 1 : argv + argc;
    plat::Configuration::global()->processArgs(args, &plat::usageExit);

    printf("%s\n%s\n", banner.get(), qnSetup::versionNumberString);
    return 0;
  } catch (plat::Exception& e) {
    char buf[256];
    fprintf(stderr, "%s\n", plat::formatException(buf, e));
    return 1;
  }
}
