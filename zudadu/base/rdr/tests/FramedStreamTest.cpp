/*
 * Tests the layer that cuts messages into frames and joins them again. Each frame starts with a
 * two-byte big-endian header: the top bit marks the last frame of a message and the low 15 bits
 * give the payload length. Written bytes collect in a MemOutStream and are compared directly or
 * read back through InStreamV4, often over a TrickleInStream that releases them a few at a time.
 * When data runs out in the middle of a message, the parse starts again from the message start, so
 * the tests check both positions and the number of completed messages.
 */
#include "zudadu/base/rdr/FramedInStream.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "TrickleInStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rdr;

namespace {

std::vector<uint8_t> contents(MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// The caller must make sure that i + 1 is inside the vector; nothing is checked here.
uint16_t headerAt(const std::vector<uint8_t>& v, size_t i) {
  return (uint16_t)(v[i] << 8 | v[i + 1]);
}

// One message as the writer frames it: u32 id, string, u16 tail.
std::vector<uint8_t> sampleMessage() {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  // The payload is 23 bytes: 4 for the id, 4 + 13 for the string with its length, and 2 for the
  // tail.
  out.startMsg();
  out.writeU32(0xdeadbeef);
  out.writeString("hello framing");
  out.writeU16(0x1234);
  out.endMsg();
  return contents(mem);
}

// A resumable parser of sampleMessage: each attempt starts from the
// message start (the stream rewinds there when the data runs out).
struct Parser {
  explicit Parser(FramedInStream* in) : in(in) {}
  bool step() {
    // After an attempt that ran dry inside the body the message is already begun, and this call
    // has to return true again for the retry.
    if (!in->startMsg(false)) return false;
    // Running out of data comes back as false, while a real end of stream passes through as an
    // exception.
    return StateMachine::runState(&Parser::body, this, in);
  }
  bool body() {
    // The fields stay in locals until endMsg has succeeded, so an attempt that is cut short
    // changes neither the counter nor the last* members.
    uint32_t id = in->readU32();
    plat::String s = in->readString(100);
    uint16_t tail = in->readU16();
    in->endMsg();
    complete++;
    lastId = id;
    lastText = s.c_str();
    lastTail = tail;
    return true;
  }
  FramedInStream* in;
  int complete = 0;
  uint32_t lastId = 0;
  std::string lastText;
  uint16_t lastTail = 0;
};

} // namespace

TEST(OutStreamV4, EmptyMessageIsTwoBytes) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  out.startMsg();
  out.endMsg();
  EXPECT_EQ(contents(mem), (std::vector<uint8_t>{0x80, 0x00}));
}

TEST(OutStreamV4, LargePayloadIsCutIntoMaximalFrames) {
  MemOutStream mem(100000);
  OutStreamV4 out(&mem);
  std::vector<uint8_t> payload(70000);
  for (size_t i = 0; i < payload.size(); i++) payload[i] = (uint8_t)(i * 7);
  out.startMsg();
  out.writeBytes(payload.data(), (int)payload.size());
  // length() counts payload only; the headers are not included.
  EXPECT_EQ(out.length(), 70000);
  out.endMsg();
  std::vector<uint8_t> v = contents(mem);
  // 70000 = 2 * 32766 + 4468, so there are three frames and 3 * 2 header bytes.
  ASSERT_EQ(v.size(), 70000u + 6);
  EXPECT_EQ(headerAt(v, 0), 0x7ffe);
  EXPECT_EQ(headerAt(v, 2 + 32766), 0x7ffe);
  // The third header follows two full frames of 32768 bytes each; 0x9174 is the last-frame bit
  // 0x8000 plus 4468 (0x1174).
  EXPECT_EQ(headerAt(v, 4 + 2 * 32766), 0x9174);

  MemInStream min(v.data(), (int)v.size());
  InStreamV4 in(&min);
  ASSERT_TRUE(in.startMsg(true));
  std::vector<uint8_t> back(70000);
  in.readBytes(back.data(), 70000);
  EXPECT_EQ(back, payload);
  EXPECT_TRUE(in.atEnd());
  in.endMsg();
}

