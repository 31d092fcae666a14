#include "zudadu/libs/svr/SvrMessages.h"

#include "zudadu/base/loc/Localize.h"

#include <atomic>

namespace svr {

void initMessageCatalogue() {
  static std::atomic<int> count{0};
  if (count++ == 0) loc::registerMessages("svr");
}

} // namespace svr
