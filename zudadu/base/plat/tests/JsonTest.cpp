/*
 * Pins down what the JSON parser accepts, the exact message for what it refuses, and the text the
 * writer produces. Input goes through parse, or through parseError where the message matters, and
 * values go back to text through text; several tests join the two and expect the same text again.
 * Other tests build containers by hand to check typed access, editing, sharing of values between
 * containers, and cloning. The rest cover the content type check and the log form, which reports a
 * failed parse as text instead of throwing.
 */
#include "zudadu/base/plat/Json.h"

#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

using namespace plat;

namespace {

// The length is passed separately, so a zero byte inside s reaches the parser instead of ending
// the input. A null contentType is accepted.
JsonRef parse(const std::string& s, const char* contentType = nullptr) {
  return JsonValue::parseHttpBody(s.data(), s.size(), contentType);
}

// Gives the parser's message, or "(parsed)" when the input was accepted; that text equals no
// expected message, so a wrongly accepted input fails the comparison. Only JsonException is caught
// here, so another exception type fails the calling test.
std::string parseError(const std::string& s) {
  try {
    parse(s);
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.typeName, "Json");
    return e.message;
  }
  return "(parsed)";
}

// Copies into a std::string so that EXPECT_EQ compares the characters and not two pointers.
std::string text(const JsonValue& v) { return v.toString().c_str(); }

// Wraps inner in depth arrays: nested(2, "1") is "[[1]]", and an empty inner leaves the innermost
// array empty.
std::string nested(int depth, const std::string& inner) {
  return std::string((size_t)depth, '[') + inner + std::string((size_t)depth, ']');
}

} // namespace

