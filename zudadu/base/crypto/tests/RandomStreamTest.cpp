/*
 * Checks that RandomStream delivers fresh bytes, refuses oversized items and rewinding, and holds
 * a lock on the shared generator for as long as the object lives. One thread may hold several
 * streams, while a second thread waits until the first one's stream is destroyed, so the scope of
 * each stream matters in these tests. The mbedTLS random callback and the fixed bits of generated
 * UUIDs are checked as well.
 */
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/plat/Uuid.h"
#include "zudadu/base/rdr/MemInStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using crypto::RandomStream;

TEST(RandomStream, StreamsDifferAndReadAnyLength) {
  unsigned char a[32], b[32];
  {
    RandomStream rs;
    rs.readBytes(a, 32);
    // The position stays at 0 even after 32 bytes, and the stream has no end.
    EXPECT_EQ(rs.pos(), 0);
    EXPECT_FALSE(rs.atEnd());
  }
  {
    RandomStream rs;
    rs.readBytes(b, 32);
  }
  EXPECT_NE(memcmp(a, b, 32), 0);
  RandomStream rs;
  std::vector<unsigned char> big(1000);
  rs.readBytes(big.data(), (int)big.size());
  int zeros = 0;
  for (unsigned char c : big) zeros += c == 0;
  // About 4 zeros are expected in 1000 random bytes (1000 / 256), so 20 leaves ample room for
  // chance while still catching a buffer left unfilled.
  EXPECT_LT(zeros, 20);
  for (uint32_t n : {1u, 2u, 7u, 1000u}) EXPECT_LT(rs.readRandomBelow(n), n);
}

TEST(RandomStream, ItemAboveSixteenBytesAndRewindFail) {
  RandomStream rs;
  unsigned char scratch[17];
  try {
    rs.readBytesPtr(scratch, 17);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "item size too large");
    EXPECT_STREQ(e.typeName, "");
  }
  try {
    rs.rewind();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "Attempt to rewind a non-rewindable stream");
  }
}

TEST(RandomStream, SameThreadMayNestStreams) {
  RandomStream outer;
  RandomStream inner;  // recursive lock: no deadlock
  // Fails only if two successive pairs of 32-bit values are both equal; the second pair is drawn
  // only when the first one matches.
  EXPECT_NE(outer.readU32() == inner.readU32() && outer.readU32() == inner.readU32(), true);
}

namespace {
// The scheduler state letter of a thread of this process ('S' while it
// sleeps, e.g. waiting for a lock).
char threadState(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string s;
  std::getline(f, s);
  // The thread name stands in parentheses and may itself contain blanks or brackets, so the last )
  // is the reliable mark. In "12 (a b) S 1" the state letter is two characters after it.
  size_t p = s.rfind(')');
  return p == std::string::npos || p + 2 >= s.size() ? '?' : s[p + 2];
}
} // namespace

TEST(RandomStream, SecondThreadBlocksWhileFirstHoldsAStream) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> released{false};
  std::atomic<bool> acquiredBeforeRelease{false};
  std::atomic<bool> acquired{false};
  // Declared outside the block because join must come after held is destroyed; joining while it is
  // alive would wait forever.
  std::thread second;
  {
    RandomStream held;
    second = std::thread([&] {
      // The kernel thread id is what /proc uses for its directory names. Until it is stored, tid
      // is 0 and the polling loop skips the state check.
      tid = (pid_t)syscall(SYS_gettid);
      RandomStream rs;  // must wait for the main thread's stream
      if (!released) acquiredBeforeRelease = true;
      acquired = true;
    });
    // Latch: wait until the second thread exists and is asleep (blocked on
    // the generator's lock), polling with a deadline rather than sleeping.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool blocked = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (acquired) break;
      pid_t t = tid;
      if (t && threadState(t) == 'S') {
        blocked = true;
        break;
      }
      std::this_thread::yield();
    }
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(acquired);
    // Set while held still owns the lock, so a second thread that properly waited is sure to see
    // true once it gets through.
    released = true;
  }
  second.join();
  EXPECT_TRUE(acquired);
  EXPECT_FALSE(acquiredBeforeRelease);
}

TEST(RandomStream, MbedTlsCallbackUsesContextThenGenerator) {
  unsigned char ctxBytes[5] = {1, 2, 3, 4, 5};
  rdr::MemInStream ctx(ctxBytes, 5);
  unsigned char out[20];
  memset(out, 0, sizeof(out));
  // The context stream supplies the first 5 bytes and the generator the other 15; running out of
  // context is not an error.
  EXPECT_EQ(crypto::mbedTlsRandom(&ctx, out, sizeof(out)), 0);
  EXPECT_EQ(memcmp(out, ctxBytes, 5), 0);
  int zeros = 0;
  for (int i = 5; i < 20; i++) zeros += out[i] == 0;
  EXPECT_LT(zeros, 5);
  EXPECT_EQ(crypto::mbedTlsRandom(nullptr, out, sizeof(out)), 0);
}

TEST(Uuid, GenerateSetsVersionFourAndVariantBits) {
  unsigned char a[16], b[16];
  plat::Uuid::generate(a);
  plat::Uuid::generate(b);
  EXPECT_NE(memcmp(a, b, 16), 0);
  // The high four bits of byte 6 hold the version, 4, and the top two bits of byte 8 are the
  // variant, binary 10; the remaining bits are free.
  EXPECT_EQ(a[6] & 0xf0, 0x40);
  EXPECT_EQ(a[8] & 0xc0, 0x80);
}
