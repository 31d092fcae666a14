/*
 * Draws 16 random bytes, then fixes six bits in place, which leaves 122 of them random.
 */
#include "zudadu/base/plat/Uuid.h"

#include "zudadu/base/crypto/RandomStream.h"

namespace plat {

void Uuid::generate(unsigned char bytes[16]) {
  crypto::RandomStream rs;
  rs.readBytes(bytes, 16);
  bytes[6] = (unsigned char)((bytes[6] & 0x0f) | 0x40);
  bytes[8] = (unsigned char)((bytes[8] & 0x3f) | 0x80);
}

} // namespace plat