TEST(Json, ParseErrors) {
  struct Case {
    std::string input;
    const char* error;
  } cases[] = {
    {"", "Truncated JSON at line 0"},
    {"\n\n", "Truncated JSON at line 2"},
    {"[1, 2", "Truncated JSON at line 0"},
    {"tru", "Truncated JSON at line 0"},
    {"\"abc", "Truncated JSON at line 0"},
    {"-", "Truncated JSON at line 0"},
    {"trux", "Bad value at line 0"},
    {"[] x", "Trailing bytes after JSON at line 0"},
    {"012", "Trailing bytes after JSON at line 0"},
    {"[01]", "Bad array at line 0"},
    {"9223372036854775808", "Unsupported number at line 0"},
    {"-9223372036854775809", "Unsupported number at line 0"},
    {"99999999999999999999", "Unsupported number at line 0"},
    {"1.5", "Unsupported number at line 0"},
    {"1e3", "Unsupported number at line 0"},
    {"0.5", "Unsupported number at line 0"},
    {"-0", "Bad value at line 0"},
    {"+1", "Bad value at line 0"},
    {"[1,]", "Bad value at line 0"},
    {"{\"a\":1,}", "Bad string at line 0"},
    {"{\"a\":1,\"a\":2}", "Unsupported object at line 0"},
    {"{\"a\" 1}", "Bad object at line 0"},
    {"{\"a\":1 \"b\":2}", "Bad object at line 0"},
    {"{1:2}", "Bad string at line 0"},
    {"[1 2]", "Bad array at line 0"},
    {"\"\\q\"", "Bad string at line 0"},
    {"\"\\u12g4\"", "Bad string hex escape at line 0"},
    {"\"\\uDE00\"", "Illegal low surrogate at line 0"},
    {"\"\\uD83D\"", "Unterminated surrogate pair at line 0"},
    {"\"\\uD83D\\u0041\"", "Unterminated surrogate pair at line 0"},
    {"\"\\u0000\"", "Unsupported string at line 0"},
    {std::string("\"a\0b\"", 5), "Unsupported string at line 0"},
    {"\"a\tb\"", "Bad string at line 0"},
    {"\"\\uFFFE\"", "Bad string at line 0"},
    {"\"\xC0\xAF\"", "Bad string at line 0"},
    {"\"\xE2\x82\"", "Bad string at line 0"},
    {"\"ok\\n\xff\"", "Bad string at line 0"},
    {"\n\n[1,\n x]", "Bad value at line 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.input), c.error) << "input: " << c.input;
}

TEST(Json, NumbersAtTheLimits) {
  // Both ends of the 64-bit range parse exactly; one step beyond either is refused in ParseErrors.
  EXPECT_EQ(parse("9223372036854775807")->asNumber().value, INT64_MAX);
  EXPECT_EQ(parse("-9223372036854775808")->asNumber().value, INT64_MIN);
  EXPECT_EQ(parse(" 0 ")->asNumber().value, 0);
  EXPECT_EQ(parse("-17")->asNumber().value, -17);

  // 5000000000 does not fit in 32 bits: asInt clamps to the nearest limit instead of wrapping or
  // throwing, while getInRange throws outside its bounds. The upper bound itself is allowed.
  JsonNumber n(5000000000LL);
  EXPECT_EQ(n.asInt(), INT32_MAX);
  EXPECT_EQ(JsonNumber(-5000000000LL).asInt(), INT32_MIN);
  EXPECT_EQ(n.getInRange(0, 5000000000LL), 5000000000LL);
  try {
    n.getInRange(1, 10);
    FAIL();
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.message, "Unexpected value: 5000000000 out of range [1,10]");
    EXPECT_STREQ(e.typeName, "Json");
  }
}

TEST(Json, NestingLimit) {
  // A value may have at most 32 containers around it. With a number inside, 32 arrays pass and 33
  // fail; with nothing inside, 33 arrays pass, because the innermost one has only 32 around it,
  // and 34 fail.
  EXPECT_EQ(text(*parse(nested(32, "1"))), text(*parse(nested(32, "1"))));
  EXPECT_NO_THROW(parse(nested(32, "1")));
  EXPECT_EQ(parseError(nested(33, "1")), "Unsupported nesting at line 0");
  EXPECT_NO_THROW(parse(nested(33, "")));
  EXPECT_EQ(parseError(nested(34, "")), "Unsupported nesting at line 0");
  // These arrays are never closed, yet the error is the nesting and not the truncation: the limit
  // stops the descent long before the input ends.
  EXPECT_EQ(parseError(std::string(100000, '[')), "Unsupported nesting at line 0");
}

TEST(Json, WhitespaceAndTrailing) {
  EXPECT_EQ(parse("[1]  \n")->asArray().size(), 1u);
  EXPECT_EQ(parse(" \t\r\n{ }")->asObject().size(), 0u);
  EXPECT_EQ(text(*parse("[true,false,null,\"x\"]")), "[\n  true,\n  false,\n  null,\n  \"x\"\n]");
}

TEST(Json, PrettyFormOfNestedDocument) {
  JsonObject o;
  // The raw pointer is used only to fill the array before JsonRef(a) takes it over; it must not be
  // deleted here as well.
  JsonArray* a = new JsonArray();
  a->append(JsonRef(new JsonNumber(1)));
  a->append(JsonRef(new JsonNumber(2)));
  o.set("a", JsonRef(a));
  o.set("b", JsonRef(new JsonObject()));
  const char* expected =
    "{\n"
    "  \"a\":[\n"
    "    1,\n"
    "    2\n"
    "  ],\n"
    "  \"b\":{}\n"
    "}";
  EXPECT_EQ(text(o), expected);
  // Parsing the text back gives the same text.
  EXPECT_EQ(text(*parse(expected)), expected);
}

// A document whose text outgrows the writer's buffer many times over comes
// out whole, and parses back to the same text.
TEST(Json, LargeDocumentWrittenWhole) {
  // Each item holds quotes and a newline, which the writer must escape, and a two-byte character,
  // which it must leave alone. The 3000 items come to roughly 80 KB of text, and expected is built
  // beside the array with the escapes written out.
  JsonArray a;
  std::string expected = "[";
  for (int i = 0; i < 3000; i++) {
    std::string v = "item \"" + std::to_string(i) + "\" caf\xC3\xA9\n";
    a.append(JsonRef(new JsonString(v.c_str())));
    expected += std::string(i ? "," : "") + "\n  \"item \\\"" + std::to_string(i) + "\\\" caf\xC3\xA9\\n\"";
  }
  expected += "\n]";
  std::string t = text(a);
  EXPECT_EQ(t, expected);
  EXPECT_EQ(text(*parse(t)), t);
  EXPECT_EQ(text(JsonArray()), "[]");
}

TEST(Json, StringEscapesRoundTrip) {
  // U+1F600 as an escape pair comes back as the same pair in upper case.
  JsonRef v = parse("\"\\ud83d\\ude00\"");
  // Characters of four UTF-8 bytes are written as an escaped pair; the two- and three-byte ones
  // below are written as they are.
  EXPECT_STREQ(v->asString().get(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text(*v), "\"\\uD83D\\uDE00\"");

  JsonString s("\x01/\x7F\b\"\\\n\r\t\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(text(s), "\"\\u0001/\\u007F\\u0008\\\"\\\\\\n\\r\\t\xC3\xA9\xE2\x82\xAC\"");
  EXPECT_STREQ(parse(text(s))->asString().get(), s.get());

  EXPECT_STREQ(parse("\"\\/\\b\\f\\u00e9\"")->asString().get(), "/\b\f\xC3\xA9");
}

TEST(Json, WriterRefusesInvalidUtf8InsteadOfCuttingIt) {
  // A string that is not UTF-8 is not silently shortened: writing it fails,
  // and so does cloning through the writer.
  JsonObject o;
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and c and d are hex digits. The bad byte is at offset 2, counted from 0.
  o.set("k", JsonRef(new JsonString("ab\xFF" "cd")));
  try {
    o.toString();
    FAIL() << "no exception";
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.typeName, "Json");
    EXPECT_STREQ(e.message, "Bad UTF-8 in JSON string at byte 2");
  }
  EXPECT_THROW(JsonValue::clone(o), JsonException);
  // A cut multi-byte character at the end is refused too.
  EXPECT_THROW(JsonString("x\xE2\x82").toString(), JsonException);
}

TEST(Json, TypedAccess) {
  JsonRef v = parse("{\"n\":5,\"s\":\"t\",\"a\":[\"x\",\"y\"],\"o\":{},\"b\":true,\"z\":null}");
  JsonObject& o = v->asObject();
  EXPECT_EQ(o.get("n")->asNumber().value, 5);
  EXPECT_TRUE(o.get("b")->asBool().value);
  EXPECT_NO_THROW(o.get("z")->asNull());
  EXPECT_EQ(o.get("o")->asObject().size(), 0u);
  // getArrayIfPresent gives null both for a missing key and for a value of another type, so a null
  // result does not tell the two apart. get, in contrast, throws for a missing key.
  ASSERT_NE(o.getArrayIfPresent("a"), nullptr);
  EXPECT_EQ(o.getArrayIfPresent("n"), nullptr);
  EXPECT_EQ(o.getArrayIfPresent("missing"), nullptr);
  EXPECT_FALSE(o.getOptional("missing"));

  // Every mismatch is the same typed exception.
  try {
    o.get("n")->asString();
    FAIL();
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.message, "Unexpected JSON type");
    EXPECT_STREQ(e.typeName, "Json");
  }
  EXPECT_THROW(o.get("s")->asNumber(), JsonException);
  EXPECT_THROW(o.get("a")->asObject(), JsonException);
  EXPECT_THROW(o.get("o")->asArray(), JsonException);
  EXPECT_THROW(o.get("b")->asNull(), JsonException);
  EXPECT_THROW(o.get("z")->asBool(), JsonException);

  try {
    o.get("nope");
    FAIL();
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.message, "JSON object property 'nope' not found");
    EXPECT_STREQ(e.typeName, "Json");
  }

  JsonArray& a = o.get("a")->asArray();
  EXPECT_STREQ(a.get(1)->asString().get(), "y");
  try {
    a.get(2);
    FAIL();
  } catch (const JsonException& e) {
    EXPECT_STREQ(e.message, "JSON array index 2 not found");
  }
  EXPECT_THROW(a.get(-1), JsonException);
  std::vector<String> strs = a.toStringVector();
  ASSERT_EQ(strs.size(), 2u);
  EXPECT_STREQ(strs[0].get(), "x");
  EXPECT_STREQ(strs[1].get(), "y");
  // One element that is not a string makes the whole conversion throw; it is not skipped.
  a.append(JsonRef(new JsonNumber(1)));
  EXPECT_THROW(a.toStringVector(), JsonException);

  JsonString& s = o.get("s")->asString();
  // The limit is inclusive, and the call returns the string itself so that it can be chained.
  EXPECT_EQ(&s.checkMaxLength(1), &s);
  try {
    // Handlers are tried in order, so a JsonException would meet the failing one first; the
    // Exception handler must stay second for the test to tell them apart.
    s.checkMaxLength(0);
    FAIL();
  } catch (const JsonException&) {
    FAIL() << "a plain exception is expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.message, "Unexpected value: string too long");
  }
}

