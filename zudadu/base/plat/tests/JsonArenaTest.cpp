// Values made by the parser share storage blocks; these tests hold values
// past their document, free them out of order and on other threads, and
// fail parses half-way, so that the sanitizers see any block freed too
// early, twice or never.

#include "zudadu/base/plat/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

JsonRef parse(const std::string& s) { return JsonValue::parseHttpBody(s.data(), s.size(), nullptr); }

// Records with nested containers, escaped keys and texts: big enough to
// span many blocks.
std::string records(int n) {
  std::string s = "[";
  for (int i = 0; i < n; i++) {
    std::string k = std::to_string(i);
    if (i) s += ",";
    s += "{\"id\":" + k + ",\"n\\u0061me\":\"item " + k + "\",\"tags\":[\"a\",\"b\\n\"],\"o\":{\"x\":null,\"y\":true}}";
  }
  return s + "]";
}

} // namespace

TEST(JsonArena, ValuesOutliveTheirDocument) {
  JsonRef first, middle, last, tags;
  {
    JsonRef doc = parse(records(3000));
    JsonArray& a = doc->asArray();
    ASSERT_EQ(a.size(), 3000u);
    first = a.get(0);
    middle = a.get(1500)->asObject().get("name");
    tags = a.get(1700)->asObject().get("tags");
    last = a.get(2999);
  }
  EXPECT_EQ(first->asObject().get("id")->asNumber().value, 0);
  EXPECT_STREQ(middle->asString().c_str(), "item 1500");
  EXPECT_EQ(last->asObject().get("o")->asObject().get("y")->asBool().value, true);

  // Kept values stay fully usable: edited, mixed with values made by
  // plain new, cloned and freed in any order.
  JsonRef own(new JsonObject());
  own->asObject().set("kept", tags);
  first->asObject().set("own", own);
  first->asObject().remove("o");
  tags->asArray().append(JsonRef(new JsonString("c")));
  JsonRef copy = JsonValue::clone(*first);
  EXPECT_STREQ(copy->toString().get(), first->toString().get());
  EXPECT_STREQ(copy->asObject().get("own")->asObject().get("kept")->asArray().get(2)->asString().c_str(), "c");
  first = nullptr;
  EXPECT_STREQ(tags->asArray().get(1)->asString().c_str(), "b\n");
  own = nullptr;
  tags = nullptr;
  middle = nullptr;
  last = nullptr;
}

TEST(JsonArena, ValuesOfOneDocumentFreedOnTwoThreads) {
  std::vector<JsonRef> even, odd;
  {
    JsonRef doc = parse(records(4000));
    const JsonArray& a = doc->asArray();
    for (size_t i = 0; i < a.size(); i++) (i % 2 ? odd : even).push_back(a.get((int)i));
  }
  for (int round = 0; round < 2; round++) {
    std::thread t([&] { even.clear(); });
    odd.clear();
    t.join();
    if (round == 0) {
      JsonRef doc = parse(records(4000));
      const JsonArray& a = doc->asArray();
      for (size_t i = 0; i < a.size(); i++) (i % 2 ? odd : even).push_back(a.get((int)i));
    }
  }
}

TEST(JsonArena, DocumentsSharingBlocksFreedWholeOnTwoThreadsAtOnce) {
  // Two documents take the records of one parse in turn, so that their
  // nodes lie side by side in the same blocks; once the parsed document is
  // gone each record has one holder, and both documents go at once on two
  // threads (handles are not shared between threads: a value held by both
  // documents would be). Every tenth record of the first is kept and read
  // back; the documents' arrays take the long path of the free walk, the
  // records the short one.
  for (int round = 0; round < 3; round++) {
    JsonRef a(new JsonArray()), b(new JsonArray());
    {
      JsonRef doc = parse(records(4000));
      const JsonArray& d = doc->asArray();
      for (size_t i = 0; i < d.size(); i++) (i % 2 ? b : a)->asArray().append(d.get((int)i));
    }
    std::vector<JsonRef> kept;
    const JsonArray& aa = a->asArray();
    for (size_t i = 0; i < aa.size(); i += 10) kept.push_back(aa.get((int)i));
    std::thread t([&] { b = nullptr; });
    a = nullptr;
    t.join();
    for (size_t k = 0; k < kept.size(); k++) {
      const JsonObject& o = kept[k]->asObject();
      int i = (int)k * 20;
      EXPECT_EQ(o.get("id")->asNumber().value, i);
      EXPECT_STREQ(o.get("name")->asString().c_str(), ("item " + std::to_string(i)).c_str());
      EXPECT_STREQ(o.get("tags")->asArray().get(1)->asString().c_str(), "b\n");
    }
  }
}

TEST(JsonArena, FailedParsesReleaseEverything) {
  // Cut anywhere, a document fails and frees what was built so far; the
  // same for a late error deep inside a large document.
  std::string doc =
      "{\"a\":[1,{\"b\\u0062\":\"t\\u00e9\",\"c\":[[],{}]}],\"d\":{\"e\":\"x\",\"f\":[true,false,null]},\"g\":-5}";
  ASSERT_NO_THROW(parse(doc));
  for (size_t cut = 0; cut < doc.size(); cut++) EXPECT_THROW(parse(doc.substr(0, cut)), JsonException) << cut;

  std::string big = records(2000);
  big.insert(big.size() - 30, "\"x\":1,\"x\":2,");
  EXPECT_THROW(parse(big), JsonException);
}

TEST(JsonArena, EscapedKeysInLargeObjects) {
  // Keys that needed unescaping are kept apart from the input; with many
  // members, nested objects in between and a duplicate written another way.
  std::string doc = "{";
  for (int i = 0; i < 300; i++) {
    std::string k = std::to_string(i);
    doc += (i % 2 ? "\"\\u006b" : "\"k") + k + "\":{\"in\\u006eer" + k + "\":" + k + "},";
  }
  JsonRef v = parse(doc + "\"end\":0}");
  const JsonObject& o = v->asObject();
  ASSERT_EQ(o.size(), 301u);
  for (int i = 0; i < 300; i += 37) {
    std::string k = std::to_string(i);
    EXPECT_EQ(o.get(("k" + k).c_str())->asObject().get(("inner" + k).c_str())->asNumber().value, i);
  }
  const char* duplicates[] = {"\"\\u006b250\":0}", "\"k251\":0}", "\"k0\":0}", "\"\\u006b1\":0}"};
  for (const char* d : duplicates) {
    try {
      parse(doc + d);
      ADD_FAILURE() << d;
    } catch (const JsonException& e) {
      EXPECT_STREQ(e.message, "Unsupported object at line 0") << d;
    }
  }
}
