/*
 * Adds to FdIo what is particular to TCP: the no-delay option, the loopback check behind the
 * secure-transport flag, and names and addresses for display. Both socket addresses are read on
 * first use and kept, and the text methods build on them, turning a failed lookup into a log line
 * and a fallback.
 */
#include "zudadu/base/io/TcpIo.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace io {

static plat::LogSrc vlog("TcpIo");

TcpIo::TcpIo(int fd_, bool ownFd, bool connecting, int inTimeoutMs, int outTimeoutMs)
  : FdIo(fd_, ownFd, connecting, inTimeoutMs, outTimeoutMs, true) {
  // A socket still connecting has no peer to ask for; TcpAddrConnector::writable does this set-up
  // once the connect completes.
  if (!connecting) {
    setNoDelay(fd, false);
    try {
      markSecureIfLoopback();
    } catch (plat::Exception& e) {
      char buf[256];
      vlog.info("unable to read addresses: %s", plat::formatException(buf, e));
    }
  }
}

TcpIo::~TcpIo() = default;

const IpInfo& TcpIo::localAddress() {
  // If reading the address throws, nothing is stored and the next call tries again.
  if (!local) local = std::make_unique<IpInfo>(IpInfo::localOf(fd));
  return *local;
}

const IpInfo& TcpIo::peerAddressInfo() {
  if (!peer) peer = std::make_unique<IpInfo>(IpInfo::peerOf(fd));
  return *peer;
}

bool TcpIo::bothLoopback() { return localAddress().isLoopback() && peerAddressInfo().isLoopback(); }

// Throws when an address cannot be read: the constructor logs that and goes on, while
// TcpAddrConnector::writable fails the attempt.
void TcpIo::markSecureIfLoopback() {
  if (bothLoopback()) addFlag(secureTransportFlag);
}

bool TcpIo::setNoDelay(int fd_, bool delay) {
  // The option is the inverse of the argument: delay false sets TCP_NODELAY to 1.
  int on = delay ? 0 : 1;
  if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
    vlog.debug("unable to setsockopt TCP_NODELAY: %d", errno);
    return false;
  }
  return true;
}

plat::String TcpIo::displayName() {
  // Only a successful text is kept; the fallback is not, so a later call tries again. A host name
  // set after the text was built does not change it.
  if (tcpDisplayName.isNull()) {
    try {
      const IpInfo& p = peerAddressInfo();
      tcpDisplayName = p.description(hostName.get(), "TCP");
    } catch (plat::Exception& e) {
      char buf[256];
      vlog.info("displayName error: %s", plat::formatException(buf, e));
      return FdIo::displayName();
    }
  }
  return tcpDisplayName;
}

plat::String TcpIo::peerEndpoint() {
  if (peerEndpointText.isNull()) {
    try {
      // With host name "myhost" and peer port 5900 the result is "myhost::5900"; the port comes
      // from the socket, not from the name.
      if (hostName)
        peerEndpointText = makeEndpointName(hostName.get(), peerAddressInfo().port(), -1, -1);
      else
        peerEndpointText = plat::String(peerAddressInfo().endpointName());
    } catch (plat::Exception& e) {
      char buf[256];
      vlog.info("peerEndpoint error: %s", plat::formatException(buf, e));
      return plat::String("");
    }
  }
  return peerEndpointText;
}

plat::String TcpIo::resolvedPeerEndpoint() {
  try {
    return plat::String(peerAddressInfo().endpointName());
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("resolvedPeerEndpoint error: %s", plat::formatException(buf, e));
    return plat::String("");
  }
}

plat::String TcpIo::peerAddress() {
  try {
    return plat::String(peerAddressInfo().getAddress());
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("peerAddress error: %s", plat::formatException(buf, e));
    return plat::String("");
  }
}

plat::String TcpIo::myEndpoint() {
  try {
    return plat::String(localAddress().endpointName());
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("myEndpoint error: %s", plat::formatException(buf, e));
    return plat::String("");
  }
}

// Null leaves the choice of text to the caller, as for ECONNREFUSED, which has no case here.
const char* tcpErrorText(int err) {
  switch (err) {
  case EPIPE:
  case ECONNRESET: return ioText("io_error_tcp_connreset");
  case ENETUNREACH:
  case EHOSTDOWN:
  case EHOSTUNREACH: return ioText("io_error_ip_nethostunreach");
  case ETIMEDOUT: return ioText("io_error_tcp_timedout");
  default: return nullptr;
  }
}

} // namespace io
