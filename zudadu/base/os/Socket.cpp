/*
 * Creates and configures sockets, handing the caller an open descriptor it then owns. bindSocket
 * and connectSocket close theirs again when a required step fails and throw with that step's
 * errno, while refused options such as DSCP are only logged. The DSCP value is one process-wide
 * number read when a socket is marked, so setDscp must run first; sockets marked earlier keep
 * their old value. Datagram sockets are marked at bind or connect, accepted connections in
 * acceptConnection, and streams from connectSocket are left for the caller to mark.
 */
#include "zudadu/base/os/Socket.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {
plat::LogSrc& sockLog() {
  // Never deleted, so that code running during exit can still log.
  static plat::LogSrc* src = new plat::LogSrc("SocketUtil");
  return *src;
}

int dscpValue = 0;

[[noreturn]] void failClosing(int fd, const char* what) {
  // Saved first because close may overwrite errno.
  int e = errno;
  close(fd);
  throw plat::SystemException(what, e);
}
} // namespace

void setDscp(int value) { dscpValue = value; }

void applyDscp(int fd) {
  if (dscpValue <= 0) return;
  // DSCP fills the upper six bits of the byte, above the two ECN bits, hence the factor 4: 46
  // becomes 184. Families other than IPv4 and IPv6 skip both branches and log nothing.
  int v = dscpValue * 4;
  int fam = getSocketFamily(fd);
  int r = 0;
  if (fam == AF_INET)
    r = setsockopt(fd, IPPROTO_IP, IP_TOS, &v, sizeof v);
  else if (fam == AF_INET6)
    r = setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &v, sizeof v);
  if (r != 0) sockLog().error("setsockopt(DSCP, %d): %s", dscpValue, strerror(errno));
}

int bindSocket(const struct sockaddr* addr, socklen_t len, int type, bool reusePort) {
  int fd = makeSocket(addr->sa_family, type, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  int one = 1;
  if (type == SOCK_STREAM && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    failClosing(fd, "setsockopt");
  if (reusePort && setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
    failClosing(fd, "setsockopt");
  // Keeps an IPv6 wildcard socket off IPv4, so a separate IPv4 socket can hold the same port; a
  // refusal is logged and the bind goes on.
  if (addr->sa_family == AF_INET6 &&
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0)
    sockLog().error("setsockopt(IPV6_V6ONLY): %s", strerror(errno));
  if (bind(fd, addr, len) != 0) failClosing(fd, "bind");
  if (type == SOCK_DGRAM) applyDscp(fd);
  return fd;
}

int openSocket(int domain, int type, bool blocking) {
  int fd = makeSocket(domain, type, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  if (!blocking) {
    try {
      setBlocking(fd, false);
    } catch (...) {
      close(fd);
      throw;
    }
  }
  return fd;
}

int connectSocket(const struct sockaddr* addr, socklen_t len, int type, bool blocking) {
  int fd = openSocket(addr->sa_family, type, blocking);
  if (type != SOCK_STREAM) applyDscp(fd);
  int r = connectRestarting(fd, addr, len);
  // A non-blocking connect still under way counts as success here; the caller waits for
  // writability and reads SO_ERROR to learn the outcome.
  if (r != 0 && errno != EINPROGRESS) failClosing(fd, "connect");
  return fd;
}

int connectRestarting(int fd, const struct sockaddr* addr, socklen_t len) {
  if (connect(fd, addr, len) == 0) return 0;
  if (errno != EINTR) return -1;
  for (;;) {
    struct pollfd pf = {fd, POLLOUT, 0};
    int n = poll(&pf, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    break;
  }
  // Writable means finished, not connected: SO_ERROR holds the result, and it is put into errno so
  // callers see an ordinary connect failure.
  int err = 0;
  socklen_t errLen = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return -1;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

int acceptConnection(int listenFd) {
  capFdLimitOnce();
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // Kernels lacking accept4 get plain accept, with close-on-exec set in a second step.
    if (fd < 0 && errno == ENOSYS) {
      fd = accept(listenFd, nullptr, nullptr);
      if (fd >= 0 && !setInheritableNoThrow(fd, false, true))
        throw plat::SystemException("setInheritable", errno);
    }
    if (fd >= 0) {
      applyDscp(fd);
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK || errno == EPERM)
      return -1;
    throw plat::SystemException("accept", errno);
  }
}

int setSocketBufferSize(int fd, int bytes, int option) {
  const char* name = option == SO_RCVBUF ? "SO_RCVBUF" : "SO_SNDBUF";
  int cur = 0;
  socklen_t l = sizeof cur;
  if (getsockopt(fd, SOL_SOCKET, option, &cur, &l) != 0)
    throw plat::SystemExceptionFmt("getsockopt(%s)", errno, name);
  if (bytes <= 0 || cur >= bytes) return cur;
  int req = bytes;
  // Each refusal for lack of memory cuts the request by a fifth, until the next step would not
  // exceed the current size. With 212992 in force and 400000 asked, it tries 400000, 320000 and
  // 256000, then throws, since 204800 would shrink the buffer.
  while (setsockopt(fd, SOL_SOCKET, option, &req, sizeof req) != 0) {
    if ((errno != ENOBUFS && errno != ENOMEM) || req / 5 * 4 <= cur)
      throw plat::SystemExceptionFmt("setsockopt(%s)", errno, name);
    req = req / 5 * 4;
  }
  l = sizeof cur;
  if (getsockopt(fd, SOL_SOCKET, option, &cur, &l) != 0)
    throw plat::SystemExceptionFmt("getsockopt(%s)", errno, name);
  return cur;
}

int setSocketBufferSizeLogged(int fd, int bytes, int option) {
  int r = setSocketBufferSize(fd, bytes, option);
  sockLog().info(option == SO_RCVBUF ? "Using receive buffer size of %d KiB"
                                     : "Using send buffer size of %d KiB",
                 r / 1024);
  return r;
}

// The result tells the family, not success: a failure is logged and still returns true for IPv6,
// false otherwise.
bool setPathMtuDiscovery(int fd, int family, bool enable) {
  if (family == AF_INET6) {
    int mode = enable ? IPV6_PMTUDISC_PROBE : IPV6_PMTUDISC_DONT;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &mode, sizeof mode) == 0) return true;
    if (enable) {
      mode = IPV6_PMTUDISC_DO;
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &mode, sizeof mode) == 0) return true;
    }
    sockLog().error("setsockopt(IPV6_MTU_DISCOVER,%s): %s",
                    enable ? "IPV6_PMTUDISC_DO" : "IPV6_PMTUDISC_DONT", strerror(errno));
    return true;
  }
  int mode = enable ? IP_PMTUDISC_PROBE : IP_PMTUDISC_DONT;
  if (setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) == 0) return false;
  if (enable) {
    mode = IP_PMTUDISC_DO;
    if (setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) == 0) return false;
  }
  sockLog().error("setsockopt(IP_MTU_DISCOVER,%s): %s",
                  enable ? "IP_PMTUDISC_DO" : "IP_PMTUDISC_DONT", strerror(errno));
  return false;
}

bool isSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int getSocketType(int fd) {
  int t = 0;
  socklen_t l = sizeof t;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &t, &l) == 0 ? t : -1;
}

int getSocketFamily(int fd) {
  struct sockaddr_storage ss;
  socklen_t l = sizeof ss;
  memset(&ss, 0, sizeof ss);
  if (getsockname(fd, (struct sockaddr*)&ss, &l) != 0) return -1;
  if (l == 0) return AF_UNIX;
  return ss.ss_family;
}

} // namespace os
