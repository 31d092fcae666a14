/*
 * Tests the memory-backed streams together with the helpers built on them: TextWriter, ReadBudget
 * and ByteReader. Most tests write into a MemOutStream or lay out bytes by hand, then read them
 * through a MemInStream and compare values, positions and exceptions. A recurring rule is that an
 * operation which fails for lack of data or room leaves the stream as it was, so the tests go on
 * using it afterwards. TrickleInStream stands in where data must arrive in portions.
 */
#include "zudadu/base/rdr/ByteReader.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/ReadBudget.h"
#include "zudadu/base/rdr/TextWriter.h"
#include "TrickleInStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace rdr;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int b : l) v.push_back((uint8_t)b);
  return v;
}

std::vector<uint8_t> contents(MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

} // namespace

TEST(MemStream, IntegersAreBigEndianBothWays) {
  MemOutStream out;
  out.writeU8(0x12);
  out.writeU16(0x3456);
  out.writeU32(0x789abcde);
  EXPECT_EQ(contents(out), bytes({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde}));
  MemInStream in(out.data(), out.length());
  EXPECT_EQ(in.readU8(), 0x12);
  EXPECT_EQ(in.readU16(), 0x3456);
  EXPECT_EQ(in.readU32(), 0x789abcdeu);
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.pos(), 7);
}

TEST(MemStream, ReadingPastTheEndLeavesPointersAlone) {
  auto data = bytes({1, 2});
  MemInStream in(data.data(), (int)data.size());
  try {
    in.readU32();
    FAIL();
  } catch (EndOfStream& e) {
    EXPECT_STREQ(e.message, "End of in-memory input stream");
    EXPECT_STREQ(e.typeName, "EndOfStream");
  }
  // The read needs all four bytes before it moves, so the two that exist are still there for
  // readU16.
  EXPECT_EQ(in.pos(), 0);
  EXPECT_EQ(in.readU16(), 0x0102);
}

TEST(MemStream, StringsAndLimits) {
  MemOutStream out;
  out.writeString("hello");
  std::string longText(300, 'x');
  out.writeShortString(longText.c_str());
  out.writeString("abcdef", 3);
  MemInStream in(out.data(), out.length());
  EXPECT_STREQ(in.readString(100).c_str(), "hello");
  // The 300 characters come back as 255, and the next string still parses, so the excess is not
  // left in the stream.
  EXPECT_EQ(in.readShortString().length(), 255);
  EXPECT_STREQ(in.readString(3).c_str(), "abc");

  // A length above the maximum throws right after the length field.
  MemOutStream o2;
  o2.writeString("toolong");
  MemInStream in2(o2.data(), o2.length());
  EXPECT_THROW(in2.readString(6), StringTooLongException);
  EXPECT_EQ(in2.pos(), 4);
}

TEST(MemStream, HugeAnnouncedLengthDoesNotAllocateOrOverread) {
  // 0x7ffffff0 announced, 3 bytes present: end of stream, no giant buffer.
  auto data = bytes({0x7f, 0xff, 0xff, 0xf0, 'a', 'b', 'c'});
  MemInStream in(data.data(), (int)data.size());
  // The announced length is below the maximum passed here, so the length check lets it through and
  // only the missing data stops the read.
  EXPECT_THROW(in.readString(0x7fffffff), EndOfStream);
  // Above the signed range is always too long.
  auto d2 = bytes({0xff, 0xff, 0xff, 0xff});
  MemInStream in2(d2.data(), (int)d2.size());
  EXPECT_THROW(in2.readString(0x7fffffff), StringTooLongException);
}

TEST(MemStream, ValidatingReaderRepairsUtf8) {
  MemOutStream out;
  // The literal is split because b is a hex digit and would otherwise join the \xff escape. The
  // byte 0xff never occurs in valid UTF-8, so the validating reader puts U+FFFD (ef bf bd) in its
  // place.
  out.writeString("a\xff" "b");
  MemInStream in(out.data(), out.length());
  EXPECT_STREQ(in.readString(10, true).c_str(), "a\xef\xbf\xbd" "b");
  MemInStream raw(out.data(), out.length());
  EXPECT_STREQ(raw.readString(10, false).c_str(), "a\xff" "b");
}

