// Entry point of ravazidedoraror.
#include "libs/qnSetup/Version.h"
#include "zudadu/base/plat/Exception.h"

#include <cstdio>

int main(int, char**) {
  try {
    printf("ravazidedoraror %s\n%s\n", qnSetup::versionString, qnSetup::versionNumberString);
    return 0;
  } catch (plat::Exception& e) {
    char buf[256];
    fprintf(stderr, "%s\n", plat::formatException(buf, e));
    return 1;
  }
}
