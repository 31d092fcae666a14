#pragma once
// A scratch buffer for secrets, wiped when freed.

#include "zudadu/base/plat/MBuf.h"

namespace crypto {

// A buffer of len bytes that is wiped when freed, holding a copy of data
// when data is given.
inline plat::MBuf<unsigned char> secureBuf(int len, const unsigned char* data = nullptr) {
  plat::MBuf<unsigned char> b;
  b.setSecure(true);
  b.assign(len, data);
  return b;
}

} // namespace crypto
