// A decoded tree's values, vectors and long texts share storage blocks;
// these tests keep parts past their message, edit and clone them, free them
// on two threads and fail decodes half-way, so that the sanitizers see any
// block freed too early, twice or never.

#include "libs/hosted/Bed.h"
#include "libs/hosted/BedCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace hosted;

namespace {

plat::MBuf<unsigned char> message(int records) {
  BedRef root(new BedMap);
  BedRef items(new BedSeq);
  for (int i = 0; i < records; i++) {
    BedRef r(new BedMap);
    std::string k = std::to_string(i);
    r->asMap().set("id", BedRef(new BedInt(i)));
    // Long enough to be kept outside the value.
    r->asMap().set("note", BedRef(new BedString(("a note longer than the inline room of a value, " + k).c_str())));
    BedRef tags(new BedSeq);
    tags->asSeq().append(BedRef(new BedString("t")));
    r->asMap().set("tags", tags);
    items->asSeq().append(r);
  }
  root->asMap().set("items", items);
  return encodeBed(*root);
}

} // namespace

TEST(BedArenaTest, PartsOutliveTheirMessage) {
  plat::MBuf<unsigned char> bytes = message(3000);
  BedRef first, note, tags;
  {
    BedRef root = decodeBed(bytes.data(), bytes.length(), nullptr, true);
    BedSeq& items = root->asMap().get("items").asSeq();
    ASSERT_EQ(items.size(), 3000u);
    first = items.elements[0];
    note = items.at(1500).asMap().getRef("note");
    tags = items.at(2999).asMap().getRef("tags");
  }
  EXPECT_STREQ(note->asString().get(), "a note longer than the inline room of a value, 1500");
  for (int i = 0; i < 50; i++) tags->asSeq().append(BedRef(new BedInt(i)));  // grows past its storage
  first->asMap().set("tags", tags);
  first->asMap().set("note", note);
  BedRef copy = bedClone(*first);
  note = nullptr;
  tags = nullptr;
  EXPECT_EQ(encodeBed(*copy).length(), encodeBed(*first).length());
  EXPECT_EQ(copy->asMap().get("tags").asSeq().size(), 51u);
}

TEST(BedArenaTest, ValuesOfOneMessageFreedOnTwoThreads) {
  plat::MBuf<unsigned char> bytes = message(4000);
  std::vector<BedRef> even, odd;
  {
    BedRef root = decodeBed(bytes.data(), bytes.length(), nullptr, true);
    const BedSeq& items = root->asMap().get("items").asSeq();
    for (size_t i = 0; i < items.size(); i++) (i % 2 ? odd : even).push_back(items.elements[i]);
  }
  std::thread t([&] { even.clear(); });
  odd.clear();
  t.join();
}

TEST(BedArenaTest, FailedDecodesReleaseEverything) {
  plat::MBuf<unsigned char> bytes = message(5);
  for (int cut = 0; cut < bytes.length(); cut++)
    EXPECT_THROW(decodeBed(bytes.data(), cut, nullptr, true), BedException) << cut;
  // Cut late in a message of many blocks: what was built is freed while
  // the decode still fills its last block.
  plat::MBuf<unsigned char> large = message(3000);
  for (int cut : {large.length() / 2, large.length() - 40, large.length() - 1})
    EXPECT_THROW(decodeBed(large.data(), cut, nullptr, true), BedException) << cut;
}
