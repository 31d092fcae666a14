/*
 * Registers the "svr" messages; other files call it during static initialisation.
 */
#include "zudadu/libs/svr/SvrMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace svr {

void initMessageCatalogue() {
  loc::registerMessages("svr");
}

} // namespace svr
