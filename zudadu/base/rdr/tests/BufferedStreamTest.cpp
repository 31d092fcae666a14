/*
 * Exercises the inflating, descriptor, null and pseudo-random streams against data whose content
 * and timing the tests control. The compressed inputs are built at run time with zlib itself, so
 * the expected text is known exactly. Descriptor tests run over a fresh pipe each: what is
 * written, left out or closed on one end decides whether the stream under test sees data, silence
 * or the end. Failures are told apart by exception type and often by exact message, so rewording a
 * message in the streams breaks tests here.
 */
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/BufferedOutStream.h"
#include "zudadu/base/rdr/FdInStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/PseudoRandomStream.h"
#include "zudadu/base/rdr/ZlibInStream.h"
#include "TrickleInStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace rdr;

namespace {

// Gives 46890 bytes, more than any ZlibInStream buffer used here (512, 1024 or 16800), so reading
// it back takes many refills.
std::string sampleText() {
  std::string s;
  for (int i = 0; i < 2000; i++) s += "line " + std::to_string(i) + " of the sample\n";
  return s;
}

// windowBits 15 gives the zlib format with header and checksum, -15 raw deflate for use as a gzip
// body. The output is sized from compressBound, so that a single Z_FINISH call can complete the
// stream.
std::vector<uint8_t> deflateData(const std::string& text, int windowBits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(compressBound((uLong)text.size()) + 64);
  zs.next_in = (Bytef*)text.data();
  zs.avail_in = (uInt)text.size();
  zs.next_out = out.data();
  zs.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A gzip member with FEXTRA, FNAME, FCOMMENT and FHCRC set.
std::vector<uint8_t> gzipWithAllHeaderFields(const std::string& text) {
  // The fixed header is 10 bytes; the fields that follow must come in the order extra, name,
  // comment, header CRC, because the parser takes them in that order.
  std::vector<uint8_t> v = {0x1f, 0x8b, 8, 4 | 8 | 16 | 2, 0, 0, 0, 0, 0, 3};
  const uint8_t extra[] = {'A', 'B', 2, 0, 'x', 'y'};
  // The length of the extra field, low byte first: 6 | 0 << 8 = 6.
  v.push_back(sizeof(extra));
  v.push_back(0);
  v.insert(v.end(), extra, extra + sizeof(extra));
  for (const char* p = "name.txt"; *p; p++) v.push_back((uint8_t)*p);
  v.push_back(0);
  for (const char* p = "a comment"; *p; p++) v.push_back((uint8_t)*p);
  v.push_back(0);
  // The parser skips these two header CRC bytes without comparing them, so their values do not
  // matter here. The compressed body starts after them, at offset 39.
  v.push_back(0x12);
  v.push_back(0x34);
  std::vector<uint8_t> body = deflateData(text, -15);
  v.insert(v.end(), body.begin(), body.end());
  // The trailer is the CRC of the uncompressed text and then its length, both with the low byte
  // first, 8 bytes in all.
  uint32_t crc = (uint32_t)crc32(0, (const Bytef*)text.data(), (uInt)text.size());
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(crc >> (8 * i)));
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(text.size() >> (8 * i)));
  return v;
}

// Reads to the end of the compressed data, which only an exception reports. Without the checkpoint
// after each byte, refill could drop nothing, and a 512-byte buffer would overrun after 512 bytes.
std::string inflateAll(ZlibInStream& z) {
  std::string out;
  for (;;) {
    try {
      out.push_back((char)z.readU8());
      z.checkpoint();  // the stream is rewindable: release what was read
    } catch (ZlibEndOfStream&) {
      return out;
    } catch (plat::Exception& e) {
      ADD_FAILURE() << e.message << " after " << out.size();
      throw;
    }
  }
}

// Owns both ends: fds[0] reads, fds[1] writes. A test that closes an end early must set it to -1,
// or the destructor closes the number a second time, when it may already belong to another
// descriptor.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
};

} // namespace

TEST(ZlibInStream, GzipWithAllOptionalHeaderFieldsInflates) {
  std::string text = sampleText();
  std::vector<uint8_t> gz = gzipWithAllHeaderFields(text);
  MemInStream src(gz.data(), (int)gz.size());
  // The small output buffer makes refill move and reuse its space many times over the text.
  ZlibInStream z(512, true);
  z.setUnderlying(&src);
  EXPECT_EQ(inflateAll(z), text);
}

