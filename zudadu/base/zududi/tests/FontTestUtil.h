#pragma once
// The font fixtures (testdata/fonts/make_fonts.py), made once per test
// program in a temporary directory and registered as embedded resources
// under their file names; a canvas to draw glyphs on, and the height of a
// font's capitals measured there.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/zududi/Font.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zududi {
namespace test {

inline const std::string& fixtureDir() {
  static const std::string dir = filetest::generatedFixtureDir(
      "font-", "python3 '" ZZ_SOURCE_DIR "/testdata/fonts/make_fonts.py'");
  return dir;
}

// The fixture's bytes, kept for the life of the process.
inline const std::vector<unsigned char>& fixture(const char* file) {
  static std::map<std::string, std::vector<unsigned char>> files;
  auto it = files.find(file);
  if (it != files.end()) return it->second;
  std::string text = filetest::readFile(fixtureDir() + "/" + file);
  return files.emplace(file, std::vector<unsigned char>(text.begin(), text.end())).first->second;
}

// Registers "<file>" (a .gz fixture) as a resource, so Font::load finds
// it under its base name.
inline void registerFixture(const char* file) {
  const auto& bytes = fixture(file);
  plat::registerResource(file, (unsigned)bytes.size(), bytes.data());
}

// A 32-bit buffer, cleared to 0.
struct Canvas {
  explicit Canvas(int w, int h) : pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, w, h)) {}
  uint32_t at(int x, int y) const { return pb.getPixel(fb::Point(x, y)); }
  // Inked pixels (value 1) as rows of '#' and '.'.
  std::string picture() const {
    std::string s;
    for (int y = 0; y < pb.getRect().y2; y++) {
      for (int x = 0; x < pb.getRect().x2; x++) s += at(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  int inked() const {
    int n = 0;
    for (int y = 0; y < pb.getRect().y2; y++)
      for (int x = 0; x < pb.getRect().x2; x++) n += at(x, y) != 0;
    return n;
  }
  fb::ManagedPixelBuffer pb;
};

// The height of a capital's ink in a font, from its top row to its bottom
// row.
inline int capHeight(const Font& font) {
  Canvas c(80, 80);
  font.drawGlyph(c.pb, 'H', fb::Point(10, 10), 1);
  int top = -1, bottom = -1;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 80; x++)
      if (c.at(x, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

} // namespace test
} // namespace zududi
