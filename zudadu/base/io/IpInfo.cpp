/*
 * Holds one IPv4 or IPv6 socket address, built from text, raw bytes, packet information or a
 * socket. The factories fill a system structure and pass it to the constructor taking a sockaddr,
 * which checks that length and family agree; the other methods choose the union member by family
 * and rely on that check. The two texts are made on first use and kept in mutable members, so even
 * a const call may write to the object.
 */
#include "zudadu/base/io/IpInfo.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/PktInfo.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>

namespace io {

GetAddrInfoException::GetAddrInfoException(const char* call, int c)
  : plat::Exception(1, "%s: '%s' (%d)", call, gai_strerror(c), c), code(c) {
  setTypeName("GetAddrInfo");
}

IpInfo::IpInfo(const sockaddr* s, socklen_t l) {
  // Checked before the copy, since the length decides how much is written into the union.
  PLAT_ASSERT_TEXT(l == sizeof(sockaddr_in) || l == sizeof(sockaddr_in6),
                   "len == sizeof(sockaddr_in) || ((len) == sizeof(sockaddr_in6))");
  memcpy(&sa, s, l);
  len = l;
  checkFamily();
}

IpInfo::IpInfo(const IpInfo& o) : sa(o.sa), len(o.len), address(o.address), endpoint(o.endpoint) {}

IpInfo& IpInfo::operator=(const IpInfo& o) {
  if (this != &o) {
    sa = o.sa;
    len = o.len;
    address = o.address;
    endpoint = o.endpoint;
  }
  return *this;
}

void IpInfo::checkFamily() const {
  PLAT_ASSERT_TEXT((family() == AF_INET && len == sizeof(sockaddr_in)) ||
                       (family() == AF_INET6 && len == sizeof(sockaddr_in6)),
                   "family() == 2 || ((family()) == 10)");
}

IpInfo IpInfo::fromNumericHost(const char* text, int port) {
  plat::String bare = stripBrackets(text ? text : "");
  char portText[16];
  snprintf(portText, sizeof(portText), "%d", port);
  addrinfo hints{};
  // Host names fail here instead of being looked up.
  hints.ai_flags = AI_NUMERICHOST;
  // Without a socket type the resolver may list the same address once per type; only the first
  // result is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(bare.c_str(), portText, &hints, &res);
  if (rc != 0) throw GetAddrInfoException("getaddrinfo", rc);
  // A result of any other size is reported as EAI_FAMILY, because the constructor would treat it
  // as a fatal error.
  if (!res || (res->ai_addrlen != sizeof(sockaddr_in) && res->ai_addrlen != sizeof(sockaddr_in6))) {
    if (res) freeaddrinfo(res);
    throw GetAddrInfoException("getaddrinfo", EAI_FAMILY);
  }
  IpInfo r(res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  return r;
}

static IpInfo makeFamily(int family, int port, bool loop) {
  PLAT_ASSERT_TEXT(family == AF_INET || family == AF_INET6, "family == 2 || ((family) == 10)");
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The cast keeps the low 16 bits, so 65616 would become port 80.
    a.sin_port = htons((uint16_t)port);
    // The INADDR constants are in host byte order and need converting; the IPv6 ones below are
    // ready to use.
    a.sin_addr.s_addr = htonl(loop ? INADDR_LOOPBACK : INADDR_ANY);
    return IpInfo((sockaddr*)&a, sizeof(a));
  }
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons((uint16_t)port);
  a.sin6_addr = loop ? in6addr_loopback : in6addr_any;
  return IpInfo((sockaddr*)&a, sizeof(a));
}

IpInfo IpInfo::any(int family, int port) { return makeFamily(family, port, false); }
IpInfo IpInfo::loopback(int family, int port) { return makeFamily(family, port, true); }

// The length picks the family, and the bytes are copied as they stand, in network order: 192, 0,
// 2, 1 gives 192.0.2.1.
IpInfo IpInfo::fromBinAddr(const uint8_t* bytes, int n, int port) {
  PLAT_ASSERT_TEXT(n == 4 || n == 16, "binAddr.length() == 4 || ((binAddr.length()) == 16)");
  if (n == 4) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    memcpy(&a.sin_addr, bytes, 4);
    return IpInfo((sockaddr*)&a, sizeof(a));
  }
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons((uint16_t)port);
  memcpy(&a.sin6_addr, bytes, 16);
  return IpInfo((sockaddr*)&a, sizeof(a));
}

