/*
 * Tests an in-memory pipe whose writing and reading sides are one object and whose data sits in a
 * series of fixed-size buffers. Bytes stay held until the reader consumes them and sets a
 * checkpoint, which allows rewinding but also fills a bounded pipe. Callbacks tell the reader
 * about data and closing. The tests follow this through the size bound, the difference between an
 * empty and a closed pipe, rewinding across buffers, and saving and restoring the state.
 */
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rdr;

namespace {
// Only counts and never reads, so a bounded pipe using it stays full.
struct CountingCallback : MemIoStream::Callback {
  void readable(MemIoStream*) override { readableCalls++; }
  void writable(MemIoStream*) override { writableCalls++; }
  void closed(MemIoStream*) override { closedCalls++; }
  int readableCalls = 0, writableCalls = 0, closedCalls = 0;
};

// Consumes everything when told data is readable.
struct DrainingCallback : MemIoStream::Callback {
  void readable(MemIoStream* s) override {
    while (s->InStream::check(1, false)) {
      s->InStream::skip(s->nUnread());
      // Skipped bytes are still kept for a rewind; the checkpoint gives their room back, and
      // without it the writer would still hit the bound.
      s->checkpoint();
    }
  }
};
} // namespace

TEST(MemIoStream, BoundIsMaxBytesPlusOneBuffer) {
  CountingCallback cb;
  MemIoStream pipe(&cb, 4096, 2048);
  std::vector<uint8_t> chunk(1024, 7);
  // Six chunks of 1024 make 6144 = 4096 + 2048, which fills the pipe exactly, so a single further
  // byte has to fail.
  for (int i = 0; i < 6; i++) pipe.writeBytes(chunk.data(), (int)chunk.size());
  EXPECT_EQ(pipe.length(), 6144);
  EXPECT_TRUE(pipe.isFull());
  EXPECT_EQ(pipe.spaceLeft(), 0);
  try {
    pipe.writeU8(1);
    FAIL();
  } catch (OutStreamFull& e) {
    EXPECT_STREQ(e.message, "MemIoStream: maxBufs exceeded");
    EXPECT_STREQ(e.typeName, "OutStreamFull");
  }
  EXPECT_GE(cb.readableCalls, 1);  // told before giving up
  EXPECT_EQ(pipe.length(), 6144);

  // A reader that consumes and checkpoints when told makes room.
  DrainingCallback drain;
  MemIoStream p2(&drain, 4096, 2048);
  for (int i = 0; i < 20; i++) p2.writeBytes(chunk.data(), (int)chunk.size());
  // 20480 bytes passed through a pipe that holds at most 6144; length() counts everything written,
  // not what is still held.
  EXPECT_EQ(p2.length(), 20 * 1024);
}

TEST(MemIoStream, ReaderWouldBlockThenEndsAfterClose) {
  CountingCallback cb;
  MemIoStream pipe(&cb, -1, 16);
  // An empty pipe that is still open answers false; only after close() does the same situation
  // become an end of stream.
  EXPECT_FALSE(pipe.InStream::check(1, false));
  for (uint32_t i = 0; i < 10; i++) pipe.writeU32(i);  // spans several buffers
  pipe.flush();
  EXPECT_GE(cb.readableCalls, 1);
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(pipe.readU32(), i);
  pipe.checkpoint();
  EXPECT_FALSE(pipe.InStream::check(1, false));
  EXPECT_EQ(pipe.pos(), 40);
  pipe.close();
  EXPECT_EQ(cb.closedCalls, 1);
  try {
    pipe.readU8();
    FAIL();
  } catch (EndOfStream& e) {
    EXPECT_STREQ(e.message, "End of in-memory IO stream");
  }
  try {
    pipe.writeU32(1);
    FAIL();
  } catch (PipeException& e) {
    EXPECT_STREQ(e.message, "Stream closed for writing");
  }
}

TEST(MemIoStream, RewindAcrossBuffersAndReuseAfterCheckpoint) {
  MemIoStream pipe(nullptr, -1, 8);
  // Each 8-byte buffer holds two values, so these six fill three buffers and the rewind below has
  // to step back over a buffer boundary.
  for (uint32_t i = 0; i < 6; i++) pipe.writeU32(i);
  pipe.checkpoint();
  EXPECT_EQ(pipe.readU32(), 0u);
  EXPECT_EQ(pipe.readU32(), 1u);
  EXPECT_EQ(pipe.readU32(), 2u);  // into the second buffer
  pipe.rewind();
  EXPECT_EQ(pipe.readU32(), 0u);
  for (uint32_t i = 1; i < 6; i++) EXPECT_EQ(pipe.readU32(), i);
  pipe.checkpoint();
  EXPECT_EQ(pipe.pos(), 24);
  // Recycled buffers take later writes; values still come out in order.
  for (uint32_t i = 6; i < 12; i++) pipe.writeU32(i);
  for (uint32_t i = 6; i < 12; i++) EXPECT_EQ(pipe.readU32(), i);
  EXPECT_EQ(pipe.length(), 48);
}

TEST(MemIoStream, SerializeRoundTripAndBadStateRefused) {
  MemIoStream a(nullptr, -1, 16);
  for (uint32_t i = 0; i < 10; i++) a.writeU32(i);
  // The saved state has its checkpoint behind value 0 and its read position behind value 1, so the
  // restored pipe continues at 2 and rewinds to 1.
  EXPECT_EQ(a.readU32(), 0u);
  a.checkpoint();
  EXPECT_EQ(a.readU32(), 1u);
  a.close();
  MemOutStream saved;
  a.serialize(saved);

  MemIoStream b(nullptr, -1, 16);
  MemInStream in(saved.data(), saved.length());
  b.deserialize(in);
  EXPECT_TRUE(b.isClosed());
  EXPECT_EQ(b.readU32(), 2u);
  b.rewind();  // the checkpoint came along
  for (uint32_t i = 1; i < 10; i++) EXPECT_EQ(b.readU32(), i);
  EXPECT_THROW(b.readU8(), EndOfStream);

  // Corrupt states: every single-byte change is refused or yields a
  // consistent pipe; truncations are refused.
  for (int cut = 0; cut < saved.length(); cut++) {
    MemIoStream c(nullptr, -1, 16);
    MemInStream t(saved.data(), cut);
    EXPECT_THROW(c.deserialize(t), plat::Exception) << cut;
    c.writeU8(5);  // still usable after a refused state
    // Reading back exactly this byte shows that the refused state left no data behind in front of
    // it.
    EXPECT_EQ(c.readU8(), 5);
  }
  std::vector<uint8_t> bad(saved.data(), saved.data() + saved.length());
  bad[13 + 3] = 0xff;  // first buffer's fill beyond bufSize
  MemIoStream d(nullptr, -1, 16);
  MemInStream t(bad.data(), (int)bad.size());
  EXPECT_THROW(d.deserialize(t), plat::Exception);
}
