/*
 * Chooses the connection class for a raw descriptor from its socket type first and its address
 * family second, so the family is queried only for stream sockets.
 */
#include "zudadu/base/os/WrapDescriptor.h"

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/os/UnixIo.h"

#include <sys/socket.h>

namespace os {

io::Io* wrapDescriptor(int fd) {
  setInheritable(fd, false);
  if (isSocket(fd) && getSocketType(fd) == SOCK_STREAM) {
    int family = getSocketFamily(fd);
    if (family == AF_INET || family == AF_INET6) return new io::TcpIo(fd, true);
    if (family == AF_UNIX) return new UnixIo(nullptr, fd);
  }
  return new io::FdIo(fd, true);
}

} // namespace os
