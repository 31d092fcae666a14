/*
 * Checks how DeadKeyUtil merges a dead key or compose sequence and a base key into one keysym,
 * first with the built-in tables and then with records from a JSON file. The file tests share a
 * fixture that writes the JSON to a temporary directory, points the global DeadKeyFile parameter
 * at it and captures the log. The file is read when a DeadKeyUtil is constructed or load() is
 * called, so write() has to come first. Results are then judged by lookups, by emitted keysyms and
 * by captured log lines.
 */
#include "zudadu/base/fb/DeadKeyUtil.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace fb {
namespace {

constexpr uint32_t DeadAcute = 0xFE51, DeadDiaeresis = 0xFE57, DeadHook = 0xFE61,
                   MultiKey = 0xFF20, ShiftL = 0xFFE1;

// One key event: keysym, press or release.
struct Ev {
  uint32_t k;
  bool down;
};

// Offers the events in turn; returns what was consumed and the output.
std::vector<bool> feed(DeadKeyUtil& d, std::vector<Ev> events, std::vector<uint32_t>& out) {
  std::vector<bool> consumed;
  // Gives one answer per event, so a case's consumed list must be as long as its event list, while
  // out collects over the whole sequence.
  for (const Ev& e : events) consumed.push_back(d.processKey(e.k, e.down, out));
  return consumed;
}

class DeadKeyFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::resetLoggingForTest();
    // The destination is found by the name given to the capture member, so the two strings must
    // match.
    plat::setLogRouting("DeadKeyUtil:capture:200");
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/dkXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    path = dir + "/keys.json";
  }
  void TearDown() override {
    // The parameter is global and outlives the fixture, so it must not keep naming a file that is
    // about to be deleted. The unlink precedes rmdir, which removes only empty directories.
    setFile("");
    unlink(path.c_str());
    rmdir(dir.c_str());
    plat::resetLoggingForTest();
  }
  // Replaces earlier content, so a test can call it again to swap files. The parameter is set
  // after fclose, when the text has been flushed. A failed ASSERT leaves only this helper, not the
  // calling test.
  void write(const char* json) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(json, f);
    fclose(f);
    setFile(path.c_str());
  }
  static void setFile(const char* p) {
    plat::Configuration::global()->getStringParam("DeadKeyFile")->setParam(p, 0);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto& l : capture.from("DeadKeyUtil")) out.push_back(l.text);
    return out;
  }
  // True if a captured line starts with the prefix; rfind limited to position 0 cannot match
  // further in.
  bool logged(const std::string& prefix) {
    for (auto& t : texts())
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }

  plat::test::CaptureDest capture{"capture"};
  std::string dir, path;
};

TEST(DeadKeyUtil, DeadKeyThenBaseKey) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    std::vector<bool> consumed;
    std::vector<uint32_t> out;
  } cases[] = {
      {"acute e",
       {{DeadAcute, true}, {DeadAcute, false}, {'e', true}, {'e', false}},
       {true, true, true, true},
       {0xE9}},
      {"acute space", {{DeadAcute, true}, {' ', true}, {' ', false}}, {true, true, true}, {0x27}},
      {"acute q: first spacing form, then the key",
       {{DeadAcute, true}, {'q', true}, {'q', false}},
       {true, true, true},
       {0x27, 0x71}},
      {"compose quotedbl u",
       {{MultiKey, true}, {MultiKey, false}, {'"', true}, {'"', false}, {'u', true}, {'u', false}},
       {true, true, true, true, true, true},
       {0xFC}},
      {"shift between dead key and base",
       {{DeadAcute, true}, {ShiftL, true}, {'E', true}, {'E', false}, {ShiftL, false}},
       {true, false, true, true, false},
       {0xC9}},
      {"no dead key pending", {{'e', true}, {'e', false}}, {false, false}, {}},
      {"greek", {{DeadAcute, true}, {0x7C1, true}}, {true, true}, {0x7A1}},
      {"unicode dead key",
       {{0x1000344, true}, {0x7E9, true}},
       {true, true},
       {0x7B6}},
      {"latin-9", {{DeadDiaeresis, true}, {'Y', true}}, {true, true}, {0x13BE}},
      // A dead key with no spacing form and no composition: only the key.
      {"dead key without spacing form", {{DeadHook, true}, {'x', true}}, {true, true}, {'x'}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance per case keeps a pending dead key from leaking into the next one.
    DeadKeyUtil d;
    std::vector<uint32_t> out;
    EXPECT_EQ(c.consumed, feed(d, c.events, out));
    EXPECT_EQ(c.out, out);
    // Also holds where no release was fed: the press of the base key alone ends the pending state,
    // whereas Shift leaves it in place.
    EXPECT_EQ(0u, d.pendingDeadKey());
  }
}

TEST(DeadKeyUtil, TableLookups) {
  DeadKeyUtil d;
  EXPECT_EQ(0xE9u, d.compose(DeadAcute, 'e'));
  EXPECT_EQ(0x27u, d.compose(DeadAcute, ' '));  // the first record wins
  EXPECT_EQ(0x1001E02u, d.compose(0xFE56, 'B'));
  // 0 means no such pair. The spacing form followed by the key, as in the "acute q" case above,
  // therefore comes from processKey, not from compose.
  EXPECT_EQ(0u, d.compose(DeadAcute, 'q'));
  uint32_t dead = 0, base = 0;
  ASSERT_TRUE(d.decompose(0xFC, dead, base));
  EXPECT_EQ(DeadDiaeresis, dead);
  EXPECT_EQ((uint32_t)'u', base);
  EXPECT_FALSE(d.decompose('q', dead, base));
  EXPECT_EQ(0x27u, d.spacingForDead(DeadAcute));
  // The two spacing lookups are not inverses: 0xB4 leads to DeadAcute, yet DeadAcute leads to
  // 0x27.
  EXPECT_EQ(DeadAcute, d.deadForSpacing(0xB4));
  EXPECT_EQ(0x1000344u, d.deadForSpacing(0x7AE));
  EXPECT_EQ(0u, d.spacingForDead(DeadHook));
  EXPECT_TRUE(isDeadKeysym(0xFE50));
  // 0xFE63 is the last keysym accepted in this range, as the check of 0xFE64 below shows;
  // 0x1000344 counts although it lies far outside it.
  EXPECT_TRUE(isDeadKeysym(0xFE63));
  EXPECT_TRUE(isDeadKeysym(0x1000344));
  EXPECT_FALSE(isDeadKeysym(0xFE64));
}

