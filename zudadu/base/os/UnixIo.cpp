/*
 * Opens unix-domain stream and datagram connections as io::FdIo objects and finds out who is at
 * the other end. The constructor takes an accepted descriptor or connects through connectSocket,
 * so the base class starts with a usable one either way. Peer identity comes from the kernel
 * through getPeerCred: the free functions report failure as false with errno set, and the class
 * methods turn that into exceptions.
 */
#include "zudadu/base/os/UnixIo.h"

#include "zudadu/base/io/PercentCoding.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace os {

bool makeUnixAddress(const char* path, struct sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  size_t len = strlen(path);
  // The last byte stays zero from the memset as the terminator: with a 108-byte sun_path, 107
  // bytes fit and 108 do not.
  if (len >= sizeof(addr->sun_path)) return false;
  memcpy(addr->sun_path, path, len);
  return true;
}

static bool getPeerCred(int fd, struct ucred* cred) {
  socklen_t len = sizeof(*cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) < 0) return false;
  if (len != sizeof(*cred)) {
    // The call itself succeeded and set no errno, but callers build their exceptions from it.
    errno = EINVAL;
    return false;
  }
  return true;
}

bool getPeerUid(int fd, uid_t* uid) {
  struct ucred cred;
  if (!getPeerCred(fd, &cred)) return false;
  *uid = cred.uid;
  return true;
}

bool getPeerPid(int fd, pid_t* pid) {
  struct ucred cred;
  if (!getPeerCred(fd, &cred)) return false;
  *pid = cred.pid;
  return true;
}

int UnixIo::connectSocket(const char* path, bool datagram, bool nonBlocking) {
  struct sockaddr_un addr;
  if (!makeUnixAddress(path, &addr))
    throw plat::SystemExceptionFmt("UnixIo(%s)", ENAMETOOLONG, path);
  int fd = os::openSocket(AF_UNIX, datagram ? SOCK_DGRAM : SOCK_STREAM, !nonBlocking);
  int r = os::connectRestarting(fd, (struct sockaddr*)&addr, sizeof(addr));
  if (r < 0) {
    // close() may overwrite errno, so the reason for the failed connect is kept first.
    int err = errno;
    close(fd);
    throw plat::SystemException("connect", err);
  }
  return fd;
}

bool UnixIo::isBound(const char* path, bool datagram) {
  struct sockaddr_un addr;
  if (!makeUnixAddress(path, &addr))
    throw plat::SystemExceptionFmt("UnixIo(%s)", ENAMETOOLONG, path);
  // A stream connect must not wait on a listener whose queue is full.
  int fd = os::openSocket(AF_UNIX, datagram ? SOCK_DGRAM : SOCK_STREAM, datagram);
  int r = os::connectRestarting(fd, (struct sockaddr*)&addr, sizeof(addr));
  int err = errno;
  close(fd);
  if (r == 0) return true;
  if (err == ECONNREFUSED || err == ENOENT || err == EDESTADDRREQ) return false;
  // A non-blocking unix stream connect gives EAGAIN when the listen queue is full, which takes a
  // listener to happen.
  if (err == EAGAIN && !datagram) return true;
  throw plat::SystemException("connect", err);
}

// Runs while the base class is being initialised, so a failed connect throws before any UnixIo
// exists. A null path becomes "" because makeUnixAddress calls strlen on it.
static int connectOrTake(const char* path, int fd, bool datagram) {
  if (fd >= 0) return fd;
  return UnixIo::connectSocket(path ? path : "", datagram, false);
}

UnixIo::UnixIo(const char* path, int fd_, bool datagram)
  : io::FdIo(connectOrTake(path, fd_, datagram), true) {
  addFlag(io::secureTransportFlag);
  plat::DString name;
  // Tests the parameter fd_, as the member fd is valid on both sides by now. A descriptor accepted
  // on /tmp/a from uid 1000 is named "<unix-server-/tmp/a-uid-1000>".
  name.format("<unix-%s-%s", fd_ >= 0 ? "server" : "client", path && *path ? path : "anon");
  uid_t uid;
  if (getPeerUid(fd, &uid)) name.format("-uid-%u", (unsigned)uid);
  name.append(">");
  dispName = plat::String(name.c_str());
}

UnixIo::~UnixIo() = default;

uid_t UnixIo::getPeerEuid() {
  uid_t uid;
  if (!getPeerUid(fd, &uid)) throw plat::SystemException("getPeerEuid", errno);
  return uid;
}

uid_t UnixIo::namedPipeCredCheck(io::Io* io, uid_t expected) {
  io::FdIo* fio = dynamic_cast<io::FdIo*>(io);
  // The cast also gives null for a null io, which therefore ends as ENOTSOCK too.
  if (!fio) throw plat::SystemException("getPeerEuid", ENOTSOCK);
  uid_t uid;
  if (!getPeerUid(fio->getFd(), &uid)) throw plat::SystemException("getPeerEuid", errno);
  if (uid != expected) throw plat::Exception("namedPipeCredCheck: uid mismatch");
  return uid;
}

plat::String UnixIo::peerEndpoint() {
  if (peerEndpointDone) return peerEndpointText;
  // Set before the look-up so that a failure is remembered as well: later calls return the empty
  // text without asking again.
  peerEndpointDone = true;
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  socklen_t len = sizeof(addr);
  if (getpeername(fd, (struct sockaddr*)&addr, &len) < 0) return peerEndpointText;
  // len also counts the address family, so an unnamed peer leaves 0 here. Abstract names begin
  // with a NUL byte and fail the '/' test below.
  int pathLen = (int)len - (int)offsetof(struct sockaddr_un, sun_path);
  if (pathLen < 2 || addr.sun_path[0] != '/') return peerEndpointText;
  // getpeername may report more than the buffer holds; the clamp keeps strnlen inside sun_path.
  if (pathLen >= (int)sizeof(addr.sun_path)) pathLen = (int)sizeof(addr.sun_path) - 1;
  std::string path(addr.sun_path, strnlen(addr.sun_path, (size_t)pathLen));
  if (path.size() < 2) return peerEndpointText;
  plat::DString out;
  out.append("[unix:");
  size_t start = 0;
  for (;;) {
    // Components are encoded one at a time so that the slashes between them stay literal. "/run/s"
    // splits into "", "run" and "s"; the empty first one produces the leading slash.
    size_t slash = path.find('/', start);
    std::string comp = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    plat::String enc = io::percentEncodeEndpoint(comp.c_str());
    out.append(enc.c_str());
    if (slash == std::string::npos) break;
    out.append("/");
    start = slash + 1;
  }
  out.append("]");
  peerEndpointText = plat::String(out.c_str());
  return peerEndpointText;
}

} // namespace os