TEST(OutStreamV4, FlushSendsNonLastFrameAndNoEmptyFrames) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  out.startMsg();
  out.writeU8(0xaa);
  out.flush();
  // Nothing was written since the previous flush, so this one must not put an empty frame on the
  // wire.
  out.flush();
  out.writeU8(0xbb);
  out.endMsg();
  EXPECT_EQ(contents(mem), (std::vector<uint8_t>{0x00, 0x01, 0xaa, 0x80, 0x01, 0xbb}));
}

TEST(OutStreamV4, MisuseThrowsFrameErrors) {
  MemOutStream mem;
  OutStreamV4 out(&mem);
  try {
    out.writeU8(1);
    FAIL();
  } catch (FrameException& e) {
    EXPECT_STREQ(e.message, "FramedOutStream::endFrame: not in frame");
  }
  EXPECT_THROW(out.endMsg(), FrameException);
  out.startMsg();
  try {
    out.startMsg();
    FAIL();
  } catch (FrameException& e) {
    EXPECT_STREQ(e.message, "FramedOutStream::startMsg: already in msg");
  }
  out.endMsg();
  // Only the one valid empty message left a trace; the refused calls wrote nothing.
  EXPECT_EQ(mem.length(), 2);
}

TEST(InStreamV4, ValueStraddlingFramesAndEmptyFramesSkipped) {
  // u32 0x01020304 cut across frames, with an empty non-last frame between.
  std::vector<uint8_t> wire = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x02,
                               0x03, 0x80, 0x01, 0x04};
  MemInStream min(wire.data(), (int)wire.size());
  InStreamV4 in(&min);
  ASSERT_TRUE(in.startMsg(true));
  EXPECT_EQ(in.readU32(), 0x01020304u);
  EXPECT_TRUE(in.atEnd());
  // The last frame is used up, so the reader reports the end of the message instead of taking
  // further bytes from the stream below.
  EXPECT_THROW(in.readU8(), EndOfMsg);
  in.endMsg();
  EXPECT_TRUE(min.atEnd());
}

TEST(InStreamV4, EndMsgWithUnreadDataThrowsAndSkipToEndRecovers) {
  std::vector<uint8_t> v = sampleMessage();
  MemInStream min(v.data(), (int)v.size());
  InStreamV4 in(&min);
  ASSERT_TRUE(in.startMsg(true));
  in.readU32();
  try {
    in.endMsg();
    FAIL();
  } catch (FrameException& e) {
    EXPECT_STREQ(e.message, "FramedInStream::endMsg: data left in msg");
  }
  // The refused endMsg left the message open, so the remaining 19 payload bytes can still be
  // skipped and the message closed properly.
  in.skipToEnd();
  in.endMsg();
  EXPECT_TRUE(min.atEnd());
}

TEST(InStreamV4, TruncatedMessageIsEndOfStream) {
  std::vector<uint8_t> v = sampleMessage();
  // This cuts the u16 tail in half. Because the source is then closed, the gap is a definite end
  // of stream; on an open source step() would return false.
  v.resize(v.size() - 1);
  TrickleInStream min(v);
  min.feedAll();
  min.close();
  InStreamV4 in(&min);
  Parser p(&in);
  EXPECT_THROW(p.step(), EndOfStream);
  EXPECT_EQ(p.complete, 0);
}

TEST(InStreamV4, OneHeaderByteStartsNothing) {
  TrickleInStream t(sampleMessage());
  InStreamV4 in(&t);
  t.feed(1);
  // Half a header must not be consumed, or the next attempt would take the second header byte for
  // the first.
  EXPECT_FALSE(in.startMsg(false));
  EXPECT_EQ(t.pos(), 0);
  t.feed(1);
  EXPECT_TRUE(in.startMsg(false));
  EXPECT_EQ(t.pos(), 2);
}