TEST_F(DeadKeyFileTest, LocaleMemberThenFallbackThenBuiltIn) {
  write(R"({"deadKeys-fr_FR": [["5E", "FE51"]], "deadKeys": [["2A", "FE51"]]})");
  DeadKeyUtil d;
  // The general "deadKeys" member applies here, giving 0x2A in place of the built-in 0x27.
  EXPECT_EQ(0x2Au, d.spacingForDead(DeadAcute));
  EXPECT_TRUE(logged("Reading dead key info from "));
  EXPECT_TRUE(logged("Got 1 dead keys"));
  d.load("fr_FR");
  EXPECT_EQ(0x5Eu, d.spacingForDead(DeadAcute));
  // With no member for de_DE the general one is used again, and the 0x5E from fr_FR does not
  // linger.
  d.load("de_DE");
  EXPECT_EQ(0x2Au, d.spacingForDead(DeadAcute));

  // A valid file with neither member brings back the built-in 0x27, so spacing records from the
  // earlier file are dropped on load.
  write(R"({"other": 1})");
  d.load("de_DE");
  EXPECT_EQ(0x27u, d.spacingForDead(DeadAcute));
  EXPECT_EQ(0xE9u, d.compose(DeadAcute, 'e'));
}

TEST_F(DeadKeyFileTest, FileComposeRecordsAddToTheBuiltInOnes) {
  // Each record is combined, dead and base keysym in hex without a prefix. The third one competes
  // with the built-in acute e and would give 0x41 if it won.
  write(R"({"comps": [["1E9E", "FE61", "53"], ["E9", "FE61", "65"], ["41", "FE51", "65"]]})");
  DeadKeyUtil d;
  EXPECT_TRUE(logged("Got 3 comps"));
  EXPECT_TRUE(logged("comb 0x1e9e dead 0xfe61 base 0x53"));
  // Built-in records take precedence for composing ...
  EXPECT_EQ(0xE9u, d.compose(DeadAcute, 'e'));
  // Acute e and hook e now both compose to 0xE9, which makes the decomposition below ambiguous.
  EXPECT_EQ(0xE9u, d.compose(DeadHook, 'e'));
  // ... the file's for decomposing.
  uint32_t dead, base;
  ASSERT_TRUE(d.decompose(0xE9, dead, base));
  EXPECT_EQ(DeadHook, dead);
  // A new file's records are not read again by the same instance.
  write(R"({"comps": [["1E9F", "FE61", "54"]]})");
  // Unlike the spacing records, compose records stay as first read: hook S still works and hook T
  // stays unknown.
  d.load(nullptr);
  EXPECT_EQ(0x1E9Eu, d.compose(DeadHook, 'S'));
  EXPECT_EQ(0u, d.compose(DeadHook, 'T'));
  EXPECT_FALSE(d.decompose(0x1E9F, dead, base));
}

// Each text fails differently: bad hex, a number instead of a string, a short record, an object
// instead of an array, broken syntax, a top-level array, an empty file.
TEST_F(DeadKeyFileTest, BadFilesAreLoggedAndBuiltInsKept) {
  const char* bad[] = {
      R"({"comps": [["xyz", "FE51", "65"]]})",
      R"({"comps": [[1, "FE51", "65"]]})",
      R"({"deadKeys": [["27"]]})",
      R"({"deadKeys": {"a": 1}})",
      R"({"deadKeys": [["27", "FE51"]], )",
      R"([1, 2])",
      "",
  };
  for (const char* json : bad) {
    SCOPED_TRACE(json);
    // Without this, the error logged for the previous text would satisfy the check for this one.
    capture.lines.clear();
    write(json);
    DeadKeyUtil d;
    EXPECT_TRUE(logged("Error reading dead key file: ")) << (texts().empty() ? "" : texts().back());
    EXPECT_EQ(0x27u, d.spacingForDead(DeadAcute));
    EXPECT_EQ(0xE9u, d.compose(DeadAcute, 'e'));
    uint32_t dead, base;
    // File records win when decomposing, so getting DeadAcute back shows that the built-in record
    // still decides.
    ASSERT_TRUE(d.decompose(0xE9, dead, base));
    EXPECT_EQ(DeadAcute, dead);
  }
  capture.lines.clear();
  setFile((dir + "/missing.json").c_str());
  DeadKeyUtil d;
  EXPECT_TRUE(logged("Error reading dead key file: "));
  std::vector<uint32_t> out;
  // A missing file must not stop key handling either: the built-in tables still turn acute and e
  // into 0xE9.
  EXPECT_TRUE(d.processKey(DeadAcute, true, out));
  EXPECT_TRUE(d.processKey('e', true, out));
  EXPECT_EQ(std::vector<uint32_t>{0xE9}, out);
}

} // namespace
} // namespace fb
