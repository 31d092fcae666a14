/*
 * Checks the flow list against exact bytes and a compact text form. The helpers build lists from
 * literals, and the tests compare whole lists, so a wrong order or a leftover flow shows up as
 * well as a wrong value.
 */
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/libs/qnauth/SAuthFlows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qnauth::SAuthFlow;
using qnauth::SAuthFlows;

namespace {

using Bytes = std::vector<uint8_t>;

SAuthFlow flow(std::initializer_list<std::pair<uint32_t, const char*>> methods) {
  SAuthFlow f;
  for (auto& [kind, name] : methods) f.push_back({kind, plat::String(name)});
  return f;
}

SAuthFlows flows(std::initializer_list<SAuthFlow> fs) {
  SAuthFlows out;
  for (auto& f : fs) out.add(f);
  return out;
}

// "1:A+7:B,,1:A" style, for comparisons.
std::string text(const SAuthFlows& fs) {
  // An empty flow adds nothing but its comma, so ",1:A" is an empty flow followed by one with A.
  // An empty list and a list of one empty flow both give "", so size() has to tell them apart.
  std::string s;
  for (size_t i = 0; i < fs.size(); i++) {
    if (i) s += ",";
    for (size_t j = 0; j < fs[i].size(); j++) {
      if (j) s += "+";
      s += std::to_string(fs[i][j].kind) + ":" + (fs[i][j].name ? fs[i][j].name.get() : "(null)");
    }
  }
  return s;
}

Bytes written(const SAuthFlows& fs) {
  rdr::MemOutStream out;
  fs.write(out);
  return Bytes(out.data(), out.data() + out.length());
}

std::vector<std::string> strings(const std::vector<plat::String>& v) {
  std::vector<std::string> out;
  for (auto& s : v) out.push_back(s ? s.get() : "(null)");
  return out;
}

TEST(SAuthFlows, BinaryFormRoundTrips) {
  SAuthFlows fs = flows({flow({}), flow({{1, "A"}, {7, "B"}})});
  // Flow count 2; method count 0; method count 2; kind 1, length 1, 'A' (0x41); kind 7, length 1,
  // 'B' (0x42).
  Bytes expect = {0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x01,
                  0x41, 0x00, 0x07, 0x01, 0x42};
  EXPECT_EQ(expect, written(fs));
  // Starts with an old flow to show that read replaces the list rather than appending to it.
  SAuthFlows back = flows({flow({{9, "old"}})});
  rdr::MemInStream in(expect.data(), (int)expect.size());
  back.read(in);
  EXPECT_EQ(",1:A+7:B", text(back));
  EXPECT_TRUE(in.atEnd());

  EXPECT_EQ((Bytes{0, 0}), written(SAuthFlows()));

  // Kinds keep their low 16 bits; names are cut to 255 bytes.
  std::string longName(300, 'n');
  Bytes b = written(flows({flow({{0x10001, longName.c_str()}})}));
  // Flow count, method count, kind, length byte and 255 name bytes: 262 in all.
  ASSERT_EQ(2u + 2 + 2 + 1 + 255, b.size());
  EXPECT_EQ((Bytes{0, 1, 0, 1, 0, 1, 255}), Bytes(b.begin(), b.begin() + 7));
  rdr::MemInStream in2(b.data(), (int)b.size());
  back.read(in2);
  EXPECT_EQ("1:" + std::string(255, 'n'), text(back));
}

TEST(SAuthFlows, ShortInputKeepsTheFlowsReadSoFar) {
  // Two flows announced, the second cut inside its method's name.
  Bytes b = {0, 2, 0, 1, 0, 3, 1, 'X', 0, 1, 0, 4, 5, 'a', 'b'};
  SAuthFlows fs = flows({flow({{9, "old"}})});
  rdr::MemInStream in(b.data(), (int)b.size());
  // The second name announces 5 bytes but only 2 follow, so its flow is not added; the first is
  // complete and stays.
  EXPECT_THROW(fs.read(in), rdr::EndOfStream);
  EXPECT_EQ("3:X", text(fs));

  // An announced count far beyond the data allocates nothing ahead.
  Bytes huge = {0xff, 0xff, 0xff, 0xff};
  rdr::MemInStream in2(huge.data(), (int)huge.size());
  EXPECT_THROW(fs.read(in2), rdr::EndOfStream);
  // 3:X from the first read is gone although no new flow was completed, because read clears the
  // list before it takes any input.
  EXPECT_EQ(0u, fs.size());
}

TEST(SAuthFlows, Queries) {
  SAuthFlows fs = flows({flow({{1, "A"}, {7, "B"}}), flow({}), flow({{1, "A"}}), flow({{4, nullptr}})});
  EXPECT_TRUE(fs.hasKind(7));
  EXPECT_FALSE(fs.hasKind(2));
  EXPECT_TRUE(fs.hasMethod("B"));
  EXPECT_FALSE(fs.hasMethod("a"));
  EXPECT_TRUE(fs.hasMethod(nullptr));
  EXPECT_FALSE(flows({flow({{1, "A"}})}).hasMethod(nullptr));
  EXPECT_FALSE(flows({flow({{1, ""}})}).hasMethod(nullptr));
  EXPECT_TRUE(flows({flow({{1, ""}})}).hasMethod(""));

  EXPECT_EQ((std::vector<std::string>{"(null)", "A", "B"}), strings(fs.methodNames()));
  EXPECT_EQ((std::vector<std::string>{"A", "A", "(null)"}), strings(fs.firstMethodNames(-1)));
  EXPECT_EQ((std::vector<std::string>{"A", "A"}), strings(fs.firstMethodNames(1)));
  // Kind 7 occurs only as a second method, which does not count here.
  EXPECT_EQ((std::vector<std::string>{}), strings(fs.firstMethodNames(7)));
}

TEST(SAuthFlows, RemoveFlowsWithKinds) {
  auto make = [] { return flows({flow({{1, "A"}, {7, "B"}}), flow({{1, "A"}}), flow({}), flow({{7, "B"}})}); };
  SAuthFlows fs = make();
  fs.removeFlowsWithKinds({7, 9});
  // Flows with kind 7 go whether it stands first or second; kind 9 matches nothing. The trailing
  // comma is the surviving empty flow.
  EXPECT_EQ("1:A,", text(fs));
  fs = make();
  fs.removeFlowsWithKinds({});
  EXPECT_EQ("1:A+7:B,1:A,,7:B", text(fs));
}

TEST(SAuthFlows, AdvanceKeepsTheFlowsThatBeganWithTheMethod) {
  SAuthFlows fs = flows({flow({{1, "A"}, {7, "B"}}), flow({{1, "A"}}), flow({{7, "B"}}), flow({})});
  // 1:A+7:B becomes 7:B and 1:A becomes an empty flow; the other two do not begin with the method
  // and go. first refers into fs, so it is read before the next advance.
  const SAuthFlow& first = fs.advance(1, "A");
  EXPECT_EQ("7:B,", text(fs));
  ASSERT_EQ(1u, first.size());
  EXPECT_STREQ("B", first[0].name.get());
  EXPECT_EQ(0u, fs.advance(7, "B").size());  // complete
  EXPECT_EQ(1u, fs.size());  // the empty flow that was there is gone
  EXPECT_TRUE(fs[0].empty());

  // Same kind, other name: not this method.
  SAuthFlows other = flows({flow({{1, "A"}})});
  EXPECT_DEATH(other.advance(1, "a"), "Assertion '!empty\\(\\)' failed");
}

} // namespace
