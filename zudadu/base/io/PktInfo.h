#pragma once
// io::PktInfo: the destination address and interface of a datagram
// received with packet information switched on.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace io {

class PktInfo {
public:
  // family must be AF_INET or AF_INET6 (fatal assertion otherwise).
  explicit PktInfo(int family);

  // IP_PKTINFO / IPV6_RECVPKTINFO on or off (plat::SystemException
  // "setsockopt(IP_PKTINFO)" / "setsockopt(IPV6_RECVPKTINFO)").
  static void setEnabled(int fd, int family, bool on);
  // ("getsockopt(IP_PKTINFO)" / "getsockopt(IPV6_RECVPKTINFO)").
  static bool isEnabled(int fd, int family);
  // Control-buffer bytes a recvmsg needs: 32 for IPv4, 40 for IPv6.
  static size_t controlSpace(int family);

  // Takes the destination and interface from the message's control data;
  // false when it holds no matching record.
  bool extract(const msghdr* msg);

  int getFamily() const { return family_; }
  // 4 or 16 bytes are meaningful.
  const uint8_t* getAddr() const { return addr_; }
  int addrLen() const { return family_ == AF_INET ? 4 : 16; }
  int getIfIndex() const { return ifIndex_; }

  bool operator==(const PktInfo& o) const;
  bool operator!=(const PktInfo& o) const { return !(*this == o); }

private:
  int family_;
  uint8_t addr_[16] = {};
  int ifIndex_ = 0;
};

} // namespace io
