#pragma once
// os::UnixIo: a unix-domain socket connection (either side), which knows
// the user id of its peer. Also the socket-address helpers shared with
// os::NamedPipeListener.
//
// Lives in os, the module its namespace names: it builds on io's descriptor
// classes and os's socket and path set-up, so it sits above both.

#include "zudadu/base/io/FdIo.h"

#include <sys/types.h>

struct sockaddr_un;

namespace os {

class UnixIo : public io::FdIo {
public:
  // fd < 0: connects to path (client); else takes the accepted descriptor
  // (server). The descriptor is owned; the flag "secureTransport" is added.
  // The display name is "<unix-server-PATH-uid-N>" / "<unix-client-...>",
  // "anon" without a path and without "-uid-N" when the peer's credentials
  // cannot be read.
  UnixIo(const char* path, int fd = -1, bool datagram = false);

  // "[unix:/percent/encoded/path]" of the peer's address; empty when it has
  // none (or the call fails).
  plat::String peerEndpoint() override;

  // The peer's effective uid; plat::SystemException "getPeerEuid".
  uid_t getPeerEuid();

  // The peer uid of io (which must be a local socket); a different uid than
  // expected throws plat::Exception "namedPipeCredCheck: uid mismatch".
  static uid_t namedPipeCredCheck(io::Io* io, uid_t expected);

  // A connected unix socket (close-on-exec). A path longer than 107 bytes
  // throws plat::SystemException "UnixIo" with ENAMETOOLONG; failures
  // "socket" / "connect".
  static int connectSocket(const char* path, bool datagram, bool nonBlocking);
  // Whether a process serves path: a connection succeeds (or the queue of a
  // stream listener is full). Refused, missing or unaddressable means no;
  // other failures throw.
  static bool isBound(const char* path, bool datagram);

protected:
  ~UnixIo() override;

private:
  plat::String peerEndpointText;
  bool peerEndpointDone = false;
};

// The peer's effective uid from SO_PEERCRED; false (errno set) on failure.
bool getPeerUid(int fd, uid_t* uid);
// The peer's process id from SO_PEERCRED: on the connecting side, the
// process that made the listening socket listen. False (errno set) on
// failure.
bool getPeerPid(int fd, pid_t* pid);

// Fills addr with path; false when the path does not fit (108 bytes or
// more).
bool makeUnixAddress(const char* path, struct sockaddr_un* addr);

} // namespace os
