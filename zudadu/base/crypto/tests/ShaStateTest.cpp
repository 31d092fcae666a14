/*
 * Tests that a digest or HMAC can be saved in mid-message, restored into another object and
 * finished there with the same result. The pattern is to feed a head, save, restore, then feed the
 * same tail to both objects and compare. Restoring must also be all or nothing: after a refused
 * state the object has to finish as if no restore had been tried.
 */
#include "zudadu/base/crypto/Hmac.h"
#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include "TestHex.h"

#include <gtest/gtest.h>

#include <string>

using cryptotest::hex;

namespace {

// 150 bytes leave 22 pending after whole blocks of 64 or of 128, so a saved state must cover
// buffered input as well as the running digest.
const std::string kHead(150, 'h');  // more than one SHA-256 block
const std::string kTail = "and the rest";

std::string finish(crypto::Sha& sha) {
  // Room for the longest digest, SHA-512; shorter ones fill just the first digestBytes() bytes.
  unsigned char out[64];
  sha.final(out, sizeof(out));
  return hex(out, (std::size_t)sha.digestBytes());
}

TEST(ShaState, SaveAndRestoreContinueTheSameDigest) {
  struct Case {
    int bits;
    int stateBytes;
  } cases[] = {{160, 92}, {224, 105}, {256, 105}, {384, 209}, {512, 209}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    crypto::Sha first(c.bits, true);
    first.update(kHead.size(), kHead.data());
    rdr::MemOutStream out;
    first.saveState(out);
    EXPECT_EQ(out.length(), c.stateBytes);

    crypto::Sha second(c.bits, true);
    second.update(3, "xyz");  // replaced by the restore
    rdr::MemInStream in(out.data(), out.length());
    second.restoreState(in);
    EXPECT_TRUE(in.atEnd());

    first.update(kTail.size(), kTail.data());
    second.update(kTail.size(), kTail.data());
    EXPECT_EQ(finish(second), finish(first));
  }
}

TEST(ShaState, BadStateLeavesTheObjectUnchanged) {
  crypto::Sha sha224(224);
  sha224.update(kHead.size(), kHead.data());
  rdr::MemOutStream saved224;
  sha224.saveState(saved224);

  crypto::Sha reference(256);
  reference.update(kTail.size(), kTail.data());
  const std::string expected = finish(reference);

  // A SHA-224 state has the right length for SHA-256 but the wrong flag;
  // a truncated state ends the stream.
  for (int len : {saved224.length(), saved224.length() - 1}) {
    SCOPED_TRACE(len);
    crypto::Sha sha256(256);
    sha256.update(kTail.size(), kTail.data());
    rdr::MemInStream in(saved224.data(), len);
    EXPECT_THROW(sha256.restoreState(in), plat::Exception);
    EXPECT_EQ(finish(sha256), expected);
  }
}

TEST(HmacState, SaveAndRestoreKeepKeyAndMessage) {
  const std::string key = "secret key";
  crypto::Hmac first(512, key.size(), key.data());
  first.update(kHead.size(), kHead.data());
  rdr::MemOutStream out;
  first.saveState(out);
  // The 209 bytes of the bare SHA-512 state in the table above, plus 256 that HMAC adds.
  EXPECT_EQ(out.length(), 209 + 256);

  // Starts with a different key, so equal results show that the key came from the state.
  crypto::Hmac second(512, 5, "other");
  rdr::MemInStream in(out.data(), out.length());
  second.restoreState(in);

  unsigned char a[64], b[64];
  first.update(kTail.size(), kTail.data());
  second.update(kTail.size(), kTail.data());
  first.final(a, sizeof(a));
  second.final(b, sizeof(b));
  EXPECT_EQ(hex(b, 64), hex(a, 64));

  // The restored pads carry the key into the next message.
  first.reset();
  second.reset();
  first.update(3, "abc");
  second.update(3, "abc");
  first.final(a, sizeof(a));
  second.final(b, sizeof(b));
  EXPECT_EQ(hex(b, 64), hex(a, 64));

  // A truncated state changes nothing.
  crypto::Hmac third(512, 5, "other");
  // One byte short, so the read fails at the very end, when the rest has already been read.
  rdr::MemInStream shortIn(out.data(), out.length() - 1);
  EXPECT_THROW(third.restoreState(shortIn), rdr::EndOfStream);
  crypto::Hmac fresh(512, 5, "other");
  third.update(3, "abc");
  fresh.update(3, "abc");
  third.final(a, sizeof(a));
  fresh.final(b, sizeof(b));
  EXPECT_EQ(hex(a, 64), hex(b, 64));
}

} // namespace
