/*
 * Hands the name "smisc" to the translation registry, under which its texts are registered.
 */
#include "libs/smisc/SmiscMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace smisc {

void initMessageCatalogue() {
  loc::registerMessages("smisc");
}

} // namespace smisc