TEST(Json, ObjectEditingKeepsOrderAndShares) {
  JsonObject o;
  JsonRef one(new JsonNumber(1));
  o.set("a", one);
  o.set("b", JsonRef(new JsonNumber(2)));
  o.set("c", JsonRef(new JsonNumber(3)));
  // One holder is the variable, the other the object. Replacing the value under "a" drops the
  // object's hold and leaves a count of 1.
  EXPECT_EQ(one.useCount(), 2u);
  o.set("a", JsonRef(new JsonNumber(9)));  // keeps its place
  EXPECT_EQ(one.useCount(), 1u);
  o.set("a", o.get("a"));  // setting to itself changes nothing
  o.remove("b");
  o.remove("missing");
  EXPECT_EQ(text(o), "{\n  \"a\":9,\n  \"c\":3\n}");
  // A null key is an error when setting but simply not found when searching.
  EXPECT_THROW(o.set(nullptr, one), JsonException);
  EXPECT_EQ(o.find(nullptr), o.end());

  // One value in two containers; a clone is independent.
  JsonArray arr;
  arr.append(o.get("c"));
  JsonRef copy = JsonValue::clone(o);
  // set puts a new value in the object's slot and does not alter the old one, so the array that
  // shares the old value still reads 3.
  o.set("c", JsonRef(new JsonNumber(4)));
  EXPECT_EQ(arr.get(0)->asNumber().value, 3);
  EXPECT_EQ(copy->asObject().get("c")->asNumber().value, 3);
}