TEST(MemStream, ReadLine) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // Carriage returns are dropped even inside a line, text without a final newline still counts as
  // a line, and a final newline does not start another, empty one.
  const Case cases[] = {
    {"ab\r\ncd", {"ab", "cd"}},
    {"a\rb\n", {"ab"}},
    {"\n\nx", {"", "", "x"}},
    {"one\ntwo\n", {"one", "two"}},
  };
  for (const Case& c : cases) {
    MemInStream in(c.input.data(), (int)c.input.size());
    for (const std::string& want : c.lines) {
      plat::DString line;
      in.readLine(line);
      EXPECT_EQ(want, line.c_str()) << c.input;
    }
    plat::DString line;
    EXPECT_THROW(in.readLine(line), EndOfStream) << c.input;
  }
}

TEST(MemStream, ReadLineLimitsNulAndRepair) {
  std::string s = "abcdef\n";
  MemInStream in(s.data(), (int)s.size());
  plat::DString line;
  EXPECT_THROW(in.readLine(line, 5), StringTooLongException);

  // The explicit length is needed: without it the string would end at the embedded NUL.
  std::string z("a\0b\n", 4);
  MemInStream in2(z.data(), (int)z.size());
  bool sawNul = false;
  // A limit of 0 does not mean zero characters, as the line passes. The NUL is reported through
  // the flag, and the result stays true.
  EXPECT_TRUE(in2.readLine(line, 0, &sawNul));
  EXPECT_TRUE(sawNul);
  EXPECT_STREQ(line.c_str(), "a");

  std::string bad = "x\xc3(\n";
  MemInStream in3(bad.data(), (int)bad.size());
  // 0xc3 opens a two-byte sequence but "(" cannot continue it, so only the first byte is replaced.
  // The false result reports the repair.
  EXPECT_FALSE(in3.readLine(line, 0, nullptr, true));
  EXPECT_STREQ(line.c_str(), "x\xef\xbf\xbd(");
}

