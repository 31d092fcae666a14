// The text form of values and the body formatters of the debug log.

#include "libs/hosted/BedText.h"
#include "libs/hosted/tests/BedTestUtil.h"
#include "zudadu/base/plat/Json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace hosted;

namespace {

std::string text(const BedValue& v) { return bedToText(v).c_str(); }
std::string text(const std::string& hex) { return text(*bedtest::decodeHex(hex)); }

BedRef bytes(const std::string& hex) {
  std::vector<unsigned char> b = bedtest::unhex(hex);
  return BedRef(new BedOpaque(b.data(), (int)b.size()));
}

// Passes the raw bytes straight to bedBodyToText, so malformed input reaches the formatter;
// text(hex) has to decode its input first.
std::string body(const std::string& hex, const char* contentType = bedContentType) {
  std::vector<unsigned char> b = bedtest::unhex(hex);
  return bedBodyToText(b.data(), b.size(), contentType).c_str();
}

} // namespace

TEST(BedTextTest, Scalars) {
  EXPECT_EQ("-129", text(BedInt(-129)));
  EXPECT_EQ("@TRUE", text(BedBool(true)));
  EXPECT_EQ("@FALSE", text(BedBool(false)));
  // Times count 100 ns ticks from 1601-01-01 UTC: the last 2500000 ticks are the .250 here. The
  // next case, -10000, is one millisecond before that start and has to borrow from the date
  // instead of printing a negative fraction.
  EXPECT_EQ("@date-time(2024-02-29T12:00:00.250+00:00)", text(BedTime(133536816002500000LL)));
  EXPECT_EQ("@date-time(1600-12-31T23:59:59.999+00:00)", text(BedTime(-10000)));
  EXPECT_EQ("@binary(AAEC)", text(*bytes("00 01 02")));
  // An unknown scalar is printed with its type byte: IwAB is the base64 of all three bytes 23 00
  // 01, while @binary covers the payload only.
  EXPECT_EQ("@unknown(IwAB)", text("23 00 01"));
  EXPECT_EQ("\"\\t\\\"\\u00E9\"", text(BedString("\t\"\xC3\xA9")));
  EXPECT_EQ("\"a\\\\b\\n\\r\\u0001\\u007F\\u1F600\"", text(BedString("a\\b\n\r\x01\x7F\xF0\x9F\x98\x80")));
  // The text ends at the first byte that is not UTF-8; the quote still
  // closes it.
  EXPECT_EQ("\"ab\"", text(BedString("ab\xFF" "cd")));
}

TEST(BedTextTest, Containers) {
  EXPECT_EQ("{\n  \"a\" 1\n}", text("E0 01 02 80 01 61 01 01"));
  EXPECT_EQ("{\n}", text(BedMap()));
  EXPECT_EQ("[\n]", text(BedSeq()));
  // The map header counts keys and values together, so two entries make 04. The item 00 00 refers
  // back to string 0, the key "s", which is why "s" appears as the second element.
  EXPECT_EQ("{\n  \"s\" [\n    1\n    \"s\"\n  ]\n  \"t\" @TRUE\n}",
            text("E0 01 04 80 01 73 E1 01 02 01 01 00 00 80 01 74 03 01"));
  EXPECT_EQ("@unknown[7\n  9\n]", text("E7 01 01 01 09"));
}

TEST(BedTextTest, AddressAnnotations) {
  BedMap m;
  m.set("any/ip-address", bytes("C0 A8 00 01"));
  EXPECT_EQ("{\n  \"any/ip-address\" @binary(wKgAAQ==) # 192.168.0.1\n}", text(m));
  // The note depends on the length: 4 bytes give dotted decimal, 16 give eight hex groups with
  // zeros neither compressed nor padded, and the 3 bytes below give no note.
  m.set("any/ip-address", bytes("20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01"));
  EXPECT_EQ("{\n  \"any/ip-address\" @binary(IAENuAAAAAAAAAAAAAAAAQ==) # 2001:db8:0:0:0:0:0:1\n}",
            text(m));
  m.set("any/ip-address", bytes("01 02 03"));
  EXPECT_EQ("{\n  \"any/ip-address\" @binary(AQID)\n}", text(m));
  // These four bytes would make an address, but the note is tied to the key. The earlier entry
  // still holds 3 bytes and adds none.
  m.set("other", bytes("C0 A8 00 01"));
  EXPECT_EQ(std::string::npos, text(m).find("# 192"));
}

