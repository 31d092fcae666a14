// The value tree: typed access, map and sequence operations, ownership of
// subtrees, and clones.

#include "libs/hosted/Bed.h"
#include "libs/hosted/tests/BedTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace hosted;
using bedtest::failure;

TEST(BedValueTest, EachClassAnswersOnlyItsOwnAccessor) {
  // Ordered like the accessors tried below, so value i must answer accessor i alone. The eighth,
  // BedUnknown, has no accessor, so all seven calls on it must throw.
  BedRef values[] = {BedRef(new BedInt(1)),       BedRef(new BedBool(true)),
                     BedRef(new BedTime(2)),      BedRef(new BedString("s")),
                     BedRef(new BedOpaque("o", 1)), BedRef(new BedMap),
                     BedRef(new BedSeq),          BedRef(new BedUnknown(5))};
  for (size_t i = 0; i < 8; i++) {
    BedValue& v = *values[i];
    bool ok[8] = {};
    // BedBadType is turned into false; an unrelated exception leaves the lambda and fails the
    // test.
    auto tryIt = [](auto&& f) {
      try {
        f();
        return true;
      } catch (const BedBadType& e) {
        EXPECT_STREQ("Unexpected BED type", e.message);
        EXPECT_STREQ("HostedBED", e.typeName);
        return false;
      }
    };
    ok[0] = tryIt([&] { (void)v.asInt(); });
    ok[1] = tryIt([&] { (void)v.asBool(); });
    ok[2] = tryIt([&] { (void)v.asTime(); });
    ok[3] = tryIt([&] { (void)v.asString(); });
    ok[4] = tryIt([&] { (void)v.asOpaque(); });
    ok[5] = tryIt([&] { (void)v.asMap(); });
    ok[6] = tryIt([&] { (void)v.asSeq(); });
    for (size_t j = 0; j < 7; j++) EXPECT_EQ(i == j, ok[j]) << "value " << i << " accessor " << j;
  }
  // The accessor returns the object itself, not a copy, so changes made through it reach the tree.
  EXPECT_EQ(values[6].get(), &values[6]->asSeq());
}

TEST(BedValueTest, MapGetFindSet) {
  BedMap m;
  EXPECT_EQ("BED key 'x' not found", failure([&] { m.get("x"); }));
  // For a missing key get throws, while find returns a null pointer.
  EXPECT_EQ(nullptr, m.find("x"));
  m.set("a", BedRef(new BedInt(1)));
  m.set("b", BedRef(new BedInt(2)));
  m.set("c", BedRef(new BedInt(3)));
  m.set("a", BedRef(new BedInt(10)));  // replaced in place
  m.set("d", BedRef(new BedInt(4)));   // appended
  std::string order;
  for (const BedMapEntry& e : m) order += e.key.get() + std::to_string(e.value->asInt().value) + " ";
  EXPECT_EQ("a10 b2 c3 d4 ", order);
  ASSERT_NE(nullptr, m.find("c"));
  EXPECT_EQ(3, m.get("c").asInt().value);
  // An entry without a value counts as missing for get.
  m.set("e", BedRef());
  EXPECT_NE(nullptr, m.find("e"));
  EXPECT_EQ("BED key 'e' not found", failure([&] { m.get("e"); }));
  // The key is a private copy.
  char key[] = "k";
  m.set(key, BedRef(new BedInt(5)));
  key[0] = 'z';
  EXPECT_EQ(5, m.get("k").asInt().value);
}

TEST(BedValueTest, SeqAt) {
  BedSeq s;
  EXPECT_EQ("BED index not found", failure([&] { s.at(0); }));
  s.append(BedRef(new BedInt(1)));
  s.append(BedRef(new BedInt(2)));
  EXPECT_EQ(2, s.at(1).asInt().value);
  // Indexes are signed and checked at both ends: with two elements 0 and 1 are valid, -1 and 2
  // throw.
  EXPECT_EQ("BED index not found", failure([&] { s.at(-1); }));
  EXPECT_EQ("BED index not found", failure([&] { s.at(2); }));
}

TEST(BedValueTest, SubtreesOutliveTheirParent) {
  BedRef child;
  {
    BedRef root(new BedMap);
    BedRef inner(new BedSeq);
    inner->asSeq().append(BedRef(new BedString("kept")));
    root->asMap().set("list", inner);
    // getRef hands out an owning reference, so the list lives on when root and inner go out of
    // scope at the brace below.
    child = root->asMap().getRef("list");
  }
  EXPECT_STREQ("kept", child->asSeq().at(0).asString().get());
}

