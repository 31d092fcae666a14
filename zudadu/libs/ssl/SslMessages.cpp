/*
 * Registers the "ssl" message catalogue at the first call only.
 */
#include "zudadu/libs/ssl/SslMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace ssl {

void registerSslMessages() {
  static const bool registered = loc::registerMessages("ssl");
  (void)registered;
}

} // namespace ssl