TEST(ZlibInStream, ZlibFormatEndsWithZlibEndOfStreamCaughtAsEndOfStream) {
  std::string text = "hello hello hello zlib";
  std::vector<uint8_t> data = deflateData(text, 15);
  MemInStream src(data.data(), (int)data.size());
  ZlibInStream z;
  z.setUnderlying(&src);
  char buf[64];
  // Takes exactly the 22 bytes of text. The inflate call that produced them also met the end of
  // the data, which the stream remembers and reports only on the next read.
  z.readBytes(buf, (int)text.size());
  EXPECT_EQ(std::string(buf, text.size()), text);
  try {
    z.readU8();
    FAIL();
  } catch (EndOfStream& e) {
    EXPECT_STREQ(e.message, "End of zlib stream");
    // Caught as the base class, the exception still carries the name of its own type.
    EXPECT_STREQ(e.typeName, "ZlibEndOfStream");
  }
}

TEST(ZlibInStream, TruncatedOrCorruptInputFailsCleanly) {
  std::string text = sampleText();
  std::vector<uint8_t> gz = gzipWithAllHeaderFields(text);
  // Cut inside the compressed body and inside the header: the end of the
  // source surfaces as EndOfStream, and what came out before is a true
  // prefix of the text, never garbage.
  for (size_t cut : {gz.size() / 2, gz.size() - 9, (size_t)14, (size_t)25}) {
    MemInStream src(gz.data(), (int)cut);
    ZlibInStream z(0, true);
    std::string got;
    bool ended = false;
    try {
      // Inside the try because the two header cuts already fail here, while the gzip header is
      // being read.
      z.setUnderlying(&src);
      for (;;) {
        got.push_back((char)z.readU8());
        z.checkpoint();
      }
    } catch (ZlibEndOfStream&) {
      // ZlibEndOfStream is itself an EndOfStream, so its handler must stay ahead of the next one;
      // otherwise a false end would pass for the expected failure.
      ADD_FAILURE() << "truncated data reported as complete at " << cut;
    } catch (EndOfStream& e) {
      ended = true;
      EXPECT_STREQ(e.message, "End of in-memory input stream");
    }
    EXPECT_TRUE(ended) << cut;
    EXPECT_LE(got.size(), text.size());
    EXPECT_EQ(text.compare(0, got.size(), got), 0) << cut;
  }
  // Only the second byte is wrong, 0x8c where gzip has 0x8b, so the failure comes from the
  // signature test and not from short input.
  std::vector<uint8_t> bad = {0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 0};
  MemInStream src(bad.data(), (int)bad.size());
  ZlibInStream z(0, true);
  try {
    z.setUnderlying(&src);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "Bad gzip header");
  }
  // 78 9c is a valid zlib header. The next byte, ff, has its low three bits set: a last block of
  // type 3, which deflate does not define, so inflate reports an error.
  std::vector<uint8_t> junk = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
  MemInStream jsrc(junk.data(), (int)junk.size());
  ZlibInStream zj;
  // Without gzip mode nothing is read yet, so the bad data shows only at the first read.
  zj.setUnderlying(&jsrc);
  EXPECT_THROW(zj.readU8(), plat::Exception);
}

