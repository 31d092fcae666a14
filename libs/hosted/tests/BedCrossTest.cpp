// Cross-check against the independent codec in scripts/cloud/bed.py: seeded
// random trees (unknown elements, times, repeated strings) encoded on one
// side are decoded on the other, giving the same tree and, encoded again,
// the same bytes.

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/tests/BedTestUtil.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

using namespace hosted;

namespace {

// The path goes into shell commands between single quotes, so spaces in the source directory are
// fine but a single quote is not.
const std::string Script = std::string(ZZ_SOURCE_DIR) + "/scripts/cloud/bed.py";

// Runs a command; its standard output, and its exit status in *status.
std::string run(const std::string& cmd, int* status) {
  // *status gets the undecoded wait status from pclose, so a script that exits with 1 shows up as
  // 256 on Linux. Compare it with 0 only. A popen that fails gives -1, which also fails that
  // comparison.
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// The literal 11 in below(11) is the length of this array, so change both together. The empty
// string, multi-byte UTF-8, a tab and a quote are here as edge cases for string lengths and
// escaping.
const char* const Words[] = {"id", "name", "tags", "a", "", "caf\xC3\xA9", "\xE6\x97\xA5",
                             "cloud/my-id", "any/ip-address", "\xF0\x9F\x98\x80", "tab\tq\""};

// One generator feeds every draw, so a tree depends on the seed and on the order of all draws
// before it. Adding or moving a draw changes every later tree.
class TreeMaker {
public:
  explicit TreeMaker(uint64_t seed) : rnd_(seed) {}

  BedRef value(int depth = 0) {
    // Kinds 0 to 5 are leaves and 6 to 8 are containers. At depth 5 only leaves can be drawn,
    // which ends the recursion.
    int kinds = depth < 5 ? 9 : 6;
    switch (below(kinds)) {
    case 0: {
      static const int bits[] = {7, 8, 15, 16, 31, 32, 63};
      // Each width b draws from -2^b to 2^b - 1, so 7 gives -128..127 and 8 gives -256..255, on
      // both sides of a byte boundary. 63 takes the limits directly because shifting 1 by 63
      // overflows int64_t.
      int b = bits[below(7)];
      int64_t lo = b == 63 ? INT64_MIN : -(int64_t(1) << b);
      int64_t hi = b == 63 ? INT64_MAX : (int64_t(1) << b) - 1;
      return BedRef(new BedInt(std::uniform_int_distribution<int64_t>(lo, hi)(rnd_)));
    }
    case 1: return BedRef(new BedBool(below(2)));
    case 2: {
      // Whole milliseconds from year 0 to the end of year 16383.
      int64_t ms = std::uniform_int_distribution<int64_t>(-50522745600000LL,
                                                          466506345599999LL)(rnd_);
      return BedRef(new BedTime(ms * 10000));
    }
    case 3: return BedRef(new BedString(word().c_str()));
    case 4: {
      static const int sizes[] = {0, 4, 16, 70, 300};
      std::string b = bytes(sizes[below(5)]);
      return BedRef(new BedOpaque(b.data(), (int)b.size()));
    }
    case 5: return raw();
    case 6: {
      BedRef m(new BedMap);
      int n = below(6);
      for (int i = 0; i < n; i++) {
        // A key can be drawn twice for one map, so n counts calls to set, not distinct keys.
        std::string k = below(3) ? Words[below(11)] : "k" + std::to_string(below(8));
        m->asMap().set(k.c_str(), value(depth + 1));
      }
      return m;
    }
    default: {
      bool seq = below(2);
      BedRef c(seq ? (BedValue*)new BedSeq : (BedValue*)new BedUnknown(2 + below(30)));
      // Both container kinds hold the same element list type, so one loop fills either. The
      // static_cast holds because c is a BedUnknown whenever seq is false.
      BedSeq::Elements& members =
        seq ? c->asSeq().elements : static_cast<BedUnknown&>(*c).children;
      int n = below(6);
      for (int i = 0; i < n; i++) members.push_back(value(depth + 1));
      return c;
    }
    }
  }

private:
  // The distribution includes both ends, hence n - 1; n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rnd_); }
  std::string bytes(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (char)below(256);
    return s;
  }
  std::string word() {
    if (below(10) < 7) return Words[below(11)];
    return "s" + std::to_string(below(400));
  }
  // An element of an unknown type: fixed or variable.
  BedRef raw() {
    std::string e;
    if (below(2)) {
      // The payload is 1 << w bytes, and w sits above the five type bits: w = 2 with type 5 gives
      // 0x45 and four bytes. The loop redraws types 0 and 1 and two width and type pairs.
      int w = below(4), type;
      do {
        type = below(32);
      } while (type < 2 || (type == 2 && w == 3) || (type == 3 && w == 0));
      e += (char)(w << 5 | type);
      e += bytes(1 << w);
    } else {
      int w = below(3);
      // A one-byte length field (w = 0) holds at most 255, so n is capped there.
      int n = std::min(below(2) ? below(6) : 300, w == 0 ? 255 : 300);
      e += (char)(0x80 | w << 5 | (2 + below(30)));
      // Writes the length in 1 << w bytes, high byte first: n = 300 with w = 1 gives 01 2C. Short
      // payloads may get a wider field than they need.
      for (int i = (1 << w) - 1; i >= 0; i--) e += (char)(i < 4 ? (n >> (8 * i)) & 255 : 0);
      e += bytes(n);
    }
    return BedRef(new BedUnknown(e.data(), (int)e.size()));
  }

  std::mt19937_64 rnd_;
};

} // namespace

TEST(BedCrossTest, PythonEncodesWeDecode) {
  int status;
  std::string out = run("python3 '" + Script + "' gen 20261212 400", &status);
  ASSERT_EQ(0, status);
  size_t lines = 0, pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    // On a last line without a newline nl is npos, and substr then stops at the end of the text.
    std::string line = out.substr(pos, nl - pos);
    pos = nl == std::string::npos ? out.size() : nl + 1;
    size_t sp = line.find(' ');
    ASSERT_NE(std::string::npos, sp);
    std::string hexBytes = line.substr(0, sp);
    std::vector<unsigned char> b = bedtest::unhex(hexBytes);
    // The root can be any kind of value, so a map is not required.
    BedRef v = decodeBed(b.data(), (int)b.size(), nullptr, false);
    ASSERT_EQ(line.substr(sp + 1), bedtest::dump(*v)) << "line " << lines + 1;
    plat::MBuf<unsigned char> again = encodeBed(*v);
    // This compares text, so the script has to write upper-case hex without separators, as hex()
    // does.
    ASSERT_EQ(hexBytes, bedtest::hex(again.data(), (size_t)again.length(), ""))
      << "line " << lines + 1;
    lines++;
  }
  // Catches a script that exits with 0 but prints too few trees.
  EXPECT_EQ(400u, lines);
}

TEST(BedCrossTest, WeEncodePythonDecodes) {
  filetest::TempDir dir("bed-");
  ASSERT_FALSE(dir.path().empty());
  std::string path = dir / "trees.txt";
  {
    // The inner block closes the stream, so all lines are flushed before the script opens the
    // file.
    std::ofstream f(path);
    TreeMaker maker(20261212);
    for (int i = 0; i < 400; i++) {
      BedRef v = maker.value();
      plat::MBuf<unsigned char> b = encodeBed(*v);
      f << bedtest::hex(b.data(), (size_t)b.length(), "") << " " << bedtest::dump(*v) << "\n";
    }
  }
  int status;
  // Error output is merged in so that a failure shows it, and any extra output also breaks the
  // exact match below.
  std::string out = run("python3 '" + Script + "' check '" + path + "' 2>&1", &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_EQ("ok 400\n", out);
}
