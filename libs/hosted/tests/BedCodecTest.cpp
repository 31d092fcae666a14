// The byte format: the encoder's widths, the decoder's checks and limits,
// back-references, times, unknown elements and finding a key in an encoded
// map.

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/tests/BedTestUtil.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
  void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
#define BED_TEST_MALLOC_HOOKS 1
#endif

using namespace hosted;
using bedtest::decodeHex;
using bedtest::encodeHex;
using bedtest::failure;

namespace {

// Sets "_MaxBedSize" for one test.
struct MaxSize {
  explicit MaxSize(int v) { maxBedSize.setParamInt(v, 10); }
  ~MaxSize() { maxBedSize.unsetParam(10); }
};

std::string roundTrip(const std::string& hex) { return encodeHex(*decodeHex(hex)); }

#ifdef BED_TEST_MALLOC_HOOKS
// The largest single allocation while a test watches.
std::atomic<size_t> largestAlloc{0};
std::atomic<bool> watching{false};
void onMalloc(const volatile void*, size_t size) {
  if (!watching) return;
  size_t cur = largestAlloc;
  while (size > cur && !largestAlloc.compare_exchange_weak(cur, size)) {
  }
}
void onFree(const volatile void*) {}
#endif

// The largest block allocated while f runs (0 where that cannot be seen).
template <typename F>
size_t largestAllocation(F&& f) {
#ifdef BED_TEST_MALLOC_HOOKS
  static bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  if (!installed) return 0;
  largestAlloc = 0;
  watching = true;
  f();
  watching = false;
  return largestAlloc;
#else
  f();
  return 0;
#endif
}

} // namespace

