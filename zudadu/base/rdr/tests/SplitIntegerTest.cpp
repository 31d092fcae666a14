// Big-endian integers that meet the end of a stream's buffer: the inline
// readers and writers hand over to their out-of-line paths, which must give
// the same values, bytes and positions as a value read or written whole.

#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace rdr;

namespace {

std::vector<uint8_t> pattern(int n) {
  std::vector<uint8_t> v((size_t)n);
  for (int i = 0; i < n; i++) v[(size_t)i] = (uint8_t)(0x11 + i * 7);
  return v;
}

// Serves the data a few bytes per refill through a small buffer: the unread
// bytes move to its front and at most chunkSize new ones follow, so that a
// value straddling a refill is either completed in the buffer or, for small
// chunks, gathered piece by piece.
class ChunkInStream : public InStream {
public:
  ChunkInStream(const std::vector<uint8_t>& d, int chunkSize) : data(d), chunk(chunkSize) {
    rewindable = false;
    ptr = end = buf;
  }
  int pos() override { return (int)(off - (size_t)(end - ptr)); }

protected:
  bool refill(int) override {
    if (off == data.size()) throw EndOfStream("End of chunk stream");
    size_t keep = (size_t)(end - ptr);
    std::copy_n(ptr, keep, buf);
    size_t n = std::min({(size_t)chunk, data.size() - off, sizeof buf - keep});
    std::copy_n(data.data() + off, n, buf + keep);
    off += n;
    ptr = buf;
    end = buf + keep + n;
    return true;
  }

private:
  std::vector<uint8_t> data;
  int chunk;
  size_t off = 0;
  uint8_t buf[8];
};

// Writes into a small window; a full window is passed on to `sink` and the
// window starts again at its beginning.
class ChunkOutStream : public OutStream {
public:
  explicit ChunkOutStream(int windowSize) : window(windowSize) {
    ptr = buf;
    end = buf + window;
  }
  int length() override { return (int)(sink.size() + (size_t)(ptr - buf)); }
  int spaceLeft() override { return 0x7fffffff; }
  int overrun(int itemSize, int nItems) override {
    sink.insert(sink.end(), buf, ptr);
    ptr = buf;
    overruns++;
    return std::min(nItems, window / itemSize);
  }
  std::vector<uint8_t> all() {
    std::vector<uint8_t> v = sink;
    v.insert(v.end(), buf, ptr);
    return v;
  }
  int overruns = 0;

private:
  int window;
  uint8_t buf[8];
  std::vector<uint8_t> sink;
};

// Sizes of the reads or writes after a lead of single bytes: every value
// lands at every offset within chunks of every size.
const int kSizes[] = {2, 4, 4, 2, 2, 4, 1, 4, 2, 4};

} // namespace

TEST(SplitInteger, ReadsAcrossRefillsMatchWholeReads) {
  const std::vector<uint8_t> data = pattern(64);
  for (int chunk = 1; chunk <= 5; chunk++) {
    for (int lead = 0; lead < 4; lead++) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " lead " << lead);
      ChunkInStream in(data, chunk);
      size_t at = 0;
      for (int i = 0; i < lead; i++, at++) EXPECT_EQ(in.readU8(), data[at]);
      for (int size : kSizes) {
        uint32_t want = 0;
        for (int k = 0; k < size; k++) want = want << 8 | data[at + (size_t)k];
        uint32_t got = size == 1 ? in.readU8() : size == 2 ? in.readU16() : in.readU32();
        EXPECT_EQ(got, want) << "at " << at;
        at += (size_t)size;
        EXPECT_EQ(in.pos(), (int)at);
      }
      // The signed readers share the path.
      int32_t s32 = in.readS32();
      EXPECT_EQ((uint32_t)s32, (uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 |
                                   (uint32_t)data[at + 2] << 8 | data[at + 3]);
    }
  }
}

TEST(SplitInteger, ReadMeetingTheEndThrowsEndOfStream) {
  // Three bytes left for a u32, one for a u16: the end of the stream, not a
  // value made up from what was there.
  const std::vector<uint8_t> data = pattern(7);
  ChunkInStream in(data, 2);
  EXPECT_EQ(in.readU32(), 0x11181f26u);
  EXPECT_THROW(in.readU32(), EndOfStream);
  ChunkInStream in2(data, 3);
  in2.readU16();
  in2.readU32();
  EXPECT_THROW(in2.readU16(), EndOfStream);
}

TEST(SplitInteger, WritesAcrossFullWindowsMatchWholeWrites) {
  for (int window = 4; window <= 7; window++) {
    for (int lead = 0; lead < 4; lead++) {
      SCOPED_TRACE(testing::Message() << "window " << window << " lead " << lead);
      ChunkOutStream out(window);
      std::vector<uint8_t> want;
      uint32_t v = 0x01020304;
      for (int i = 0; i < lead; i++) {
        out.writeU8((uint8_t)(0xa0 + i));
        want.push_back((uint8_t)(0xa0 + i));
      }
      for (int size : kSizes) {
        v = v * 2654435761u + 12345;
        if (size == 1) out.writeU8((uint8_t)v);
        if (size == 2) out.writeU16((uint16_t)v);
        if (size == 4) out.writeU32(v);
        for (int k = size - 1; k >= 0; k--) want.push_back((uint8_t)(v >> (8 * k)));
        EXPECT_EQ(out.length(), (int)want.size());
      }
      out.writeS16(-2);
      out.writeS32(-3);
      for (int b : {0xff, 0xfe, 0xff, 0xff, 0xff, 0xfd}) want.push_back((uint8_t)b);
      EXPECT_EQ(out.all(), want);
      EXPECT_GT(out.overruns, 0);
    }
  }
}