TEST(MemStream, PaddedAndRandomBelow) {
  auto data = bytes({'a', 'b', 0, 'c', 'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7, 8});
  MemInStream in(data.data(), (int)data.size());
  char buf[4];
  // Takes all four bytes a, b, NUL, c and returns the length before the NUL. The next call takes
  // x, y, z, finds no NUL and returns -1; a size of 0 also gives -1 and consumes nothing.
  EXPECT_EQ(in.readPadded(buf, 4), 2);
  EXPECT_EQ(in.readPadded(buf, 3), -1);
  EXPECT_EQ(in.readPadded(buf, 0), -1);
  // A bound of 1 leaves 0 as the only result, yet the bytes 1 to 4 are consumed. A bound of 0
  // returns the next four bytes unreduced.
  EXPECT_EQ(in.readRandomBelow(1), 0u);
  EXPECT_EQ(in.readRandomBelow(0), 0x05060708u);
}

TEST(MemOutStream, BoundedStreamFullOnEleventhByteAndStillTerminates) {
  MemOutStream out(-1, 10);
  for (int i = 0; i < 10; i++) out.writeU8((uint8_t)('0' + i));
  try {
    out.writeU8('x');
    FAIL();
  } catch (OutStreamFull& e) {
    EXPECT_STREQ(e.message, "OutStream full");
    EXPECT_STREQ(e.typeName, "OutStreamFull");
  }
  EXPECT_EQ(out.length(), 10);
  // The terminator may go one byte over the bound of 10, so even a full stream can be used as a C
  // string.
  out.nulTerminate();
  EXPECT_EQ(out.length(), 11);
  EXPECT_STREQ((const char*)out.data(), "0123456789");
  out.nulTerminate();  // already terminated: no second NUL
  EXPECT_EQ(out.length(), 11);
  plat::DString s;
  out.takeString(s);
  EXPECT_STREQ(s.c_str(), "0123456789");
}

TEST(MemOutStream, CapacityRulesAndTakeData) {
  MemOutStream zero(0);
  // With a capacity of 0 there is no buffer until the first write.
  EXPECT_EQ(zero.data(), nullptr);
  zero.writeBytes("abc", 3);
  EXPECT_EQ(zero.length(), 3);

  MemOutStream def;
  std::string big(1000, 'q');
  def.writeBytes(big.data(), (int)big.size());
  EXPECT_EQ(def.length(), 1000);
  // A stream without a bound reports the largest int however much it already holds.
  EXPECT_EQ(def.spaceLeft(), 0x7fffffff);
  plat::MBuf<unsigned char> b = def.takeData();
  EXPECT_EQ(b.length(), 1000);
  EXPECT_EQ(memcmp(b.data(), big.data(), 1000), 0);
  EXPECT_EQ(def.length(), 0);
  def.writeU8(1);  // usable again after taking the data
  plat::MBuf<unsigned char> b2;
  def.takeBuffer(b2);
  EXPECT_EQ(b2.length(), 1);
}

TEST(MemOutStream, IntegerWritesThatNeedRoomGrowOrFailWholly) {
  // Three bytes of room at first: every u32 and the u16 after the first u32
  // meet the end of the buffer.
  MemOutStream grow(3);
  grow.writeU16(0x0102);
  grow.writeU32(0x03040506);
  grow.writeU16(0x0708);
  // The multiplication repeats i in all four bytes, so the expected data is each i four times,
  // whatever the byte order.
  for (uint32_t i = 0; i < 100; i++) grow.writeU32(i * 0x01010101u);
  std::vector<uint8_t> want = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  for (uint32_t i = 0; i < 100; i++)
    for (int k = 0; k < 4; k++) want.push_back((uint8_t)i);
  EXPECT_EQ(contents(grow), want);

  // A bounded stream refuses a value that does not fit whole and keeps
  // what it had.
  MemOutStream bounded(-1, 7);
  bounded.writeU32(0x61626364);
  bounded.writeU16(0x6566);
  // Six of the seven bytes are used. The one free byte must not receive the first part of a value,
  // so both the u32 and the u16 are refused whole.
  EXPECT_THROW(bounded.writeU32(0x31323334), OutStreamFull);
  EXPECT_THROW(bounded.writeU16(0x3132), OutStreamFull);
  EXPECT_EQ(contents(bounded), bytes({'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(MemOutStream, WriteBytesOverBoundFailsAndKeepsData) {
  MemOutStream out(4, 8);
  out.writeBytes("abcde", 5);
  // 5 + 4 is over the bound of 8, and none of the four bytes is stored even though three would
  // fit.
  EXPECT_THROW(out.writeBytes("1234", 4), OutStreamFull);
  EXPECT_EQ(out.length(), 5);
  EXPECT_EQ(out.spaceLeft(), 3);
}

TEST(TextWriter, KeepsUncountedNul) {
  MemOutStream out(0);
  TextWriter w(&out);
  w.write("ab");
  EXPECT_EQ(out.length(), 2);
  EXPECT_STREQ((const char*)out.data(), "ab");
  // "-42-" adds 4 characters and the string 600. The temporary string lives until the end of the
  // full expression, so its pointer is valid during the call.
  w.printf("-%d-%s", 42, std::string(600, 'z').c_str());
  EXPECT_EQ(out.length(), 2 + 4 + 600);
  EXPECT_EQ(strlen((const char*)out.data()), (size_t)out.length());
  // The text ends at the NUL despite the length of 10, so "hidden" is not written. The last 8
  // bytes are then 3 for "xyz", 2 * 2 for the repeated U+00E9 and 1 for "!".
  w.write("xyz\0hidden", 10);
  w.writeCodePoint(0xe9, 2);
  w.writeCodePoint('!');
  std::string all((const char*)out.data(), out.length());
  EXPECT_EQ(all.substr(all.size() - 8), "xyz\xc3\xa9\xc3\xa9!");
  // The highest Unicode code point is 0x10ffff.
  EXPECT_THROW(w.writeCodePoint(0x110000), plat::Exception);
}

TEST(InStream, RewindRepositionAndNonRewindable) {
  auto data = bytes({1, 2, 3, 4, 5, 6});
  MemInStream in(data.data(), (int)data.size());
  in.readU8();
  in.checkpoint();
  in.readU16();
  in.rewind();
  EXPECT_EQ(in.readU8(), 2);
  // Positions count from the start of the stream, not from the checkpoint at 1, so 4 leads to the
  // value 5. Position 0 lies before the checkpoint and is refused.
  in.reposition(4);
  EXPECT_EQ(in.readU8(), 5);
  try {
    in.reposition(0);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "Can't reposition before checkpoint");
  }
}

TEST(InStream, ReadSomeTakesWhatIsThereAndCommits) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 50; i++) data.push_back((uint8_t)i);
  TrickleInStream in(data);
  uint8_t buf[64];
  EXPECT_EQ(in.readSome(buf, 10), 0);  // nothing fed yet
  in.feed(20);
  in.checkpoint();
  EXPECT_EQ(in.readU8(), 0);  // consumed, not yet committed
  EXPECT_EQ(in.readSome(buf, 64), 19);  // what is there, not what was asked
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[18], 19);
  in.rewind();  // everything before and by readSome was committed
  EXPECT_EQ(in.pos(), 20);
  in.feed(30);
  EXPECT_EQ(in.readSome(buf, 5), 5);
  EXPECT_EQ(buf[4], 24);
  EXPECT_EQ(in.readSome(buf, 0), 0);
  // 50 bytes were fed in all, and 20 + 5 of them are already taken.
  EXPECT_EQ(in.readSome(buf, 64), 25);
  in.close();
  // A result of 0 means nothing is there yet, so a closed and drained stream has to throw instead.
  EXPECT_THROW(in.readSome(buf, 64), EndOfStream);

  MemInStream mem(data.data(), 3);
  EXPECT_EQ(mem.readSome(buf, 64), 3);
  EXPECT_THROW(mem.readSome(buf, 64), EndOfStream);
}

TEST(ReadBudget, BytesLeftFollowTheStreamPosition) {
  std::vector<uint8_t> data(100);
  MemInStream in(data.data(), (int)data.size());
  ReadBudget budget(40, 60000);
  EXPECT_EQ(budget.bytesLeft(), INT_MAX);  // no turn begun
  in.skip(10);
  // The budget counts from the position at this call, so the 10 bytes skipped before do not use it
  // up.
  budget.begin(&in);
  EXPECT_EQ(budget.bytesLeft(), 40);
  in.skip(30);
  EXPECT_EQ(budget.bytesLeft(), 10);
  EXPECT_FALSE(budget.spent());
  in.skip(15);
  // 45 bytes were read against a budget of 40; the result stops at 0 and does not go negative.
  EXPECT_EQ(budget.bytesLeft(), 0);
  EXPECT_TRUE(budget.spent());
}

TEST(ByteReader, ContiguousBlockIsZeroCopyAndLenMismatchThrows) {
  auto data = bytes({1, 2, 3, 4, 5});
  MemInStream in(data.data(), (int)data.size());
  ByteReader r;
  r.init(&in, 3);
  const uint8_t* p = r.read(false);
  // The block lies whole in the stream's memory, so the reader returns a pointer into it. It is
  // valid only as long as that memory is.
  EXPECT_EQ(p, data.data());
  r.init(&in, 2, nullptr, true);
  r.init(&in, 2);  // same length: continues
  // A new length is accepted once the previous block has been read, but not while one is pending.
  // The refusal keeps the pending two-byte block, which the next read delivers.
  EXPECT_THROW(r.init(&in, 1), plat::Exception);
  p = r.read(false);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, data.data() + 3);  // forced copy
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(p[1], 5);
}
