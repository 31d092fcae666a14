#pragma once
// io::IpInfo: one IPv4 or IPv6 socket address with its texts, and numeric
// name lookup.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace io {

class PktInfo;

// A failed getaddrinfo/getnameinfo. Tag "GetAddrInfo"; message
// "%s: '%s' (%d)" with the call, the resolver's text and its code.
class GetAddrInfoException : public plat::Exception {
public:
  GetAddrInfoException(const char* call, int code);
  int code;
};

class IpInfo {
public:
  // From a socket address of exactly 16 (IPv4) or 28 (IPv6) bytes; anything
  // else is a fatal assertion.
  IpInfo(const sockaddr* sa, socklen_t len);
  IpInfo(const IpInfo& other);
  IpInfo& operator=(const IpInfo& other);

  // A numeric address ("192.0.2.1", "::1", "[::1]") and port. Throws
  // GetAddrInfoException for "getaddrinfo".
  static IpInfo fromNumericHost(const char* text, int port);
  // 0.0.0.0 / :: and 127.0.0.1 / ::1; family must be AF_INET or AF_INET6.
  static IpInfo any(int family, int port);
  static IpInfo loopback(int family, int port);
  // From 4 or 16 raw address bytes.
  static IpInfo fromBinAddr(const uint8_t* bytes, int len, int port);
  // The destination of a received datagram; an IPv6 link-local address
  // takes the interface index as its scope id.
  static IpInfo fromPktInfo(const PktInfo& pkt, int port);
  // getsockname / getpeername of fd (plat::SystemException on failure).
  static IpInfo localOf(int fd);
  static IpInfo peerOf(int fd);

  int family() const { return sa.sa.sa_family; }
  int port() const;
  // 4 or 16 bytes.
  std::vector<uint8_t> binAddr() const;
  const sockaddr* sockAddr() const { return &sa.sa; }
  socklen_t sockAddrLen() const { return len; }

  // Numeric address text (getnameinfo, NI_NUMERICHOST), cached. Throws
  // GetAddrInfoException for "getnameinfo".
  const char* getAddress() const;
  // "address::port", the address bracketed when it holds a ':', cached.
  const char* endpointName() const;
  // "%s::%d (%s)": name (or, when null, the numeric address), the port and
  // the connection method.
  plat::String description(const char* name, const char* method) const;

  bool isAny() const;
  // Exactly 127.0.0.1 or ::1.
  bool isLoopback() const;
  // 169.254.0.0/16 or fe80::/10.
  bool isLinkLocal() const;
  // Same family and address bytes (IPv6: also flow information and scope).
  bool sameAddress(const IpInfo& o) const;
  bool sameAddressAndPort(const IpInfo& o) const { return sameAddress(o) && port() == o.port(); }
  // Whether some address of a has the same address and port as one of b.
  static bool listsShareAddress(const std::vector<IpInfo>& a, const std::vector<IpInfo>& b);

private:
  IpInfo() = default;
  void checkFamily() const;

  union {
    sockaddr sa;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } sa{};
  socklen_t len = 0;
  mutable plat::String address;
  mutable plat::String endpoint;
};

// A resolved host: its addresses and its name (bracketed when it holds a
// ':').
struct ResolvedHost {
  std::vector<IpInfo> addresses;
  plat::String hostName;
};

} // namespace io
