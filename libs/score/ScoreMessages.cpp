/*
 * Registers the catalogue from which Mode takes its labels.
 */
#include "libs/score/ScoreMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace score {

void initMessageCatalogue() {
  loc::registerMessages("score");
}

} // namespace score