TEST(InStreamV4, ByteAtATimeMessageIsReassembledExactlyOnce) {
  std::vector<uint8_t> v = sampleMessage();
  // Two messages back to back, the second written in several frames.
  MemOutStream mem;
  mem.writeBytes(v.data(), (int)v.size());
  {
    OutStreamV4 out(&mem);
    // Because of the flushes this message takes three frames, with payloads of 4, 10 (length plus
    // "second") and 2 bytes.
    out.startMsg();
    out.writeU32(7);
    out.flush();
    out.writeString("second");
    out.flush();
    out.writeU16(9);
    out.endMsg();
  }
  TrickleInStream t(contents(mem));
  InStreamV4 in(&t);
  Parser p(&in);
  size_t total = (size_t)mem.length();
  for (size_t i = 0; i < total; i++) {
    t.feed(1);
    // Repeats until a step finds too little data, so a message handed out twice would push the
    // count above 2.
    while (p.step()) {
    }
  }
  EXPECT_EQ(p.complete, 2);
  EXPECT_EQ(p.lastId, 7u);
  EXPECT_EQ(p.lastText, "second");
  EXPECT_EQ(p.lastTail, 9);
  t.close();
  // All messages are consumed and the source is closed, so asking for another one is an end of
  // stream, not a wait.
  EXPECT_THROW(p.step(), EndOfStream);
}

TEST(InStreamV4, SplitAtEveryPositionResumesFromCheckpoint) {
  std::vector<uint8_t> v = sampleMessage();
  // The upper bound is inclusive: the last round feeds the whole message and is the only one that
  // may succeed at the first step.
  for (size_t split = 0; split <= v.size(); split++) {
    TrickleInStream t(v);
    InStreamV4 in(&t);
    Parser p(&in);
    t.feed(split);
    bool done = p.step();
    EXPECT_EQ(done, split == v.size()) << split;
    if (!done) {
      // Nothing of the message is consumed: the stream is at the message
      // start (just behind the first header once that was complete).
      EXPECT_EQ(t.pos(), split >= 2 ? 2 : 0) << split;
      EXPECT_EQ(in.pos(), 0) << split;
      t.feedAll();
      EXPECT_TRUE(p.step()) << split;
    }
    EXPECT_EQ(p.complete, 1) << split;
    EXPECT_EQ(p.lastId, 0xdeadbeefu);
    EXPECT_EQ(p.lastText, "hello framing");
    EXPECT_EQ(p.lastTail, 0x1234);
  }
}

TEST(NonBlockingParse, MemoryRecordSplitAtEveryPosition) {
  // A plain (unframed) record: u16, string, u32, parsed with checkpoints.
  MemOutStream mem;
  mem.writeU16(0xabcd);
  mem.writeString("record");
  mem.writeU32(42);
  std::vector<uint8_t> v(mem.data(), mem.data() + mem.length());
  for (size_t split = 0; split <= v.size(); split++) {
    TrickleInStream t(v);
    t.feed(split);
    int parsed = 0;
    auto parse = [&]() -> bool {
      // Marks where the stream goes back to when a read runs dry; each attempt therefore parses
      // the record from its first byte.
      t.checkpoint();
      try {
        // Non-fatal checks are needed here because the ASSERT_ macros return void and cannot be
        // used in a lambda that returns bool.
        EXPECT_EQ(t.readU16(), 0xabcd);
        EXPECT_STREQ(t.readString(50).c_str(), "record");
        EXPECT_EQ(t.readU32(), 42u);
      } catch (BlockException&) {
        return false;
      }
      parsed++;
      return true;
    };
    bool done = parse();
    EXPECT_EQ(done, split == v.size()) << split;
    if (!done) {
      EXPECT_EQ(t.pos(), 0) << split;
      t.feedAll();
      EXPECT_TRUE(parse());
    }
    EXPECT_EQ(parsed, 1);
  }
}
