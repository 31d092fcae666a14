// A stream whose buffer is full up to an old checkpoint cannot take another
// byte: refilling must then fail with the overrun error (or report
// would-block when the source has nothing), never report progress without
// adding bytes. Every reader loop here is bounded, so a regression fails
// instead of hanging.

#include "zudadu/base/rdr/ByteReader.h"
#include "zudadu/base/rdr/FdInStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/PseudoRandomStream.h"
#include "zudadu/base/rdr/ZlibInStream.h"
#include "TrickleInStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace rdr;

namespace {

struct Pipe {
  int fds[2];
  Pipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void put(size_t n, char c = 'x') {
    std::string s(n, c);
    ASSERT_EQ(write(fds[1], s.data(), n), (ssize_t)n);
  }
};

std::vector<uint8_t> deflated(size_t n) {
  std::string text;
  for (size_t i = 0; text.size() < n; i++) text += "record " + std::to_string(i) + "\n";
  text.resize(n);
  uLongf len = compressBound((uLong)n);
  std::vector<uint8_t> out(len);
  EXPECT_EQ(compress(out.data(), &len, (const Bytef*)text.data(), (uLong)n), Z_OK);
  out.resize(len);
  return out;
}

enum Outcome { WouldBlock, Overrun, Spun, OtherError };

const char* name(Outcome o) {
  switch (o) {
  case WouldBlock: return "would-block";
  case Overrun: return "overrun error";
  case Spun: return "spun (true without new bytes)";
  default: return "other error";
  }
}

// A reader that keeps its checkpoint at the start of a unit and gathers
// whatever is available: it asks for one byte more than it holds until the
// stream says no. Every true answer must have added at least one byte.
Outcome gatherAll(InStream& in, int* buffered) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  in.checkpoint();
  for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; i++) {
    int before = in.nUnread();
    bool more;
    try {
      more = in.check(before + 1, false);
    } catch (plat::Exception& e) {
      *buffered = in.nUnread();
      return strcmp(e.message, "InStream overrun: buffer size exceeded") == 0 ? Overrun
                                                                             : OtherError;
    }
    *buffered = in.nUnread();
    if (!more) return WouldBlock;
    if (in.nUnread() <= before) return Spun;
  }
  return Spun;
}

} // namespace

TEST(FullBuffer, GatheringReaderStopsInsteadOfSpinning) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<InStream>(Pipe&, std::vector<std::unique_ptr<InStream>>&)> make;
    Outcome expect;
    int expectBuffered;  // -1: not checked
  };
  std::vector<uint8_t> z = deflated(100000);
  std::vector<Case> cases = {
    {"descriptor, more data than the buffer",
     [](Pipe& p, auto&) {
       p.put(200);
       auto s = std::make_unique<FdInStream>(p.fds[0], 64);
       s->setNonBlocking(true);
       return std::unique_ptr<InStream>(std::move(s));
     },
     Overrun, 64},
    {"descriptor, all data fits",
     [](Pipe& p, auto&) {
       p.put(30);
       auto s = std::make_unique<FdInStream>(p.fds[0], 64);
       s->setNonBlocking(true);
       return std::unique_ptr<InStream>(std::move(s));
     },
     WouldBlock, 30},
    {"zlib over a memory block larger than the buffer",
     [&z](Pipe&, auto& keep) {
       keep.push_back(std::make_unique<MemInStream>(z.data(), (int)z.size()));
       auto s = std::make_unique<ZlibInStream>(64);
       s->setUnderlying(keep.back().get());
       return std::unique_ptr<InStream>(std::move(s));
     },
     Overrun, 64},
    {"zlib over a source that would block",
     [&z](Pipe&, auto& keep) {
       auto src = std::make_unique<TrickleInStream>(z);
       src->feed(40);
       auto s = std::make_unique<ZlibInStream>(4096);
       s->setUnderlying(src.get());
       keep.push_back(std::move(src));
       return std::unique_ptr<InStream>(std::move(s));
     },
     WouldBlock, -1},
    {"in-memory pipe, writer idle",
     [](Pipe&, auto&) {
       auto s = std::make_unique<MemIoStream>(nullptr, -1, 64);
       for (int i = 0; i < 10; i++) s->writeU8((uint8_t)i);
       return std::unique_ptr<InStream>(std::move(s));
     },
     WouldBlock, 10},
    {"pseudo-random, more than its 8-byte buffer",
     [](Pipe&, auto&) {
       auto s = std::make_unique<PseudoRandomStream>(1, 2, 3, 4);
       s->readU8();
       return std::unique_ptr<InStream>(std::move(s));
     },
     Overrun, 15},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe p;
    std::vector<std::unique_ptr<InStream>> keep;
    std::unique_ptr<InStream> in = c.make(p, keep);
    int buffered = -1;
    Outcome o = gatherAll(*in, &buffered);
    EXPECT_EQ(o, c.expect) << name(o) << ", expected " << name(c.expect);
    if (c.expectBuffered >= 0) {
      EXPECT_EQ(buffered, c.expectBuffered);
    }
  }
}

