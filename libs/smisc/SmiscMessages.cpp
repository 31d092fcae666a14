#include "libs/smisc/SmiscMessages.h"

#include "zudadu/base/loc/Localize.h"

#include <atomic>

namespace smisc {

void initMessageCatalogue() {
  static std::atomic<int> count{0};
  if (count++ == 0) loc::registerMessages("smisc");
}

} // namespace smisc
