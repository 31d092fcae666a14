/*
 * Closes a handler's descriptor on destruction, if it owns one.
 */
#include "zudadu/base/io/FdHandler.h"

#include <unistd.h>

namespace io {

FdHandler::~FdHandler() {
  if (ownsFd && fd >= 0) close(fd);
}

} // namespace io
