#include "libs/qnSetup/ErrorPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Path.h"

namespace qnSetup {

struct ErrorPage::Elements {};

ErrorPage::ErrorPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "error") {}
ErrorPage::~ErrorPage() = default;
void ErrorPage::setError(const char*, const char*) {}
void ErrorPage::notify(mui::MuElement*, uint32_t) {}

plat::String ErrorPage::installerDir() {
  plat::String tmp = os::getUserTmpDir();
  return plat::pathJoin(tmp.get(), "installer");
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
  plat::String dir = plat::pathJoin(base.get(), runName.get());
  plat::mkDirRecursive(dir.get(), true);
  return dir;
}

} // namespace qnSetup