TEST(Json, StringArrayConstructor) {
  JsonArray a(std::vector<const char*>{"b", "a"});
  EXPECT_EQ(text(a), "[\n  \"b\",\n  \"a\"\n]");
}

TEST(Json, StringSetsTimesAndBytes) {
  // The set drops the repeated b and yields its entries sorted, so the array is a, b whatever the
  // order in the text.
  StringSet set("b,a,b", ',');
  JsonArray a(set);
  EXPECT_EQ(text(a), "[\n  \"a\",\n  \"b\"\n]");
  // The array now holds a, b, a: arrays keep duplicates, and only the conversion back to a set
  // merges them into 2 entries.
  a.append(JsonRef(new JsonString("a")));
  StringSet back = a.toStringSet();
  EXPECT_EQ(back.size(), 2u);
  EXPECT_TRUE(back.contains("b"));
  a.append(JsonRef(new JsonBool(true)));
  EXPECT_THROW(a.toStringSet(), JsonException);

  // 2020 is a leap year and 2021 is not, so the second text has the right shape but names no real
  // day. The last two elements fail asBytes for different reasons: one is a string that is not
  // base64, the other a number.
  JsonRef v = parse("[\"2020-02-29T12:00:00Z\",\"2021-02-29T12:00:00Z\",\"aGVsbG8=\",\"%%\",5]");
  JsonArray& arr = v->asArray();
  int64_t t = arr.get(0)->asTime();
  int64_t expected = 0;
  ASSERT_TRUE(parseIsoTime(expected, "2020-02-29T12:00:00Z"));
  EXPECT_EQ(t, expected);
  EXPECT_THROW(arr.get(1)->asTime(), JsonException);
  MBuf<unsigned char> bytes = arr.get(2)->asBytes();
  ASSERT_EQ(bytes.length(), 5);
  EXPECT_EQ(memcmp(bytes.data(), "hello", 5), 0);
  EXPECT_THROW(arr.get(3)->asBytes(), JsonException);
  EXPECT_THROW(arr.get(4)->asBytes(), JsonException);
}

TEST(Json, ManyKeysDuplicateCheck) {
  std::string doc = "{";
  for (int i = 0; i < 200; i++) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string ok = doc + "\"end\":0}";
  EXPECT_EQ(parse(ok)->asObject().size(), 201u);
  // The 200 numbered keys end with k199, so the repeated k150 lies well before the last member and
  // comparing neighbours alone would miss it.
  EXPECT_EQ(parseError(doc + "\"k150\":0}"), "Unsupported object at line 0");
}