TEST(BedValueTest, ClonesShareNothingAndKeepUnknownBytes) {
  // Three entries (06 counts keys and values): "a" holds an unknown scalar, "b" a sequence of a
  // back-reference to string 0 and an unknown container. The clone thus has to carry types that
  // have no class of their own.
  BedRef src = bedtest::decodeHex(
    "E0 01 06 80 01 61 23 00 01 80 01 62 E1 01 02 00 00 E7 01 01 01 09 80 01 63 62 03 F4 17 58 00 "
    "07 D0 00");
  BedRef copy = bedClone(*src);
  EXPECT_NE(src.get(), copy.get());
  EXPECT_EQ(bedtest::encodeHex(*src), bedtest::encodeHex(*copy));
  EXPECT_EQ(bedtest::dump(*src), bedtest::dump(*copy));
  EXPECT_NE(&src->asMap().get("b"), &copy->asMap().get("b"));
  // Growing the copy's sequence must leave the source at two elements, which a shallow copy would
  // not do.
  copy->asMap().get("b").asSeq().append(BedRef(new BedInt(1)));
  EXPECT_EQ(2u, src->asMap().get("b").asSeq().size());
}

TEST(BedValueTest, EncodingAMissingValueFails) {
  BedMap m;
  // set takes an empty reference without complaint; the error comes when the map is encoded.
  m.set("a", BedRef());
  EXPECT_EQ("BED value missing", failure([&] { bedtest::encodeHex(m); }));
}

// String values keep short texts inside the value, middling ones in small
// blocks and long ones on the heap: every length reads, copies, moves and
// converts the same.
TEST(BedValueTest, StringTextsOfEveryStorageSize) {
  for (int n : {0, 1, 15, 39, 40, 41, 127, 128, 1023, 1024, 5000}) {
    std::string t(n, 'x');
    // The letters cycle so that a copy that is shifted or cut short differs from the text.
    for (int i = 0; i < n; i++) t[i] = (char)('a' + i % 26);
    SCOPED_TRACE(n);
    BedString s(t.c_str());
    EXPECT_EQ(t, s.get());
    EXPECT_EQ(n, s.value.length());
    BedOwnedText copy(s.value);
    BedOwnedText moved(std::move(s.value));
    // A moved-from text is null, yet c_str() still gives an empty string and not a null pointer.
    EXPECT_TRUE(s.value.isNull());
    EXPECT_STREQ("", s.value.c_str());
    EXPECT_EQ(t, copy.get());
    EXPECT_EQ(t, moved.get());
    EXPECT_EQ(copy.hash(), moved.hash());
    plat::String str = moved;
    EXPECT_EQ(t, str.get());
    copy = moved;
    // copy and moved hold equal text here; reassigning one must leave the other as it was, even if
    // they were to share storage.
    moved.assign("short");
    EXPECT_STREQ("short", moved.get());
    EXPECT_EQ(t, copy.get());
    s.value = std::move(copy);
    EXPECT_EQ(t, s.get());
    EXPECT_EQ(t, bedtest::decodeHex(bedtest::encodeHex(s))->asString().get());

    plat::String owned(t.c_str());
    BedString taken(std::move(owned));
    // Construction from an rvalue takes the text over and leaves the source null.
    EXPECT_TRUE(owned.isNull());
    EXPECT_EQ(t, taken.get());
  }
  // Keys and values of every length up to past the inline sizes survive a
  // round trip byte for byte.
  BedMap m;
  std::string k;
  for (int n = 0; n <= 70; n++) {
    // Key n has n letters, so no two keys are equal and an entry's index is also its key's length,
    // which the loop after decoding relies on.
    m.append(k.c_str(), BedRef(new BedString(k.c_str())));
    k += (char)('A' + n % 26);
  }
  BedRef back = bedtest::decodeHex(bedtest::encodeHex(m));
  k.clear();
  for (int n = 0; n <= 70; n++) {
    const BedMapEntry& e = back->asMap().entries[(size_t)n];
    EXPECT_EQ(k, e.key.get());
    EXPECT_EQ((size_t)n, e.key.length());
    EXPECT_EQ(k, e.value->asString().get());
    k += (char)('A' + n % 26);
  }
  // An explicit length cuts the text: three of the six characters are kept.
  BedString cut("abcdef", 3);
  EXPECT_STREQ("abc", cut.get());
  EXPECT_EQ(3, cut.value.length());
  BedOwnedText none;
  EXPECT_TRUE(none.isNull());
  // Null survives both the conversion to plat::String and assign(nullptr); it does not turn into
  // an empty text.
  EXPECT_TRUE(plat::String(none).isNull());
  none.assign(nullptr);
  EXPECT_FALSE(none);
}
