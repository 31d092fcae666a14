#pragma once
// io::TcpIo: a TCP connection. No Nagle delay; a connection whose both ends
// are loopback (exactly 127.0.0.1 or ::1) carries the "secureTransport"
// flag.

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/IpInfo.h"

#include <memory>

namespace io {

class TcpIo : public FdIo {
public:
  // connecting: a non-blocking connect is under way (its connector finishes
  // the set-up when it completes). The descriptor is made non-blocking.
  TcpIo(int fd, bool ownFd, bool connecting = false, int inTimeoutMs = -1,
        int outTimeoutMs = -1);

  // "<host>::<port> (TCP)" with the host name (or the peer's numeric
  // address); "<fd%d>" when the peer cannot be had.
  plat::String displayName() override;
  // The host name and peer port as "host::port", without a host name the
  // peer address's endpoint text. Empty on failure.
  plat::String peerEndpoint() override;
  plat::String resolvedPeerEndpoint() override;
  plat::String peerAddress() override;
  plat::String myEndpoint() override;

  // The name the connection was made to (may be null).
  void setHostName(const char* name) { hostName = plat::String(name); }
  const char* getHostName() const { return hostName.get(); }

  // Made on first use; plat::SystemException when the socket has none.
  const IpInfo& localAddress();
  const IpInfo& peerAddressInfo();
  // Whether both ends are loopback addresses.
  bool bothLoopback();
  // Adds "secureTransport" when both ends are loopback.
  void markSecureIfLoopback();

  // TCP_NODELAY set to !delay; false (logged) on failure.
  static bool setNoDelay(int fd, bool delay);

protected:
  ~TcpIo() override;

  std::unique_ptr<IpInfo> local;
  std::unique_ptr<IpInfo> peer;
  plat::String hostName;
  plat::String peerEndpointText;
  plat::String tcpDisplayName;
};

// The user-facing text of a TCP failure's error number, or null when there
// is none: EPIPE/ECONNRESET, ENETUNREACH/EHOSTDOWN/EHOSTUNREACH, ETIMEDOUT.
const char* tcpErrorText(int err);

} // namespace io