TEST(BedCodecTest, IntegersTakeTheSmallestSignedWidth) {
  struct {
    int64_t v;
    const char* bytes;
  } cases[] = {
    {0, "01 00"},
    {127, "01 7F"},
    {-128, "01 80"},
    {128, "21 00 80"},
    {-129, "21 FF 7F"},
    {32767, "21 7F FF"},
    {32768, "41 00 00 80 00"},
    {-2147483648LL, "41 80 00 00 00"},
    {2147483648LL, "61 00 00 00 00 80 00 00 00"},
    {-2147483649LL, "61 FF FF FF FF 7F FF FF FF"},
    {INT64_MIN, "61 80 00 00 00 00 00 00 00"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(c.bytes, encodeHex(BedInt(c.v)));
    EXPECT_EQ(c.v, decodeHex(c.bytes)->asInt().value);
  }
  // Wider fields than needed decode too, sign-extended from their width.
  EXPECT_EQ(-1, decodeHex("41 FF FF FF FF")->asInt().value);
  EXPECT_EQ(255, decodeHex("61 00 00 00 00 00 00 00 FF")->asInt().value);
}

TEST(BedCodecTest, BooleansAndUnknownFixedElements) {
  EXPECT_EQ("03 01", encodeHex(BedBool(true)));
  EXPECT_EQ("03 00", encodeHex(BedBool(false)));
  EXPECT_TRUE(decodeHex("03 01")->asBool().value);
  EXPECT_EQ("BED decode error", failure([] { decodeHex("03 02"); }));
  EXPECT_EQ("BED decode error", failure([] { BedBool::fromInt(2); }));

  // Type 3 with a 2-byte field, type 2 with a 1-byte field, type 9: kept
  // raw and written back unchanged.
  for (const char* raw : {"23 00 01", "02 05", "69 01 02 03 04 05 06 07 08", "8A 02 AB CD",
                          "A5 00 01 7F", "C7 00 00 00 00"}) {
    SCOPED_TRACE(raw);
    BedRef v = decodeHex(raw);
    ASSERT_NE(nullptr, dynamic_cast<BedUnknown*>(v.get()));
    EXPECT_TRUE(static_cast<BedUnknown&>(*v).isRaw());
    EXPECT_EQ(raw, encodeHex(*v));
  }
}

TEST(BedCodecTest, MapsUseBackReferencesForRepeatedStrings) {
  BedMap m;
  m.set("a", BedRef(new BedInt(1)));
  m.set("b", BedRef(new BedString("a")));
  const char* bytes = "E0 01 04 80 01 61 01 01 80 01 62 00 00";
  EXPECT_EQ(bytes, encodeHex(m));
  BedRef back = decodeHex(bytes, true);
  EXPECT_EQ(1, back->asMap().get("a").asInt().value);
  EXPECT_STREQ("a", back->asMap().get("b").asString().get());
  EXPECT_EQ(bytes, encodeHex(*back));

  // Strings of every length class; the string header widths.
  std::string s300(300, 'x');
  std::string h = encodeHex(BedString(s300.c_str()));
  EXPECT_EQ("A0 01 2C", h.substr(0, 8));
  std::string s70k(70000, 'y');
  EXPECT_EQ("C0 00 01 11 70", encodeHex(BedString(s70k.c_str())).substr(0, 14));
  EXPECT_EQ(s70k, decodeHex(encodeHex(BedString(s70k.c_str())))->asString().get());

  // Back-references of 2 bytes once the table passes 256 strings; keys and
  // values share the table.
  BedSeq seq;
  for (int i = 0; i < 300; i++) seq.append(BedRef(new BedString(std::to_string(i).c_str())));
  seq.append(BedRef(new BedString("299")));
  seq.append(BedRef(new BedString("0")));
  std::string e = encodeHex(seq);
  EXPECT_EQ("20 01 2B 00 00", e.substr(e.size() - 14));
  EXPECT_EQ(e, roundTrip(e));
}

TEST(BedCodecTest, StringTableOfManyStringsAndOfValuesWrittenOneByOne) {
  // Thousands of strings, each written again later: every repeat is a
  // back-reference to its first index, whatever the table's size.
  BedSeq seq;
  const int n = 5000;
  for (int i = 0; i < 2 * n; i++) {
    std::string t = "s" + std::to_string((i % n) * 7919 % n);
    seq.append(BedRef(new BedString(t.c_str())));
  }
  plat::MBuf<unsigned char> bytes = encodeBed(seq);
  BedRef back = decodeBed(bytes.data(), bytes.length(), nullptr, false);
  ASSERT_EQ((size_t)(2 * n), back->asSeq().size());
  for (int i = 0; i < 2 * n; i += 997)
    EXPECT_EQ("s" + std::to_string((i % n) * 7919 % n), back->asSeq().at(i).asString().get()) << i;
  {
    BedReader r(bytes.length(), bytes.data());
    decodeBed(r, nullptr, false);
    EXPECT_EQ((size_t)n, r.tableSize());
  }

  // A writer given values one after the other, each gone before the next
  // is written: the table keeps its own copies of their texts.
  rdr::MemOutStream out;
  {
    BedWriter w(&out);
    out.writeU8(0xE1);
    w.writeSigned(1, 4);
    for (int i = 0; i < 4; i++) {
      BedRef v(new BedMap);
      v->asMap().set(i % 2 ? "key" : "other", BedRef(new BedString(i < 2 ? "text" : "more")));
      v->encode(w);
    }
  }
  BedRef seq4 = decodeBed(out.data(), out.length(), nullptr, false);
  ASSERT_EQ(4u, seq4->asSeq().size());
  EXPECT_STREQ("text", seq4->asSeq().at(0).asMap().get("other").asString().get());
  EXPECT_STREQ("text", seq4->asSeq().at(1).asMap().get("key").asString().get());
  EXPECT_STREQ("more", seq4->asSeq().at(2).asMap().get("other").asString().get());
  EXPECT_STREQ("more", seq4->asSeq().at(3).asMap().get("key").asString().get());
  EXPECT_EQ(47, out.length()) << "the repeats are back-references";
}

TEST(BedCodecTest, DecodingFailures) {
  struct {
    const char* bytes;
    const char* error;
  } cases[] = {
    {"E0 01 03", "BED map bad length"},
    {"00 00", "BED decode error"},                      // back-reference to an empty table
    {"E1 01 02 80 01 61 00 01", "BED decode error"},    // index 1 of a table of 1
    {"80 02 C3 28", "BED decode error"},                // bad UTF-8
    {"E0 01 04 80 01 61 01 01 00 00 01 02", "BED decode error"},  // duplicate key
    {"E0 01 02 01 05 01 01", "Unexpected BED type"},    // integer key
    {"E1 80 00", "Unexpected BED type"},                // string count
    {"E1 01 FF", "BED composite bad length"},           // negative count
    {"E1 61 00 00 00 00 7F FF FF FF", "BED composite bad length"},
    {"80 05 61 62", "Truncated BED"},
    {"E0 01 02 80 01 61", "Truncated BED"},
    {"61 00 00", "Truncated BED"},
    {"", "Truncated BED"},
    {"01 01 00", "Trailing bytes after BED"},
    {"62 20 00 00 00 00 00 00 00", "BED decode error"},  // bits 61-63 set
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.error, failure([&] { decodeHex(c.bytes); }));
  }
  EXPECT_EQ("Unexpected BED type", failure([] { decodeHex("E1 01 00", true); }));
  EXPECT_EQ("Trailing bytes after BED", failure([] { decodeHex("E0 01 00 00", true); }));

  // Every failure is a BedException tagged "HostedBED".
  try {
    decodeHex("E0 01 03");
    FAIL();
  } catch (const BedException& e) {
    EXPECT_STREQ("HostedBED", e.typeName);
  }
}

