/*
 * Switches packet information on for a datagram socket and reads the destination address and
 * interface index out of a received message's control data. A caller enables it with setEnabled(),
 * gives recvmsg a control buffer of controlSpace() bytes, then passes the filled header to
 * extract(). The family must be the same throughout, since it selects the socket option, the
 * record size and the record type.
 */
#include "zudadu/base/io/PktInfo.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

namespace io {

static void checkFamily(int family) {
  PLAT_ASSERT_TEXT(family == AF_INET || family == AF_INET6, "family_ == 2 || ((family_) == 10)");
}

PktInfo::PktInfo(int family) : family_(family) { checkFamily(family); }

void PktInfo::setEnabled(int fd, int family, bool on) {
  checkFamily(family);
  int v = on ? 1 : 0;
  if (family == AF_INET) {
    if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &v, sizeof(v)) < 0)
      throw plat::SystemException("setsockopt(IP_PKTINFO)", errno);
  } else if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &v, sizeof(v)) < 0) {
    throw plat::SystemException("setsockopt(IPV6_RECVPKTINFO)", errno);
  }
}

bool PktInfo::isEnabled(int fd, int family) {
  checkFamily(family);
  int v = 0;
  socklen_t l = sizeof(v);
  if (family == AF_INET) {
    if (getsockopt(fd, IPPROTO_IP, IP_PKTINFO, &v, &l) < 0)
      throw plat::SystemException("getsockopt(IP_PKTINFO)", errno);
  } else if (getsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &v, &l) < 0) {
    throw plat::SystemException("getsockopt(IPV6_RECVPKTINFO)", errno);
  }
  return v != 0;
}

size_t PktInfo::controlSpace(int family) {
  checkFamily(family);
  // On 64-bit Linux the record header takes 16 bytes and the data is padded to a multiple of 8: 12
  // bytes become 16 for IPv4 and 20 become 24 for IPv6, hence 32 and 40.
  return family == AF_INET ? CMSG_SPACE(sizeof(in_pktinfo)) : CMSG_SPACE(sizeof(in6_pktinfo));
}

bool PktInfo::extract(const msghdr* msg) {
  if (!msg || !msg->msg_control) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(msg), c)) {
    if (family_ == AF_INET && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
        c->cmsg_len == CMSG_LEN(sizeof(in_pktinfo))) {
      in_pktinfo pi;
      memcpy(&pi, CMSG_DATA(c), sizeof(pi));
      // An IPv4 address fills 4 of the 16 bytes, and operator== compares all 16, so leftovers must
      // be cleared.
      memset(addr_, 0, sizeof(addr_));
      memcpy(addr_, &pi.ipi_addr, 4);
      ifIndex_ = pi.ipi_ifindex;
      return true;
    }
    if (family_ == AF_INET6 && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
        c->cmsg_len == CMSG_LEN(sizeof(in6_pktinfo))) {
      in6_pktinfo pi;
      memcpy(&pi, CMSG_DATA(c), sizeof(pi));
      memcpy(addr_, &pi.ipi6_addr, 16);
      ifIndex_ = (int)pi.ipi6_ifindex;
      return true;
    }
  }
  // Nothing was changed, so an object used before still holds its earlier address and interface.
  return false;
}

bool PktInfo::operator==(const PktInfo& o) const {
  return family_ == o.family_ && ifIndex_ == o.ifIndex_ && memcmp(addr_, o.addr_, 16) == 0;
}

} // namespace io
