// The texts of deleted JSON strings are kept by their thread for the next
// parse. With the cache on (these tests turn it on in sanitizer builds too,
// where the sanitizer knows each block's exact size), every text reused
// must hold what is written into it, and a text taken over or replaced
// through the plat::String base is still a block of its own from malloc.

#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/JsonTextCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace plat;

namespace {

struct CacheOn {
  CacheOn() { jsonText::setCaching(true); }
  ~CacheOn() { jsonText::setCaching(false); }
};

JsonRef parse(const std::string& s) { return JsonValue::parseHttpBody(s.data(), s.size(), nullptr); }

// Strings of every length from 0 to 300, in an order that varies with the
// seed.
std::string strings(int seed) {
  std::string s = "[";
  for (int i = 0; i <= 300; i++) {
    int len = (i * 37 + seed * 11) % 301;
    if (i) s += ",";
    s += '"';
    s.append((size_t)len, (char)('a' + (len + seed) % 26));
    s += '"';
  }
  return s + "]";
}

void expectStrings(const JsonValue& v, int seed) {
  const JsonArray& a = const_cast<JsonValue&>(v).asArray();
  ASSERT_EQ(301u, a.size());
  for (int i = 0; i <= 300; i++) {
    int len = (i * 37 + seed * 11) % 301;
    EXPECT_EQ(std::string((size_t)len, (char)('a' + (len + seed) % 26)), a.get(i)->asString().c_str()) << i;
  }
}

} // namespace

TEST(JsonTextCache, TextsOfEveryLengthReusedAcrossParses) {
  CacheOn on;
  for (int seed = 0; seed < 6; seed++) {
    JsonRef a = parse(strings(seed));
    JsonRef b = parse(strings(seed + 1));
    expectStrings(*a, seed);
    a = nullptr;  // its texts serve the next parse
    JsonRef c = parse(strings(seed + 2));
    expectStrings(*b, seed + 1);
    expectStrings(*c, seed + 2);
  }
}

TEST(JsonTextCache, TextsTakenOverOrReplacedThroughTheString) {
  CacheOn on;
  for (int round = 0; round < 3; round++) {
    JsonRef doc = parse(strings(round));
    JsonArray& a = doc->asArray();
    // Handed to the caller, who frees it with free().
    String& s1 = a.get(5)->asString();
    std::string want = s1.c_str();
    char* taken = s1.release();
    EXPECT_EQ(want, taken);
    free(taken);
    // Replaced by blocks of other sizes, larger and smaller.
    char* big = (char*)malloc(1000);
    strcpy(big, "big");
    a.get(6)->asString().replaceBuf(big);
    char* tiny = (char*)malloc(3);
    strcpy(tiny, "ti");
    a.get(7)->asString().replaceBuf(tiny);
    a.get(8)->asString().assign("assigned");
    a.get(9)->asString().toUpperAscii();
    // A string made by the caller.
    a.append(JsonRef(new JsonString("made")));
    EXPECT_STREQ("big", a.get(6)->asString().c_str());
    EXPECT_STREQ("ti", a.get(7)->asString().c_str());
    EXPECT_STREQ("assigned", a.get(8)->asString().c_str());
    doc = nullptr;
    // Whatever came back serves texts of every length.
    JsonRef again = parse(strings(round + 3));
    expectStrings(*again, round + 3);
  }
}

TEST(JsonTextCache, TextsFreedOnAnotherThread) {
  CacheOn on;
  JsonRef doc = parse(strings(1));
  std::thread t([&] {
    // Caching is off on this thread by default in sanitizer builds; on or
    // off, its texts are freed or kept by this thread, which then ends.
    jsonText::setCaching(true);
    doc = nullptr;
    JsonRef mine = parse(strings(2));
    expectStrings(*mine, 2);
  });
  t.join();
  JsonRef after = parse(strings(3));
  expectStrings(*after, 3);
}
