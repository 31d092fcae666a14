// Lines read from a stream that runs dry anywhere: every split of the input
// gives the lines, the limit and the NUL report of an uninterrupted read.

#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/tests/TrickleInStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each line read, or "!" and the failure, until the end of the stream.
std::string readAll(TrickleInStream& in, size_t piece, int maxLen) {
  std::string out;
  for (;;) {
    plat::DString line;
    bool nul = false;
    try {
      in.readLine(line, maxLen, &nul);
    } catch (rdr::BlockException&) {
      in.feed(piece);
      continue;
    } catch (rdr::EndOfStream&) {
      return out;
    } catch (rdr::StringTooLongException&) {
      return out + "!long@" + std::to_string(in.pos());
    }
    in.checkpoint();
    out += std::string(line.c_str()) + (nul ? "<nul>" : "") + "|";
  }
}

TEST(ReadLine, AnySplitReadsTheSameLines) {
  const std::vector<std::string> inputs = {
      "ab\r\ncd\r\n\r\nlast",
      "\r\r\nx\ry\n\n",
      std::string("a\0b\r\nc\n", 7),
      "0123456789\r\n01234567890\n",
  };
  for (const std::string& text : inputs) {
    std::string want;
    {
      TrickleInStream in(std::vector<uint8_t>(text.begin(), text.end()));
      in.feedAll();
      in.close();
      want = readAll(in, 1, 10);
    }
    for (size_t piece = 1; piece <= text.size(); piece++) {
      TrickleInStream in(std::vector<uint8_t>(text.begin(), text.end()));
      in.close();
      EXPECT_EQ(readAll(in, piece, 10), want) << "piece " << piece;
    }
  }
  TrickleInStream in(std::vector<uint8_t>{'a', '\r', 'b', '\n'});
  in.feedAll();
  in.close();
  EXPECT_EQ(readAll(in, 1, 1), "!long@3");
}

} // namespace
