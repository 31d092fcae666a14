#include "zudadu/libs/fb/FbMessages.h"

#include "zudadu/base/loc/Localize.h"

#include <atomic>

namespace fb {

void initMessageCatalogue() {
  static std::atomic<int> count{0};
  if (count++ == 0) loc::registerMessages("fb");
}

} // namespace fb