// The number runs from 100 to 139 at most, so it has three digits in each key and the lengths stay
// equal.
TEST(Json, DuplicateKeysAmongSimilarKeys) {
  // Keys alike in length and in their first and last bytes, differing only
  // in the middle: none of them is a duplicate of another, and repeating
  // any of them, at any place in a small or a large object, is refused.
  auto key = [](int i) { return std::string("\"prefix__") + std::to_string(100 + i) + "__suffix\""; };
  for (int n : {2, 5, 15, 16, 17, 40}) {
    std::string doc = "{";
    for (int i = 0; i < n; i++) doc += key(i) + ":" + std::to_string(i) + ",";
    EXPECT_EQ(parse(doc + "\"end\":0}")->asObject().size(), (size_t)n + 1) << n;
    // The first, a middle and the last key are repeated in turn; for n = 5 these are keys 0, 2 and
    // 4, the last one directly after its original.
    for (int dup : {0, n / 2, n - 1})
      EXPECT_EQ(parseError(doc + key(dup) + ":0}"), "Unsupported object at line 0") << n << " " << dup;
  }
  // The same key written with and without escapes.
  EXPECT_EQ(parseError("{\"ab\":1,\"x\":2,\"a\\u0062\":3}"), "Unsupported object at line 0");
  EXPECT_EQ(parseError("{\"\":1,\"x\":2,\"\":3}"), "Unsupported object at line 0");
  EXPECT_EQ(parse("{\"\":1,\"a\":2}")->asObject().size(), 2u);
}

TEST(Json, StringEndsFoundAtEveryOffset) {
  // Strings are scanned several bytes at a time: the end of a string, an
  // escape, a control byte and bytes from 0x80 up are found wherever they
  // fall, and only the string's own bytes are checked as UTF-8.
  for (size_t k = 0; k < 20; k++) {
    // The padding moves the byte of interest through offsets 0 to 19 of the string, so that it
    // falls at differing positions within a scanning step.
    std::string pad(k, 'x');
    EXPECT_EQ(parse("\"" + pad + "\"")->asString().c_str(), pad) << k;
    EXPECT_EQ(parse("[\"" + pad + "\",\"\xC3\xA9\"]")->asArray().get(0)->asString().c_str(), pad) << k;
    EXPECT_EQ(parse("\"" + pad + "\xC3\xA9" + pad + "\"")->asString().c_str(), pad + "\xC3\xA9" + pad) << k;
    EXPECT_EQ(parse("\"" + pad + "\\n" + pad + "\"")->asString().c_str(), pad + "\n" + pad) << k;
    EXPECT_EQ(parseError("\"" + pad + "\xFF\""), "Bad string at line 0") << k;
    // A lead byte directly before the closing quote: the quote must not be taken as the rest of
    // the character.
    EXPECT_EQ(parseError("\"" + pad + "\xC3\""), "Bad string at line 0") << k;
    EXPECT_EQ(parseError("\"" + pad + "\x01" + pad + "\""), "Bad string at line 0") << k;
    EXPECT_EQ(parseError("\"" + pad + "\x1F\xC3\xA9\""), "Bad string at line 0") << k;
    // The bad byte comes after the closing quote, so the array reports it and not the string.
    EXPECT_EQ(parseError("[\"" + pad + "\"\xFF]"), "Bad array at line 0") << k;
    EXPECT_EQ(parseError("\"" + pad), "Truncated JSON at line 0") << k;
  }
}

TEST(Json, ContentTypes) {
  // Letter case and white space around the parts do not matter, and the charset may be left out.
  const char* accepted[] = {"application/json", "Application/JSON", " application/json ; charset=UTF-8 ",
                            "application/json;charset=utf-8", "application/json\t;\r\nCharset=Utf-8"};
  for (const char* ct : accepted) EXPECT_NO_THROW(parse("1", ct)) << ct;
  // A semicolon must be followed by the UTF-8 charset and nothing more. An empty type is refused,
  // unlike a null one, and the message quotes the type exactly as given.
  const char* refused[] = {"text/json", "application/json; charset=latin1",
                           "application/json; charset=utf-8; x=y", "application/json;", "",
                           "application/jsonx"};
  for (const char* ct : refused) {
    try {
      parse("1", ct);
      ADD_FAILURE() << ct;
    } catch (const JsonException& e) {
      EXPECT_EQ(std::string(e.message), std::string("Unknown Content-Type '") + ct + "'");
    }
  }
}

TEST(Json, FormatForLog) {
  const char doc[] = "{\"a\": [1]}";
  // sizeof counts the terminating zero, which is not part of the document, hence the - 1.
  EXPECT_STREQ(JsonValue::formatForLog(doc, sizeof(doc) - 1, "application/json").get(),
               "{\n  \"a\":[\n    1\n  ]\n}");
  EXPECT_STREQ(JsonValue::formatForLog("x", 1, nullptr).get(), "<not JSON-encoded data: Bad value at line 0>");
  // The body is valid JSON, so the refusal comes from the content type alone.
  EXPECT_STREQ(JsonValue::formatForLog("1", 1, "text/plain").get(),
               "<not JSON-encoded data: Unknown Content-Type 'text/plain'>");
}
