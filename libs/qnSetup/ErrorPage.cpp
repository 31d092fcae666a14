#include "libs/qnSetup/ErrorPage.h"

#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Hex.h"

namespace qnSetup {

namespace {

plat::DString joined(const char* dir, const char* name) {
  plat::DString out(dir);
  if (out.empty() || out.get()[out.length() - 1] != '/') out.append("/");
  out.append(name);
  return out;
}

} // namespace

plat::String ErrorPage::installerDir() {
  plat::String tmp = os::getUserTmpDir();
  return plat::String(joined(tmp.get(), "installer").get());
}

plat::String ErrorPage::downloadDir() {
  static plat::String runName;
  if (!runName.get()) {
    unsigned char bytes[8];
    crypto::RandomStream random;
    random.readBytes(bytes, sizeof bytes);
    runName = plat::binToHex(sizeof bytes, bytes);
  }
  plat::String base = installerDir();
  plat::String dir(joined(base.get(), runName.get()).get());
  plat::mkDirRecursive(dir.get(), true);
  return dir;
}

} // namespace qnSetup
