/*
 * Parses address and mask texts into fixed 16-byte arrays, tests addresses against them and prints
 * them back. The text is split at the first '/', parseAddress picks the family of each part and
 * fills its bytes, and the address is stored already ANDed with its mask, which matching and
 * printing both rely on. A length of 0 stands for the empty mask.
 */
#include "zudadu/base/http/NetMask.h"

#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Numbers.h"

#include <cstring>
#include <vector>

namespace http {

NetMask::Exception::~Exception() = default;

namespace {

const char* const BadAddress = "Bad IP address/mask";
const char* const Mismatched = "Mismatched IP mask";
const char* const BadMask = "Bad IP mask";

// The raw bytes of a numeric IPv6 text (brackets allowed).
void parseV6(const char* text, uint8_t out[16]) {
  std::vector<uint8_t> bytes;
  try {
    bytes = io::IpInfo::fromNumericHost(text, 0).binAddr();
  } catch (plat::Exception&) {
    throw NetMask::Exception(BadAddress);
  }
  if (bytes.size() != 16) throw NetMask::Exception(BadAddress);
  memcpy(out, bytes.data(), 16);
}

// Dotted IPv4 with one to four components, each 0..255; the remaining
// bytes are 0. The whole text must be consumed.
void parseV4(const char* text, uint8_t out[4]) {
  if (!*text) throw NetMask::Exception(BadAddress);
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      // Running out of text between components ends the loop early: "10.1" gives 10, 1, 0, 0,
      // where the zeros are those of the caller's cleared buffer.
      if (!*p) break;
      if (*p != '.') throw NetMask::Exception(BadAddress);
      p++;
    }
    unsigned value = 0;
    if (!plat::parseUInt(value, &p, 10) || value > 255) throw NetMask::Exception(BadAddress);
    out[i] = (uint8_t)value;
  }
  // A text such as "10.1.2.3.example.net" is a name, not an address.
  if (*p) throw NetMask::Exception(BadAddress);
}

bool allBits(const uint8_t* bytes, int len, uint8_t value) {
  for (int i = 0; i < len; i++)
    if (bytes[i] != value) return false;
  return true;
}

// The prefix length of a contiguous mask (ones followed only by zeros), or
// -1.
int prefixLength(const uint8_t* mask, int len) {
  int bits = 0;
  int i = 0;
  while (i < len && mask[i] == 0xFF) {
    bits += 8;
    i++;
  }
  if (i < len) {
    // The leading ones of the first byte that is not 0xFF are shifted out and counted: 0xE0 gives
    // a run of 3 and leaves 0, while 0xA0 leaves 0x40 after one shift and is refused.
    uint8_t b = mask[i];
    uint8_t run = 0;
    while (b & 0x80) {
      run++;
      b = (uint8_t)(b << 1);
    }
    if (b != 0) return -1;
    bits += run;
    for (i++; i < len; i++)
      if (mask[i] != 0) return -1;
  }
  return bits;
}

plat::String addressText(const uint8_t* bytes, int len) {
  return plat::String(io::IpInfo::fromBinAddr(bytes, len, 0).getAddress());
}

} // namespace

void NetMask::parseAddress(const char* text, uint8_t out[16], int& length) {
  if (!text) text = "";
  bool v6 = strchr(text, ':') != nullptr;
  if (length != 0 && length != (v6 ? 16 : 4)) throw Exception(Mismatched);
  // Filled before out and length are written, so a throw leaves both as they were.
  uint8_t bytes[16] = {};
  if (v6)
    parseV6(text, bytes);
  else
    parseV4(text, bytes);
  memcpy(out, bytes, 16);
  length = v6 ? 16 : 4;
}

void NetMask::parse(const char* text) {
  if (!text || !*text) {
    *this = NetMask();
    return;
  }
  const char* slash = strchr(text, '/');
  plat::String addressPart(text, slash ? (int)(slash - text) : -1);

  NetMask m;
  parseAddress(addressPart.c_str(), m.addr_, m.length_);
  if (!slash) {
    memset(m.mask_, 0xFF, (size_t)m.length_);
  } else {
    const char* maskPart = slash + 1;
    if (strpbrk(maskPart, ".:")) {
      int len = m.length_;
      parseAddress(maskPart, m.mask_, len);
    } else {
      const char* p = maskPart;
      unsigned prefix = 0;
      if (!plat::parseUInt(prefix, &p, 10) || *p || prefix > (unsigned)m.length_ * 8)
        throw Exception(BadMask);
      for (int i = 0; i < m.length_; i++) {
        // Byte i covers the bits lo to hi - 1. With prefix 20, bytes 0 and 1 become 0xFF, byte 2
        // (bits 16 to 23) becomes 0xFF << 4 cut to 0xF0, and byte 3 becomes 0.
        unsigned lo = 8u * (unsigned)i, hi = 8u * (unsigned)(i + 1);
        if (hi <= prefix)
          m.mask_[i] = 0xFF;
        else if (lo < prefix)
          m.mask_[i] = (uint8_t)(0xFF << (hi - prefix));
        else
          m.mask_[i] = 0;
      }
    }
  }
  for (int i = 0; i < 16; i++) m.addr_[i] &= m.mask_[i];
  *this = m;
}

bool NetMask::matches(const io::IpInfo& address) const {
  if (length_ == 0) return true;
  std::vector<uint8_t> bytes = address.binAddr();
  if ((int)bytes.size() != length_) return false;
  for (int i = 0; i < length_; i++)
    if ((bytes[i] & mask_[i]) != addr_[i]) return false;
  return true;
}

bool NetMask::matches(const char* text) const {
  return matches(io::IpInfo::fromNumericHost(text, 0));
}

bool NetMask::isAny() const { return length_ == 0 || allBits(mask_, length_, 0); }

bool NetMask::isHost() const { return length_ != 0 && allBits(mask_, length_, 0xFF); }

plat::String NetMask::toString() const {
  if (length_ == 0) return plat::String("");
  plat::DString out;
  out.append(addressText(addr_, length_).c_str());
  if (!isHost()) {
    int prefix = prefixLength(mask_, length_);
    if (prefix >= 0)
      out.format("/%d", prefix);
    else
      out.format("/%s", addressText(mask_, length_).c_str());
  }
  return plat::String(out.get());
}

} // namespace http