TEST(BedCodecTest, EmbeddedNulEndsAStringValue) {
  BedRef v = decodeHex("E1 01 04 80 03 61 00 62 00 00 80 01 61 00 00");
  BedSeq& s = v->asSeq();
  EXPECT_STREQ("a", s.at(0).asString().get());
  EXPECT_STREQ("a", s.at(1).asString().get());
  EXPECT_STREQ("a", s.at(2).asString().get());
}

TEST(BedCodecTest, NestingStopsAt32Levels) {
  auto chain = [](int n) {
    std::string h;
    for (int i = 0; i < n; i++) h += "E1 01 01 ";
    return h + "01 07";
  };
  BedRef v = decodeHex(chain(31));
  BedValue* p = v.get();
  for (int i = 0; i < 31; i++) p = &p->asSeq().at(0);
  EXPECT_EQ(7, p->asInt().value);
  EXPECT_EQ("Unsupported nesting", failure([&] { decodeHex(chain(32)); }));
  // The reader is usable afterwards: the depth was restored.
  std::vector<unsigned char> ok = bedtest::unhex(chain(31));
  BedReader r((int)ok.size(), ok.data());
  EXPECT_EQ("Unsupported nesting", failure([&] {
    std::vector<unsigned char> bad = bedtest::unhex(chain(32));
    BedReader r2((int)bad.size(), bad.data());
    decodeBed(r2, nullptr, false);
  }));
  EXPECT_NO_THROW(decodeBed(r, nullptr, false));
}

TEST(BedCodecTest, SizeLimit) {
  MaxSize limit(100);
  std::string s99 = "80 63 " + bedtest::hex(std::vector<unsigned char>(99, 'a').data(), 99);
  EXPECT_EQ("BED variable data too large", failure([] { decodeHex("80 64"); }));
  // 99 bytes of text after 2 bytes of header reach the limit too.
  EXPECT_EQ("BED variable data too large", failure([&] { decodeHex(s99); }));
  EXPECT_EQ("BED composite bad length", failure([] { decodeHex("E1 01 0D"); }));
  EXPECT_EQ("Truncated BED", failure([] { decodeHex("E1 01 0B"); }));
  // An element starting at byte 100 or later.
  std::string seq = "E1 01 0C";
  for (int i = 0; i < 12; i++) seq += " 61 00 00 00 00 00 00 00 00";
  EXPECT_EQ("BED data too large", failure([&] { decodeHex(seq); }));
}

TEST(BedCodecTest, CountsNeverReserveAheadOfTheInput) {
  // Counts just under the limit at every level of a deep chain: storage
  // follows the members that arrive, so this fails at once and cheaply
  // instead of reserving gigabytes.
  auto count = [](int64_t consumed, bool even) {
    int64_t c = (16777216 - 1 - consumed) / 8;
    if (even) c &= ~1;
    char b[16];
    snprintf(b, sizeof(b), "41 %02X %02X %02X %02X", (int)(c >> 24 & 255), (int)(c >> 16 & 255),
             (int)(c >> 8 & 255), (int)(c & 255));
    return std::string(b);
  };
  std::string h;
  for (int i = 0; i < 30; i++) h += "E1 " + count(6 * (i + 1), false) + " ";
  std::string m;
  for (int i = 0; i < 30; i++) m += "E0 " + count(9 * i + 6, true) + " 80 01 61 ";
  for (const std::string& doc : {h, m}) {
    std::vector<unsigned char> b = bedtest::unhex(doc);
    std::string error;
    size_t largest = largestAllocation(
      [&] { error = failure([&] { decodeBed(b.data(), (int)b.size(), nullptr, false); }); });
    EXPECT_EQ("Truncated BED", error);
    EXPECT_LT(largest, 4096u);
  }
}