TEST(FullBuffer, CheckpointReleasesRoomAndReadingContinues) {
  Pipe p;
  p.put(100, 'a');
  p.put(100, 'b');
  FdInStream in(p.fds[0], 64);
  in.setNonBlocking(true);
  int buffered;
  ASSERT_EQ(gatherAll(in, &buffered), Overrun);
  // The failed request consumed nothing: the unit is still there to read.
  EXPECT_EQ(in.pos(), 0);
  EXPECT_EQ(in.nUnread(), 64);
  std::string got;
  while (got.size() < 200) {
    ASSERT_TRUE(in.check(1, false)) << got.size();
    int n = in.nUnread();
    got.append((const char*)in.getPtr(), (size_t)n);
    in.advance(n);
    in.checkpoint();
  }
  EXPECT_EQ(got, std::string(100, 'a') + std::string(100, 'b'));
  EXPECT_FALSE(in.check(1, false));
}

TEST(FullBuffer, ByteReaderGathersABlockLargerThanAFullBuffer) {
  // The stream's buffer is full when the block starts: the items form must
  // fall back to gathering rather than fail.
  Pipe p;
  std::string data;
  for (int i = 0; i < 150; i++) data.push_back((char)('A' + i % 26));
  ASSERT_EQ(write(p.fds[1], data.data(), data.size()), (ssize_t)data.size());
  FdInStream in(p.fds[0], 64);
  in.setNonBlocking(true);
  ASSERT_TRUE(in.check(64, false));
  ASSERT_EQ(in.nUnread(), 64);
  ByteReader r;
  r.init(&in, 150);
  int nItems = 3;
  const uint8_t* block = r.readItems(&nItems, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(nItems, 1);
  EXPECT_EQ(std::string((const char*)block, 150), data);
}

TEST(FullBuffer, PseudoRandomValueStraddlingOutputsLosesNothing) {
  PseudoRandomStream a(7, 1, 9, 3), b(7, 1, 9, 3);
  uint8_t bytes[24];
  a.readBytes(bytes, 24);
  // Reads at odd offsets ask for more than is buffered: the unread bytes
  // must be kept, not replaced by the next outputs.
  EXPECT_EQ(b.readU8(), bytes[0]);
  for (int off = 1; off + 4 <= 21; off += 4) {
    uint32_t want = (uint32_t)bytes[off] << 24 | (uint32_t)bytes[off + 1] << 16 |
                    (uint32_t)bytes[off + 2] << 8 | bytes[off + 3];
    EXPECT_EQ(b.readU32(), want) << "at " << off;
  }
  EXPECT_EQ(b.readU16(), (uint16_t)(bytes[21] << 8 | bytes[22]));
  EXPECT_EQ(b.pos(), 23);
}

TEST(FullBuffer, GzipMegabyteInflatesForAReaderThatReleasesWhatItRead) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); i++) text += "glyph " + std::to_string(i * 7919) + ";";
  text.resize(1u << 20);
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> gz(deflateBound(&zs, (uLong)text.size()) + 64);
  zs.next_in = (Bytef*)text.data();
  zs.avail_in = (uInt)text.size();
  zs.next_out = gz.data();
  zs.avail_out = (uInt)gz.size();
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  gz.resize(zs.total_out);
  deflateEnd(&zs);

  // The stream keeps everything after the checkpoint for a rewind: a reader
  // that checkpoints after each piece reads any length.
  {
    MemInStream src(gz.data(), (int)gz.size());
    ZlibInStream z(0, true);
    z.setUnderlying(&src);
    std::string out(text.size(), 0);
    for (size_t off = 0; off < out.size(); off += 1000) {
      size_t n = std::min<size_t>(1000, out.size() - off);
      z.readBytes(&out[off], (int)n);
      z.checkpoint();
    }
    EXPECT_TRUE(out == text);
    EXPECT_THROW(z.readU8(), ZlibEndOfStream);
  }
  // One that never checkpoints gets the overrun error once the buffer holds
  // everything since the last checkpoint, not wrong data or a hang.
  {
    MemInStream src(gz.data(), (int)gz.size());
    ZlibInStream z(0, true);
    z.setUnderlying(&src);
    std::vector<char> buf(text.size());
    try {
      z.readBytes(buf.data(), (int)buf.size());
      FAIL();
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.message, "InStream overrun: buffer size exceeded");
    }
    EXPECT_EQ(z.pos(), 16800);
    EXPECT_EQ(memcmp(buf.data(), text.data(), 16800), 0);
  }
}
