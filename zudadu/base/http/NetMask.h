#pragma once
// http::NetMask: an IPv4 or IPv6 address with a mask, as written in proxy
// bypass lists: "address", "address/prefix" or "address/mask".

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace io {
class IpInfo;
}

namespace http {

class NetMask {
public:
  // A text that is not a mask: "Bad IP address/mask", "Mismatched IP mask"
  // or "Bad IP mask", with an empty tag.
  class Exception : public plat::Exception {
  public:
    explicit Exception(const char* text) : plat::Exception(text) {}
    ~Exception() override;
  };

  // The empty mask, which matches every address.
  NetMask() = default;

  // Replaces the mask by the one the whole text names (an empty or null text
  // gives the empty mask). IPv4 addresses may be short: "10" is 10.0.0.0,
  // "192.168" is 192.168.0.0. A mask part with '.' or ':' is an address of
  // the same family (need not be contiguous), otherwise a prefix length.
  // Text after a complete address or prefix makes the whole text invalid.
  // Throws NetMask::Exception and leaves the mask unchanged.
  void parse(const char* text);

  // One address: IPv6 when the text holds ':', else IPv4 as above. length
  // is 0 for an address, or 4 / 16 for a mask that must be of that family
  // ("Mismatched IP mask" otherwise); it is set to 4 or 16. out receives 16
  // bytes (IPv4 uses the first 4, the rest zero).
  static void parseAddress(const char* text, uint8_t out[16], int& length);

  // Whether address lies in the masked range (always for the empty mask;
  // never for an address of the other family).
  bool matches(const io::IpInfo& address) const;
  // The same for a numeric address text; any other text throws
  // io::GetAddrInfoException.
  bool matches(const char* text) const;

  // Empty, or a mask of all zero bits.
  bool isAny() const;
  // One whole address (mask of all one bits).
  bool isHost() const;
  // 0 for the empty mask, else 4 or 16.
  int length() const { return length_; }

  // "" for the empty mask; else the (masked) address, followed by nothing
  // for a host mask, "/<prefix>" for a contiguous mask, else "/<mask>".
  plat::String toString() const;

private:
  uint8_t addr_[16] = {};
  uint8_t mask_[16] = {};
  int length_ = 0;
};

} // namespace http