TEST(BedCodecTest, DateTimes) {
  const int64_t t = 133536816002500000LL;  // 2024-02-29 12:00:00.250 UTC
  EXPECT_EQ("62 03 F4 17 58 00 07 D0 00", encodeHex(BedTime(t)));
  EXPECT_EQ(t, decodeHex("62 03 F4 17 58 00 07 D0 00")->asTime().value);
  // Day 30 of February 2024.
  EXPECT_EQ("BED decode error", failure([] { decodeHex("62 03 F4 17 98 00 07 D0 00"); }));
  // Offset +60: the calendar fields are an hour ahead of UTC.
  EXPECT_EQ(133536780002500000LL, decodeHex("62 03 F4 17 58 00 07 D0 3C")->asTime().value);
  // Offset -1024 (the lowest) and milliseconds 999 / 1000.
  EXPECT_EQ(t + 1024LL * 600000000, decodeHex("62 03 F4 17 58 00 07 D4 00")->asTime().value);
  EXPECT_EQ("BED decode error", failure([] { decodeHex("62 03 F4 17 58 00 1F 40 00"); }));
  // Hour 24, minute 60, second 61, month 13, day 0, 1900-02-29.
  for (const char* bad : {"62 03 F4 17 70 00 07 D0 00", "62 03 F4 17 59 E0 07 D0 00",
                          "62 03 F4 17 58 07 A7 D0 00", "62 03 F4 6F 58 00 07 D0 00",
                          "62 03 F4 10 18 00 07 D0 00", "62 03 B6 17 40 00 00 00 00"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ("BED decode error", failure([&] { decodeHex(bad); }));
  }
  // A leap second is accepted (it reads as the next minute's first second).
  EXPECT_EQ(133536816600000000LL, decodeHex("62 03 F4 17 58 07 80 00 00")->asTime().value);
  // 2000-02-29, times before 1601 (year 1, year 0, before the epoch by a
  // millisecond) and the last millisecond of year 16383 round-trip.
  for (int64_t v : {0LL, -10000LL, 125962560000000000LL, -504911232000000000LL,
                    -505227456000000000LL, 4665063455999990000LL}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(v, decodeHex(encodeHex(BedTime(v)))->asTime().value);
  }
  EXPECT_EQ("BED time out of range", failure([] { encodeHex(BedTime(INT64_MAX)); }));
  EXPECT_EQ("BED time out of range", failure([] { encodeHex(BedTime(INT64_MIN)); }));
}

TEST(BedCodecTest, ContentTypes) {
  const char* map = "E0 01 00";
  for (const char* ok : {"application/vnd.zezuvuz.bed", " Application/VND.zezuvuz.BED ",
                         "application/octet-stream", "\tAPPLICATION/OCTET-STREAM\r\n"}) {
    SCOPED_TRACE(ok);
    EXPECT_NO_THROW(decodeHex(map, true, ok));
  }
  for (const char* bad : {"application/vnd.zezuvuz.bed; charset=utf-8", "application/json", "",
                          "application/vnd.zezuvuz.bedx"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ("Unknown Content-Type", failure([&] { decodeHex(map, true, bad); }));
  }
}

TEST(BedCodecTest, FindInMap) {
  std::vector<unsigned char> b = bedtest::unhex("E0 01 04 80 01 61 01 01 80 01 62 00 00");
  BedView a = bedFindInMap((int)b.size(), b.data(), "a");
  EXPECT_EQ(2, a.length);
  EXPECT_EQ(b.data() + 6, a.data);
  BedView bv = bedFindInMap((int)b.size(), b.data(), "b");
  EXPECT_EQ(2, bv.length);
  EXPECT_EQ(b.data() + 11, bv.data);
  EXPECT_EQ("00 00", bedtest::hex(bv.data, 2));
  EXPECT_EQ("BED key 'c' not found", failure([&] { bedFindInMap((int)b.size(), b.data(), "c"); }));

  // Nothing after the entry found is read, not even a broken tail.
  std::vector<unsigned char> tail = bedtest::unhex("E0 01 06 80 01 61 01 01 80 01 62 03 07");
  EXPECT_EQ(2, bedFindInMap((int)tail.size(), tail.data(), "a").length);
  EXPECT_EQ("BED decode error",
            failure([&] { bedFindInMap((int)tail.size(), tail.data(), "b"); }));

  EXPECT_EQ("BED data not a map",
            failure([] { bedFindInMap(3, bedtest::unhex("E1 01 00").data(), "a"); }));
  EXPECT_EQ("BED decode error",
            failure([] { bedFindInMap(3, bedtest::unhex("E0 01 03").data(), "a"); }));
  EXPECT_EQ("Unexpected BED type",
            failure([] { bedFindInMap(5, bedtest::unhex("E0 01 02 01 01").data(), "a"); }));
  EXPECT_THROW(bedFindInMap(0, nullptr, "a"), rdr::EndOfStream);
  std::vector<unsigned char> cut = bedtest::unhex("E0 01 04 80 01 61 01 01");
  EXPECT_THROW(bedFindInMap((int)cut.size(), cut.data(), "b"), rdr::EndOfStream);
}

// A value taken out of a message, decoded on its own: its back-references
// keep the whole message's numbering, and one to a string before it is
// refused.
TEST(BedCodecTest, ValueOutOfAMessageRefersOnlyToItsOwnStrings) {
  // {"k": "x", "m": {"y": "x"}, "n": {"z": "z", "w": "z"}}: "x" in m is a
  // reference to string 1, before m.
  std::vector<unsigned char> b = bedtest::unhex(
    "E0 01 06 80 01 6B 80 01 78 80 01 6D E0 01 02 80 01 79 00 01"
    " 80 01 6E E0 01 04 80 01 7A 00 05 80 01 77 00 05");
  BedView m = bedFindInMap((int)b.size(), b.data(), "m");
  EXPECT_EQ(3u, m.stringsBefore);
  EXPECT_EQ(1, m.entryIndex);
  BedView n = bedFindInMap((int)b.size(), b.data(), "n");
  EXPECT_EQ(5u, n.stringsBefore);
  EXPECT_EQ(2, n.entryIndex);
  auto own = [](const BedView& v) {
    BedReader r(v.length, v.data);
    r.setOuterStrings(v.stringsBefore);
    return bedtest::dump(*decodeBed(r, nullptr, true));
  };
  EXPECT_EQ("BED decode error", failure([&] { own(m); }));
  BedRef whole = decodeBed(b.data(), (int)b.size(), nullptr, true);
  EXPECT_EQ(bedtest::dump(whole->asMap().get("n")), own(n));
}

TEST(BedCodecTest, ReaderOverAStreamStopsAfterTheElement) {
  std::vector<unsigned char> b = bedtest::unhex("E0 01 02 80 01 6B 01 05 FF FE");
  rdr::MemInStream in(b.data(), (int)b.size());
  BedReader r(&in);
  BedRef v = decodeBed(r, nullptr, true);
  EXPECT_EQ(5, v->asMap().get("k").asInt().value);
  EXPECT_EQ(8, in.pos());
  EXPECT_EQ(0xFF, in.readU8());

  rdr::MemInStream cut(b.data(), 5);
  BedReader rc(&cut);
  EXPECT_EQ("Truncated BED", failure([&] { decodeBed(rc, nullptr, true); }));
}

namespace {

// Hands out its bytes at most 7 at a time.
class ChunkStream : public rdr::InStream {
public:
  explicit ChunkStream(std::vector<unsigned char> d) : data(std::move(d)) {
    ptr = end = data.data();
    rewindable = false;
  }
  int pos() override { return (int)(ptr - data.data()); }

protected:
  bool refill(int) override {
    const uint8_t* lim = data.data() + data.size();
    if (end == lim) throw rdr::EndOfStream("End of test stream");
    end = std::min(end + 7, lim);
    return true;
  }

private:
  std::vector<unsigned char> data;
};

} // namespace

TEST(BedCodecTest, ReaderOverAStreamThatTrickles) {
  BedMap m;
  std::vector<unsigned char> big(100000);
  for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7);
  m.set("blob", BedRef(new BedOpaque(big.data(), (int)big.size())));
  std::string text(70000, 'z');
  m.set("text", BedRef(new BedString(text.c_str())));
  m.set("again", BedRef(new BedString(text.c_str())));
  m.set("raw", bedtest::decodeHex("A9 01 2C " + std::string(300 * 2, '5')));
  m.set("blob2", BedRef(new BedString("blob")));
  plat::MBuf<unsigned char> enc = encodeBed(m);
  std::vector<unsigned char> bytes(enc.data(), enc.data() + enc.length());

  ChunkStream in(bytes);
  BedReader r(&in);
  BedRef v = decodeBed(r, nullptr, true);
  EXPECT_EQ(bedtest::dump(m), bedtest::dump(*v));
  EXPECT_EQ((int)bytes.size(), in.pos());

  bytes.resize(bytes.size() - 1);
  ChunkStream cut(bytes);
  BedReader rc(&cut);
  EXPECT_EQ("Truncated BED", failure([&] { decodeBed(rc, nullptr, true); }));
}

TEST(BedCodecTest, UnknownCompositesKeepTheirMembers) {
  const char* bytes = "E7 01 03 01 01 80 01 78 E9 01 01 00 00";
  BedRef v = decodeHex(bytes);
  BedUnknown& u = dynamic_cast<BedUnknown&>(*v);
  EXPECT_FALSE(u.isRaw());
  EXPECT_EQ(7, u.type);
  ASSERT_EQ(3u, u.children.size());
  EXPECT_STREQ("x", u.children[1]->asString().get());
  EXPECT_EQ(9, dynamic_cast<BedUnknown&>(*u.children[2]).type);
  EXPECT_EQ(bytes, encodeHex(*v));
}

namespace {

// What decoding b gives: the tree's dump, the position after it and the
// size of the string table, or the failure (exception type and message).
std::string outcome(BedReader& r, rdr::InStream& at) {
  try {
    BedRef v = bedDecodeElement(r);
    return bedtest::dump(*v) + " @" + std::to_string(at.pos()) + " strings " +
           std::to_string(r.tableSize());
  } catch (const plat::Exception& e) {
    return std::string(e.typeName) + ": " + e.message;
  }
}

std::string fromBlock(const std::vector<unsigned char>& b) {
  BedReader r((int)b.size(), b.data());
  return outcome(r, r);
}

std::string fromStream(const std::vector<unsigned char>& b) {
  rdr::MemInStream in(b.data(), (int)b.size());
  BedReader r(&in);
  return outcome(r, in);
}

std::string fromTrickle(const std::vector<unsigned char>& b) {
  ChunkStream in(b);
  BedReader r(&in);
  std::string s = outcome(r, in);
  // The test stream's own end-of-data message.
  return s == "EndOfStream: End of test stream" ? "EndOfStream: End of in-memory input stream" : s;
}

// A packed date-time element (header 62) from its fields.
std::string packedTime(int year, int month, int day, int hour, int min, int sec, int ms, int offset) {
  uint64_t p = (uint64_t)year << 47 | (uint64_t)month << 43 | (uint64_t)day << 38 |
               (uint64_t)hour << 33 | (uint64_t)min << 27 | (uint64_t)sec << 21 |
               (uint64_t)ms << 11 | (uint64_t)(offset & 0x7FF);
  unsigned char b[9] = {0x62};
  for (int i = 0; i < 8; i++) b[1 + i] = (unsigned char)(p >> (56 - 8 * i));
  return bedtest::hex(b, 9);
}

// One message with every kind of element, width and string storage.
std::vector<unsigned char> everyKind() {
  BedMap m;
  m.set("small", BedRef(new BedInt(-5)));
  m.set("i16", BedRef(new BedInt(-300)));
  m.set("i32", BedRef(new BedInt(70000)));
  m.set("i64", BedRef(new BedInt(-(int64_t)1 << 40)));
  m.set("yes", BedRef(new BedBool(true)));
  m.set("no", BedRef(new BedBool(false)));
  m.set("t1", BedRef(new BedTime(133536816002500000LL)));
  m.set("t2", BedRef(new BedTime(133536816002500000LL + 36000000000LL)));
  m.set("t3", BedRef(new BedTime(-(int64_t)100)));
  m.set("ascii", BedRef(new BedString("a plain text of more than forty bytes, kept in a block")));
  m.set("utf8", BedRef(new BedString("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xDF\xBF\xC2\x80")));
  m.set("again", BedRef(new BedString("small")));
  m.set("", BedRef(new BedString("")));
  m.set("bin", BedRef(new BedOpaque("\x00\x01\xFF", 3)));
  m.set("empty", BedRef(new BedOpaque(nullptr, 0)));
  BedRef seq(new BedSeq);
  for (int i = 0; i < 20; i++) seq->asSeq().append(BedRef(new BedString(i % 2 ? "odd" : "ascii")));
  seq->asSeq().append(BedRef(new BedSeq));
  m.set("seq", seq);
  BedRef wide(new BedMap);  // more keys than the map checks one by one
  for (int i = 0; i < 20; i++)
    wide->asMap().set(("k" + std::to_string(i)).c_str(), BedRef(new BedInt(i)));
  m.set("wide", wide);
  m.set("raw fixed", bedtest::decodeHex("25 01 02"));
  m.set("raw bool", bedtest::decodeHex("23 00 01"));
  m.set("raw time", bedtest::decodeHex("42 01 02 03 04"));
  m.set("raw var", bedtest::decodeHex("89 02 AB CD"));
  m.set("raw comp", bedtest::decodeHex("E7 01 02 01 01 80 01 78"));
  plat::MBuf<unsigned char> enc = encodeBed(m);
  return std::vector<unsigned char>(enc.data(), enc.data() + enc.length());
}

} // namespace

// Over a block in memory the decoder reads by a cursor of its own; over any
// other stream it reads through the stream. Both must agree on every input,
// valid or not: same tree, same end, same table, same failure.
TEST(BedCodecTest, BlockAndStreamDecodersAgree) {
  std::vector<std::string> cases = {
    "E0 01 03", "00 00", "E1 01 02 80 01 61 00 01", "80 02 C3 28", "80 02 C0 80", "80 03 E2 82 AC",
    "80 02 C3 00", "80 03 61 00 C3", "E0 01 04 80 01 61 01 01 00 00 01 02",
    "E0 01 02 01 05 01 01", "E1 80 00", "E1 01 FF", "E1 61 00 00 00 00 7F FF FF FF",
    "80 05 61 62", "E0 01 02 80 01 61", "61 00 00", "", "01 01 00", "62 20 00 00 00 00 00 00 00",
    "E0 E1 01 00 00", "E0 E1 01 01 01 02", "E0 01 02 E0 01 00 01 01", "E0 01 02 81 01 00 01 01",
    "E1 41 00 00 00 01 01 05", "03 02", "23 00 01", "A1 00 02 AB CD", "C9 00 00 00 01 55",
    "E9 01 01 00 00", "A0 01 2C " + std::string(600, '7'), "A1 01 00 " + std::string(512, '0'),
    "A0 01 00 " + std::string(510, '5'),
  };
  // Maps at one level whose keys repeat those of an earlier map there: {a:
  // 1, b: 2} twice (literals, then back-references), then another map.
  const std::string ab = "E0 01 04 80 01 61 01 01 80 01 62 01 02 E0 01 04 00 00 01 01 00 01 01 02 ";
  for (const char* third : {
           "E0 01 04 00 00 01 01 00 01 01 02",                // the same keys
           "E0 01 04 00 00 01 01 00 00 01 02",                // a twice
           "E0 01 06 00 00 01 01 00 01 01 02 00 00 01 03",    // a after a, b
           "E0 01 04 00 01 01 01 00 00 01 02",                // b, a
           "E0 01 02 00 01 01 01",                            // b alone
           "E0 01 06 00 00 01 01 00 01 01 02 80 01 62 01 03", // b again, as a new literal
       })
    cases.push_back("E1 01 03 " + ab + third);
  // Two maps one level down, the second with a twice.
  cases.push_back("E0 01 04 80 01 61 E0 01 04 00 00 01 01 80 01 62 01 02 "
                  "00 01 E0 01 04 00 00 01 01 00 00 01 02");
  // Maps of 16 and 17 keys, repeated, then with one key more: a again, or
  // a new one.
  auto byte = [](int v) {
    char b[4];
    snprintf(b, sizeof(b), "%02X", v);
    return std::string(b);
  };
  for (int keys : {16, 17}) {
    std::string literals, refs;
    for (int k = 0; k < keys; k++) {
      literals += "80 01 " + byte('a' + k) + " 01 01 ";
      refs += "00 " + byte(k) + " 01 01 ";
    }
    std::string two = "E1 01 03 E0 01 " + byte(2 * keys) + " " + literals + "E0 01 " + byte(2 * keys) +
                      " " + refs + "E0 01 " + byte(2 * keys + 2) + " " + refs;
    cases.push_back(two + "00 00 01 01");
    cases.push_back(two + "80 01 7A 01 01");
  }
  // Times: the decoder remembers the last date; later times on that date
  // are checked as fully as the first.
  std::string day = packedTime(2024, 2, 29, 12, 0, 0, 250, 0);
  for (const std::string& t :
       {packedTime(2024, 2, 29, 23, 59, 60, 999, 0), packedTime(2024, 2, 29, 24, 0, 0, 0, 0),
        packedTime(2024, 2, 29, 0, 60, 0, 0, 0), packedTime(2024, 2, 29, 0, 0, 61, 0, 0),
        packedTime(2024, 2, 29, 0, 0, 0, 1000, 0), packedTime(2024, 2, 29, 1, 2, 3, 4, 60),
        packedTime(2024, 2, 29, 1, 2, 3, 4, -1024), packedTime(2024, 2, 30, 1, 0, 0, 0, 0),
        packedTime(2023, 2, 29, 1, 0, 0, 0, 0), packedTime(2024, 3, 1, 0, 0, 0, 0, 0)})
    cases.push_back("E1 01 03 " + day + " " + t + " " + day);
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::vector<unsigned char> b = bedtest::unhex(c);
    std::string block = fromBlock(b);
    EXPECT_EQ(fromStream(b), block);
    EXPECT_EQ(fromTrickle(b), block);
  }

  // A message of every kind, whole, cut short at every byte and with every
  // byte changed, also under a size limit that some elements reach.
  std::vector<unsigned char> doc = everyKind();
  ASSERT_EQ("{", fromBlock(doc).substr(0, 1));
  ASSERT_GT(doc.size(), 300u);
  const unsigned char replacements[] = {0x00, 0x01, 0x02, 0x03, 0x20, 0x61, 0x7F, 0x80,
                                        0xA0, 0xC0, 0xC3, 0xE0, 0xE1, 0xF0, 0xFF};
  int failures = 0;
  for (int limit : {16777216, 200}) {
    MaxSize max(limit);
    for (size_t cut = 0; cut <= doc.size(); cut++) {
      std::vector<unsigned char> b(doc.begin(), doc.begin() + cut);
      std::string block = fromBlock(b);
      if (block != fromStream(b) || block != fromTrickle(b)) {
        ADD_FAILURE() << "cut at " << cut << ": " << block << " / " << fromStream(b);
        if (++failures > 10) return;
      }
    }
    for (size_t i = 0; i < doc.size(); i++) {
      for (unsigned char x : replacements) {
        std::vector<unsigned char> b = doc;
        b[i] = x;
        std::string block = fromBlock(b);
        if (block != fromStream(b) || block != fromTrickle(b)) {
          ADD_FAILURE() << "byte " << i << " = " << (int)x << ": " << block << " / " << fromStream(b)
                        << " / " << fromTrickle(b);
          if (++failures > 10) return;
        }
      }
    }
  }
}