TEST(ZlibInStream, ByteAtATimeSourceWouldBlockThenResumes) {
  std::string text = sampleText();
  std::vector<uint8_t> data = deflateData(text, 15);
  TrickleInStream src(data);
  ZlibInStream z(1024);
  z.setUnderlying(&src);
  std::string out;
  bool ended = false;
  try {
    for (size_t i = 0; i < data.size(); i++) {
      src.feed(1);
      // Drains all the output available before the next byte is fed. check returns false when the
      // source has run dry, and the checkpoint frees the buffer for the next refill.
      while (z.check(1, false)) {
        int n = z.nUnread();
        out.append((const char*)z.getPtr(), (size_t)n);
        z.advance(n);
        z.checkpoint();
      }
    }
  } catch (ZlibEndOfStream&) {
    // The last four bytes of the zlib format are a checksum and produce no output, so the end
    // arrives as an exception out of check, after all the text has been taken.
    ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(out, text);
}

TEST(FdInStream, TimesOutOnSilentPipe) {
  Pipe p;
  FdInStream in(p.fds[0]);
  in.setTimeout(30);
  auto t0 = std::chrono::steady_clock::now();
  try {
    in.readU8();
    FAIL();
  } catch (plat::TimedOut& e) {
    EXPECT_STREQ(e.message, "Timed out");
    EXPECT_STREQ(e.typeName, "TimedOut");
  }
  // The bound lies 5 ms under the 30 ms time-out, leaving slack for rounding in the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  EXPECT_TRUE(in.isTimedOut());
  // Once timed out the stream fails at once, even with data waiting.
  ASSERT_EQ(write(p.fds[1], "x", 1), 1);
  EXPECT_THROW(in.readU8(), plat::TimedOut);
}

TEST(FdInStream, NonBlockingModeReportsWouldBlockAndEnd) {
  Pipe p;
  fcntl(p.fds[0], F_SETFL, O_NONBLOCK);
  FdInStream in(p.fds[0]);
  in.setNonBlocking(true);
  EXPECT_FALSE(in.check(1, false));
  // Half of a four-byte number. The failed readU32 goes back to the checkpoint, so these two bytes
  // are not lost, and the retry joins them with the next two, high byte first.
  ASSERT_EQ(write(p.fds[1], "\x01\x02", 2), 2);
  in.checkpoint();
  EXPECT_THROW(in.readU32(), BlockException);
  EXPECT_EQ(in.pos(), 0);  // rewound to the checkpoint
  ASSERT_EQ(write(p.fds[1], "\x03\x04", 2), 2);
  EXPECT_EQ(in.readU32(), 0x01020304u);
  // With the last write end closed, an empty pipe reports its end instead of "would block".
  close(p.fds[1]);
  p.fds[1] = -1;
  try {
    in.readU8();
    FAIL();
  } catch (EndOfStream& e) {
    EXPECT_STREQ(e.message, "End of IO stream");
  }
}

TEST(FdInStream, ReadSomeOfABufferOrMoreSkipsTheBuffer) {
  Pipe p;
  fcntl(p.fds[0], F_SETFL, O_NONBLOCK);
  FdInStream in(p.fds[0], 4096);
  in.setNonBlocking(true);
  std::vector<uint8_t> sent(20000);
  // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern, so a block
  // copied from a wrong multiple of 256 is noticed.
  for (size_t i = 0; i < sent.size(); i++) sent[i] = (uint8_t)(i * 7 + i / 251);
  ASSERT_EQ(write(p.fds[1], sent.data(), sent.size()), (ssize_t)sent.size());
  std::vector<uint8_t> got(sent.size());
  got[0] = in.readU8();  // the buffer now holds the next 4095 bytes
  EXPECT_EQ(in.nUnread(), 4095);
  // Buffered bytes first, then a read straight into the caller's buffer
  // (more than the stream's buffer holds), then a small request through
  // the buffer again.
  size_t at = 1;
  // The position runs 1, 4096, 14096, 14196, which leaves 5804 bytes for the loop further down.
  struct Step {
    int want, gets;
  } steps[] = {{10000, 4095}, {10000, 10000}, {100, 100}};
  for (const Step& st : steps) {
    EXPECT_EQ(in.readSome(&got[at], st.want), st.gets);
    at += (size_t)st.gets;
    EXPECT_EQ(in.pos(), (int)at);
  }
  EXPECT_GT(in.nUnread(), 0);  // the small request filled the buffer
  in.rewind();                 // committed: no way back
  EXPECT_EQ(in.pos(), (int)at);
  while (int n = in.readSome(&got[at], 8192)) at += (size_t)n;
  EXPECT_EQ(at, sent.size());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(in.readSome(got.data(), 8192), 0);  // nothing more for now
  close(p.fds[1]);
  p.fds[1] = -1;
  // An open but empty pipe gave 0 just above; a closed one must throw, so a caller can tell
  // "later" from "never".
  EXPECT_THROW(in.readSome(got.data(), 8192), EndOfStream);
}

// One read through the stream for each state of the descriptor: the read
// that finds data at once, the end, a read the descriptor refuses, and the
// ways a stream waits when nothing is there yet.
TEST(FdInStream, ReadOutcomeByDescriptorState) {
  // Nothing means that check returns false without an exception; the other outcomes are the result
  // of one readU8.
  enum Outcome { Byte, Nothing, End, ReadFails, TimesOut };
  struct Case {
    const char* name;
    bool fdNonBlocking;      // O_NONBLOCK on the read end
    bool streamNonBlocking;  // setNonBlocking(true)
    int timeout;
    enum { Empty, Data, LateData, Closed, WriteEnd } state;
    Outcome outcome;
  } cases[] = {
      {"data", false, false, -1, Case::Data, Byte},
      {"data, time-out on a blocking descriptor", false, false, 5000, Case::Data, Byte},
      {"data, non-blocking", true, true, -1, Case::Data, Byte},
      {"data after a wait, no time-out", true, false, -1, Case::LateData, Byte},
      {"data after a wait, time-out", true, false, 60000, Case::LateData, Byte},
      {"nothing yet, non-blocking", true, true, -1, Case::Empty, Nothing},
      {"end", false, false, -1, Case::Closed, End},
      {"end, non-blocking", true, true, -1, Case::Closed, End},
      {"end, time-out on a blocking descriptor", false, false, 5000, Case::Closed, End},
      {"nothing within the time-out, blocking descriptor", false, false, 20, Case::Empty, TimesOut},
      {"nothing within the time-out, non-blocking descriptor", true, false, 20, Case::Empty,
       TimesOut},
      {"read from the write end", false, false, -1, Case::WriteEnd, ReadFails},
      {"read from the write end, non-blocking", false, true, -1, Case::WriteEnd, ReadFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    // The write end of a pipe is not open for reading, so a read on it fails with EBADF whatever
    // the blocking mode.
    int fd = c.state == Case::WriteEnd ? p.fds[1] : p.fds[0];
    if (c.fdNonBlocking) fcntl(fd, F_SETFL, O_NONBLOCK);
    FdInStream in(fd);
    in.setTimeout(c.timeout);
    in.setNonBlocking(c.streamNonBlocking);
    if (c.state == Case::Data) {
      ASSERT_EQ(write(p.fds[1], "\x5a", 1), 1);
    }
    if (c.state == Case::Closed) {
      close(p.fds[1]);
      p.fds[1] = -1;
    }
    // The writer may run before or after the read begins; both orders must give the byte.
    std::thread late;
    if (c.state == Case::LateData)
      late = std::thread([&] { EXPECT_EQ(write(p.fds[1], "\x5a", 1), 1); });
    switch (c.outcome) {
    case Byte: EXPECT_EQ(in.readU8(), 0x5a); break;
    case Nothing:
      EXPECT_FALSE(in.check(1, false));
      EXPECT_EQ(in.pos(), 0);
      break;
    case End:
      try {
        in.readU8();
        ADD_FAILURE() << "no end";
      } catch (EndOfStream& e) {
        EXPECT_STREQ(e.message, "End of IO stream");
      }
      break;
    case ReadFails:
      try {
        in.readU8();
        ADD_FAILURE() << "no failure";
      } catch (plat::SystemException& e) {
        EXPECT_EQ(e.getErrorCode(), EBADF);
        EXPECT_EQ(strncmp(e.message, "read", 4), 0) << e.message;
      }
      break;
    case TimesOut:
      EXPECT_THROW(in.readU8(), plat::TimedOut);
      EXPECT_TRUE(in.isTimedOut());
      break;
    }
    // Must happen before the iteration ends: the thread uses p by reference, and destroying a
    // std::thread that is still joinable terminates the program.
    if (late.joinable()) late.join();
  }
}

// The checkpoint a buffered stream takes is its position, also after
// refills have moved the kept bytes to the buffer's start: repositioning
// from it lands on the right byte.
TEST(FdInStream, CheckpointsKeepTheirPositionAcrossRefills) {
  Pipe p;
  std::vector<uint8_t> sent(200);
  // 13 is odd, so all 200 values differ modulo 256 and landing on any wrong byte is seen.
  for (size_t i = 0; i < sent.size(); i++) sent[i] = (uint8_t)(i * 13 + 1);
  ASSERT_EQ(write(p.fds[1], sent.data(), sent.size()), (ssize_t)sent.size());
  FdInStream in(p.fds[0], 16);
  int at = 0;
  // n is at most 11, so back is at most at + 11, and this bound keeps that index inside the data.
  for (int step = 0; at + 12 < (int)sent.size(); step++) {
    in.checkpoint();
    uint8_t skipped[12];
    int n = 1 + step % 11;  // crosses the 16-byte buffer's end now and then
    in.readBytes(skipped, n);
    // Lands anywhere from the checkpoint to the byte just after those read. Step 2 starts at 3,
    // reads 3 bytes and goes back to 3 + 2 % 4 = 5; step 11 reads 1 byte and stays right behind
    // it.
    int back = at + (step % (n + 1));
    in.reposition(back);
    ASSERT_EQ(in.pos(), back) << "step " << step;
    ASSERT_EQ(in.readU8(), sent[(size_t)back]) << "step " << step;
    at = back + 1;
  }
  in.checkpoint();
  // Bytes before the checkpoint may already be dropped from the buffer, so going back past it is
  // refused.
  EXPECT_THROW(in.reposition(in.pos() - 1), plat::Exception);
}

TEST(FdInStream, DescriptorAboveSelectLimitIsRefused) {
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max <= (rlim_t)FD_SETSIZE + 1) GTEST_SKIP() << "descriptor limit too low";
  struct rlimit raised = rl;
  // The limit is one above the highest number allowed, so FD_SETSIZE + 2 leaves room for a
  // descriptor numbered FD_SETSIZE. The old limit is put back at the end, since it applies to the
  // whole process.
  if (raised.rlim_cur <= (rlim_t)FD_SETSIZE + 1) raised.rlim_cur = FD_SETSIZE + 2;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  Pipe p;
  fcntl(p.fds[0], F_SETFL, O_NONBLOCK);
  // A duplicate shares its status flags with the original, so this one is non-blocking too. Its
  // read finds nothing, and the stream must then wait with select, whose fd_set holds only numbers
  // below FD_SETSIZE.
  int high = fcntl(p.fds[0], F_DUPFD_CLOEXEC, FD_SETSIZE);
  ASSERT_GE(high, FD_SETSIZE);
  {
    FdInStream in(high);
    in.setOwn(true);
    try {
      in.readU8();
      FAIL();
    } catch (plat::SystemException& e) {
      EXPECT_EQ(e.getErrorCode(), EMFILE);
      EXPECT_EQ(strncmp(e.message, "select", 6), 0) << e.message;
    }
  }
  setrlimit(RLIMIT_NOFILE, &rl);
}

TEST(FdOutStream, SlowPeerGrowsBufferThenWriteTimesOut) {
  Pipe p;
  fcntl(p.fds[1], F_SETFL, O_NONBLOCK);
  // The pipe takes 64 KiB, the buffer grows to 256 KiB.
  FdOutStream out(p.fds[1], 256 * 1024);
  out.setWriteTimeout(30);
  std::vector<uint8_t> block(8192, 0x5a);
  int written = 0;
  try {
    for (;;) {
      out.writeBytes(block.data(), (int)block.size());
      // Counts only blocks that were accepted in full, not the one whose write timed out. The
      // limit below ends the test if the buffer grows without bound.
      written += (int)block.size();
      ASSERT_LT(written, 4 * 1024 * 1024);
    }
  } catch (plat::TimedOut& e) {
    EXPECT_STREQ(e.message, "Timed out");
  }
  EXPECT_GE(written, 256 * 1024);
  EXPECT_GT(out.bufferedLength(), 128 * 1024);
}

TEST(FdOutStream, WritesReachThePipeAndCloseWriteWaitsForPending) {
  Pipe p;
  {
    FdOutStream out(p.fds[1]);
    // The high byte goes out first, so the number reads back as "ABCD".
    out.writeU32(0x41424344);
    // Bytes pending: no shutdown is attempted (a pipe would refuse it).
    EXPECT_TRUE(out.closeWrite());
    out.flush();
    EXPECT_EQ(out.length(), 4);
    // With nothing pending any more, the shutdown is really attempted, and a pipe refuses it.
    EXPECT_THROW(out.closeWrite(), plat::SystemException);  // not a socket
  }
  char buf[4];
  ASSERT_EQ(read(p.fds[0], buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ABCD");
}

TEST(BufferedStreams, ExportImportUnreadAndLimits) {
  Pipe p;
  ASSERT_EQ(write(p.fds[1], "abcdefgh", 8), 8);
  FdInStream a(p.fds[0], 64);
  a.readU16();
  // Brings all of "cdefgh" into the buffer, since only buffered bytes are exported. The pipe is
  // then empty, so b can get them from the import alone.
  a.check(6);
  MemOutStream saved;
  a.exportUnread(&saved);
  FdInStream b(p.fds[0], 64);
  MemInStream sin(saved.data(), saved.length());
  b.importUnread(&sin);
  EXPECT_STREQ(b.readStringOfLength(6).c_str(), "cdefgh");

  // Six saved bytes cannot fit a buffer of 4.
  FdInStream small(p.fds[0], 4);
  MemInStream sin2(saved.data(), saved.length());
  try {
    small.importUnread(&sin2);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "Too much data for InStream buffer");
  }
}

TEST(BufferedStreams, NullOutStreamCountsEverything) {
  NullOutStream n;
  std::vector<uint8_t> big(5000, 1);
  n.writeBytes(big.data(), (int)big.size());
  // Adds 2000 items of 4 bytes to the one large block, so both small and bulk writes are counted.
  for (int i = 0; i < 2000; i++) n.writeU32(7);
  EXPECT_EQ(n.length(), 5000 + 8000);
  EXPECT_EQ(n.spaceLeft(), 0x7fffffff);
}

TEST(PseudoRandomStream, DeterministicAndBoundedItems) {
  // c differs from a in the first seed only, which is enough to change the stream.
  PseudoRandomStream a(1, 2, 3, 4), b(1, 2, 3, 4), c(5, 2, 3, 4);
  uint8_t x[40], y[40], z[40];
  a.readBytes(x, 40);
  b.readBytes(y, 40);
  c.readBytes(z, 40);
  EXPECT_EQ(memcmp(x, y, 40), 0);
  EXPECT_NE(memcmp(x, z, 40), 0);
  EXPECT_EQ(a.pos(), 40);
  // A refill yields 8 bytes, 4 from each generator, so 9 bytes in one piece are more than it can
  // ever supply.
  uint8_t scratch[9];
  try {
    a.readBytesPtr(scratch, 9);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "InStream overrun: buffer size exceeded");
  }
}

TEST(PseudoRandomStream, IdentitySeedPinsTheShuffleOrder) {
  // The order one host name gives is part of the behaviour clients rely on
  // (one machine keeps its order): a change to the seeding, the generators
  // or the draw shows here.
  auto order = [](const char* identity) {
    // Each call starts a new stream, so no state carries over and equal names must give equal
    // orders.
    PseudoRandomStream r = PseudoRandomStream::fromIdentity(identity);
    std::vector<int> v{0, 1, 2, 3, 4, 5, 6, 7};
    rdr::shuffle(r, v.data(), v.size());
    return v;
  };
  std::vector<int> pinned{1, 2, 5, 0, 6, 3, 4, 7};
  EXPECT_EQ(order("buildhost"), pinned);
  EXPECT_EQ(order("buildhost"), order("buildhost"));
  EXPECT_NE(order("buildhost"), order("otherhost"));
  // A null identity hashes as the empty text.
  EXPECT_EQ(order(nullptr), order(""));

  // fromSeed is the PCG32 seeding: state 0, step, add seed, step.
  PseudoRandomStream a = PseudoRandomStream::fromSeed(42);
  uint64_t s1 = 1 + 42, s2 = 3 + 42; // one step from state 0 is the increment
  s1 = s1 * 6364136223846793005ULL + 1;
  s2 = s2 * 6364136223846793005ULL + 3;
  // Starts from the finished states: for the first generator 0 steps to 1, plus 42 is 43, and one
  // more step gives 43 times the multiplier plus 1.
  PseudoRandomStream b(s1, 1, s2, 3);
  uint8_t x[32], y[32];
  a.readBytes(x, 32);
  b.readBytes(y, 32);
  EXPECT_EQ(memcmp(x, y, 32), 0);
}

TEST(FdOutStream, BulkBlockGoesOutInOneWriteWithinTheConfiguredMaximum) {
  struct Writes : FdOutStream::Callback {
    int calls = 0;
    void writeDone(FdOutStream*, bool blocked) override {
      calls++;
      EXPECT_FALSE(blocked);
    }
  };
  Pipe p;
  fcntl(p.fds[1], F_SETPIPE_SZ, 1 << 20);
  // Asking for a larger pipe may be refused; below 128 KiB the single 64 KiB write is not relied
  // on and the test is skipped.
  if (fcntl(p.fds[1], F_GETPIPE_SZ) < (1 << 17)) GTEST_SKIP() << "pipe too small";
  std::vector<uint8_t> block(65536, 0x33);
  {
    Writes w;
    FdOutStream out(p.fds[1]);
    out.setCallback(&w);
    EXPECT_EQ(out.end - out.ptr, 65536);
    // The block equals the room in the buffer, so all 65536 bytes can leave together; pieces of 16
    // KiB would make four calls.
    out.writeBytes(block.data(), (int)block.size());
    out.flush();
    EXPECT_EQ(w.calls, 1);  // one write, not one per 16 KiB
    out.setCallback(nullptr);
  }
  std::vector<uint8_t> back(65536);
  ASSERT_EQ(read(p.fds[0], back.data(), back.size()), 65536);
  EXPECT_EQ(back, block);
  // A smaller maximum caps the starting buffer too.
  FdOutStream small(p.fds[1], 20000);
  EXPECT_EQ(small.end - small.ptr, 20000);
  EXPECT_EQ(small.spaceLeft(), 20000);
}
