/*
 * Hands the "fb" catalogue to the translation registry under its name.
 */
#include "zudadu/libs/fb/FbMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace fb {

void initMessageCatalogue() {
  loc::registerMessages("fb");
}

} // namespace fb