// A string value is its text up to the first NUL, which must be valid
// UTF-8: every length up to past two 16-byte steps, with a NUL, a
// character of two, three or four bytes, or a broken one at every place.
TEST(BedCodecTest, StringValuesAreCheckedUpToTheirFirstNul) {
  const std::string inserts[] = {
    std::string(1, '\0'), "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xC3(",
    "\xC0\x80", "\xC1\xBF", "\xDF\xBF", "\xC2\x80", "\x80", "\xFF", "\xED\xA0\x80", "\xC3\xA9\x00\xFF",
  };
  for (size_t len = 0; len <= 40; len++) {
    for (const std::string& ins : inserts) {
      for (size_t at = 0; at <= len; at++) {
        std::string text(len, 'a');
        for (size_t k = 0; k < len; k++) text[k] = (char)('a' + k % 26);
        text.insert(at, ins);
        size_t nul = text.find('\0');
        std::string value = nul == std::string::npos ? text : text.substr(0, nul);
        bool valid = plat::isValidUtf8(value.data(), value.data() + value.size());
        std::vector<unsigned char> b = {0x80, (unsigned char)text.size()};
        b.insert(b.end(), text.begin(), text.end());
        std::string got;
        try {
          got = decodeBed(b.data(), (int)b.size(), nullptr, false)->asString().get();
        } catch (const BedException& e) {
          got = std::string("! ") + e.message;
        }
        EXPECT_EQ(valid ? value : "! BED decode error", got)
          << "length " << len << ", insert " << bedtest::hex((const unsigned char*)ins.data(), ins.size())
          << " at " << at;
      }
    }
  }
}
