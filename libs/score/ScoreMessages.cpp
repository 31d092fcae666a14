#include "libs/score/ScoreMessages.h"

#include "zudadu/base/loc/Localize.h"

#include <atomic>

namespace score {

void initMessageCatalogue() {
  static std::atomic<int> count{0};
  if (count++ == 0) loc::registerMessages("score");
}

} // namespace score