IpInfo IpInfo::fromPktInfo(const PktInfo& pkt, int port) {
  IpInfo r = fromBinAddr(pkt.getAddr(), pkt.addrLen(), port);
  // The same link-local address can exist on several interfaces. The scope is set before any text
  // is made, since getAddress would go on returning one without it.
  if (r.family() == AF_INET6 && r.isLinkLocal()) r.sa.v6.sin6_scope_id = (uint32_t)pkt.getIfIndex();
  return r;
}

static IpInfo fromSockName(int fd, bool peer) {
  sockaddr_in6 buf{};
  // Goes in as the room in buf, which fits both families, and comes back as the size of the
  // address found.
  socklen_t slen = sizeof(buf);
  int rc = peer ? getpeername(fd, (sockaddr*)&buf, &slen) : getsockname(fd, (sockaddr*)&buf, &slen);
  if (rc < 0) throw plat::SystemException(peer ? "getpeername" : "getsockname", errno);
  PLAT_ASSERT_TEXT(slen == sizeof(sockaddr_in) || slen == sizeof(sockaddr_in6),
                   "slen == sizeof(sockaddr_in) || ((slen) == sizeof(sockaddr_in6))");
  return IpInfo((sockaddr*)&buf, slen);
}

IpInfo IpInfo::localOf(int fd) { return fromSockName(fd, false); }
IpInfo IpInfo::peerOf(int fd) { return fromSockName(fd, true); }

int IpInfo::port() const {
  return ntohs(family() == AF_INET ? sa.v4.sin_port : sa.v6.sin6_port);
}

std::vector<uint8_t> IpInfo::binAddr() const {
  const uint8_t* p = family() == AF_INET ? (const uint8_t*)&sa.v4.sin_addr
                                         : (const uint8_t*)&sa.v6.sin6_addr;
  return std::vector<uint8_t>(p, p + (family() == AF_INET ? 4 : 16));
}

const char* IpInfo::getAddress() const {
  // Null means not yet asked; a failed lookup leaves it null, so the next call tries again.
  if (address.isNull()) {
    char host[1025];
    int rc = getnameinfo(&sa.sa, len, host, sizeof(host), nullptr, 0, NI_NUMERICHOST);
    if (rc != 0) throw GetAddrInfoException("getnameinfo", rc);
    address = plat::String(host);
  }
  return address.get();
}

const char* IpInfo::endpointName() const {
  if (endpoint.isNull()) endpoint = makeEndpointName(getAddress(), port(), -1, -1);
  return endpoint.get();
}

plat::String IpInfo::description(const char* name, const char* method) const {
  plat::DString out;
  out.format("%s::%d (%s)", name ? name : getAddress(), port(), method ? method : "");
  return plat::String(out.get());
}

bool IpInfo::isAny() const {
  if (family() == AF_INET) return sa.v4.sin_addr.s_addr == htonl(INADDR_ANY);
  return IN6_IS_ADDR_UNSPECIFIED(&sa.v6.sin6_addr);
}

bool IpInfo::isLoopback() const {
  if (family() == AF_INET) return sa.v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  return IN6_IS_ADDR_LOOPBACK(&sa.v6.sin6_addr);
}

bool IpInfo::isLinkLocal() const {
  if (family() == AF_INET) return (ntohl(sa.v4.sin_addr.s_addr) & 0xffff0000u) == 0xa9fe0000u;
  const uint8_t* b = sa.v6.sin6_addr.s6_addr;
  // The prefix is ten bits long, so the second byte may run from 0x80 to 0xbf: 0x9a & 0xc0 is 0x80
  // and matches.
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool IpInfo::sameAddress(const IpInfo& o) const {
  // An IPv4 address therefore never equals its IPv4-mapped IPv6 form.
  if (family() != o.family()) return false;
  if (family() == AF_INET) return sa.v4.sin_addr.s_addr == o.sa.v4.sin_addr.s_addr;
  return memcmp(&sa.v6.sin6_addr, &o.sa.v6.sin6_addr, 16) == 0 &&
         sa.v6.sin6_flowinfo == o.sa.v6.sin6_flowinfo &&
         sa.v6.sin6_scope_id == o.sa.v6.sin6_scope_id;
}

// Compares each pair until one matches; if either list is empty the answer is false.
bool IpInfo::listsShareAddress(const std::vector<IpInfo>& a, const std::vector<IpInfo>& b) {
  for (const IpInfo& x : a)
    for (const IpInfo& y : b)
      if (x.sameAddressAndPort(y)) return true;
  return false;
}

} // namespace io
