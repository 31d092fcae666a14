#pragma once
// Socket set-up: close-on-exec sockets below the select() ceiling, bind,
// connect and accept, DSCP marking, buffer sizes and path-MTU discovery.
// Failures throw plat::SystemException with the call's name; the logging
// forms write on the source "SocketUtil".

#include <sys/socket.h>

namespace os {

// A bound socket of the address's family; stream sockets get SO_REUSEADDR,
// SO_REUSEPORT when asked, IPv6 sockets IPV6_V6ONLY; datagram sockets the
// DSCP marking.
int bindSocket(const struct sockaddr* addr, socklen_t len, int type, bool reusePort);
// A close-on-exec socket, non-blocking unless blocking ("socket",
// "setBlocking"; nothing is left open on failure).
int openSocket(int domain, int type, bool blocking);
// A socket connecting to addr: non-blocking unless blocking; EINPROGRESS
// is accepted ("socket", "connect").
int connectSocket(const struct sockaddr* addr, socklen_t len, int type, bool blocking);
// connect() that survives signals: an interrupted blocking connect goes on
// in the background, so it is waited for and its SO_ERROR taken instead of
// calling connect() again (which would fail with EALREADY). 0, or -1 with
// errno set.
int connectRestarting(int fd, const struct sockaddr* addr, socklen_t len);
// A close-on-exec accepted descriptor, or -1 for ECONNABORTED, EAGAIN and
// EPERM ("accept").
int acceptConnection(int listenFd);

// DSCP value for later sockets (0: none).
void setDscp(int value);
// Marks fd with the DSCP value (IP_TOS or IPV6_TCLASS, value * 4).
void applyDscp(int fd);

// Grows SO_RCVBUF or SO_SNDBUF to at least bytes where the system allows,
// retrying with 4/5 of the request after ENOBUFS/ENOMEM; the size in force.
int setSocketBufferSize(int fd, int bytes, int option);
// The same, logging "Using receive/send buffer size of %d KiB".
int setSocketBufferSizeLogged(int fd, int bytes, int option);
// Path-MTU discovery on (probe, else do) or off; failures are logged. True
// for IPv6.
bool setPathMtuDiscovery(int fd, int family, bool enable);

bool isSocket(int fd);
// SO_TYPE, -1 on error.
int getSocketType(int fd);
// The bound family (AF_UNIX for an empty address), -1 on error.
int getSocketFamily(int fd);

} // namespace os