TEST(BedTextTest, ApplicationDataIsShownAsCommentLines) {
  BedMap m;
  m.set("any/application-data", bytes("E0 01 02 80 01 61 01 01"));
  EXPECT_EQ("{\n  \"any/application-data\" @binary(4AECgAFhAQE=)\n"
            "    # {\n"
            "    #   \"a\" 1\n"
            "    # }\n}",
            text(m));
  // An empty sequence decodes, but a body must be a map. The error takes the place of the nested
  // text and the base64 stays.
  m.set("any/application-data", bytes("E1 01 00"));
  EXPECT_EQ("{\n  \"any/application-data\" @binary(4QEA)\n"
            "    # <not BED-encoded data: Unexpected BED type>\n}",
            text(m));
}

TEST(BedTextTest, ApplicationDataNestedInItselfStopsAfterEightLevels) {
  // Each level wraps the previous body under the same key; 50 levels.
  BedRef inner(new BedMap);
  // The innermost map alone holds "x", so its absence from the text shows that rendering stopped
  // before the last level.
  inner->asMap().set("x", BedRef(new BedInt(1)));
  for (int i = 0; i < 50; i++) {
    plat::MBuf<unsigned char> enc = encodeBed(*inner);
    BedRef outer(new BedMap);
    outer->asMap().set("any/application-data", BedRef(new BedOpaque(std::move(enc))));
    inner = outer;
  }
  std::string t = text(*inner);
  size_t rendered = 0;
  // Base64 has no quotes, so the quoted key matches where a level was really rendered and not
  // inside the encoded bodies.
  for (size_t p = t.find("\"any/application-data\""); p != std::string::npos;
       p = t.find("\"any/application-data\"", p + 1))
    rendered++;
  EXPECT_EQ(9u, rendered);  // the outer value and 8 nested bodies
  EXPECT_EQ(std::string::npos, t.find("\"x\""));
  // The counter is back to zero afterwards: a shallow body renders fully.
  BedMap m;
  m.set("any/application-data", bytes("E0 01 02 80 01 61 01 01"));
  EXPECT_NE(std::string::npos, text(m).find("\"a\" 1"));
}

TEST(BedTextTest, BodyFormatters) {
  EXPECT_EQ("{\n  \"a\" 1\n}", body("E0 01 02 80 01 61 01 01"));
  EXPECT_EQ("<not BED-encoded data: Unexpected BED type>", body("E1 01 00"));
  EXPECT_EQ("<not BED-encoded data: Truncated BED>", body("E0 01 02 80"));
  // A well-formed empty map, so the content type alone causes the refusal.
  EXPECT_EQ("<not BED-encoded data: Unknown Content-Type>", body("E0 01 00", "text/plain"));
  EXPECT_EQ("<not BED-encoded data: Trailing bytes after BED>", body("E0 01 00 00"));

  std::vector<unsigned char> map = bedtest::unhex("E0 01 02 80 01 61 01 01");
  EXPECT_STREQ("{\n  \"a\" 1\n}",
               bedFormatCallback->format(bedContentType, map.size(), map.data()).c_str());
  // The JSON formatter hands BED bodies to the BED formatter, parses JSON
  // otherwise (also without a content type).
  EXPECT_STREQ("{\n  \"a\" 1\n}",
               jsonFormatCallback->format(bedContentType, map.size(), map.data()).c_str());
  const char* json = "{\"a\": [1, true]}";
  plat::String j1 = jsonFormatCallback->format(nullptr, strlen(json), json);
  plat::String j2 = jsonFormatCallback->format("application/json", strlen(json), json);
  EXPECT_STREQ(j1.c_str(), j2.c_str());
  EXPECT_EQ(plat::JsonValue::parseHttpBody(json, strlen(json), nullptr)->toString().c_str(),
            std::string(j1.c_str()));
  // The parser's own wording follows the prefix, so the comparison covers just the prefix's 24
  // characters.
  EXPECT_EQ(0, strncmp("<not JSON-encoded data: ",
                       jsonFormatCallback->format("application/json", 3, "{x}").c_str(), 24));
}
