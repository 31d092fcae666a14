#pragma once
// The image tests' fixtures: testdata/images/mkpng.py writes its PNG files
// (and the expected pixels beside them) once per test process into a
// private temporary directory; every "<name>.png" is then registered as an
// embedded resource of that name, as the program's own images are. The
// bytes stay in memory until the process ends; the directory is removed at
// exit.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// name -> file contents, for every file mkpng.py wrote.
inline const std::map<std::string, Bytes>& fixtureFiles() {
  static std::map<std::string, Bytes> files = [] {
    std::map<std::string, Bytes> out;
    const std::string dir = filetest::generatedFixtureDir(
        "png-", "python3 '" ZZ_SOURCE_DIR "/testdata/images/mkpng.py'");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string text = filetest::readFile(e.path().string());
      out[e.path().filename().string()] = Bytes(text.begin(), text.end());
    }
    filetest::removeTempDir(dir);
    for (const auto& [name, bytes] : out) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        plat::registerResource(name.c_str(), (unsigned)bytes.size(), bytes.data());
    }
    return out;
  }();
  return files;
}

// Makes sure the fixtures are registered.
inline void registerFixtures() { (void)fixtureFiles(); }

inline const Bytes& fixture(const std::string& file) {
  static const Bytes none;
  auto it = fixtureFiles().find(file);
  EXPECT_NE(fixtureFiles().end(), it) << file;
  return it == fixtureFiles().end() ? none : it->second;
}

// The expected pixels of NAME.png (blue, green, red, alpha-or-0).
inline const Bytes& expected(const std::string& name) { return fixture(name + ".bgra"); }

// Colour channels multiplied by alpha, rounded as the decoder does.
inline Bytes premultiplied(Bytes px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    for (int k = 0; k < 3; k++) px[i + k] = (uint8_t)((px[i + k] * px[i + 3] + 127) / 255);
  return px;
}

// The pixels of a 32-bit buffer, row by row.
inline Bytes pixelsOf(const fb::PixelBuffer& pb, const fb::Rect& r) {
  Bytes out((size_t)r.width() * r.height() * 4);
  pb.getImage(out.data(), r);
  return out;
}
inline Bytes pixelsOf(const fb::PixelBuffer& pb) { return pixelsOf(pb, pb.getRect()); }

// Sets "ppmm" for the life of the object.
class Density {
public:
  explicit Density(int d) : p_(plat::Configuration::global()->getIntParam("ppmm")) {
    p_->setParamInt(d, Priority);
  }
  ~Density() { p_->unsetParam(Priority); }

private:
  enum { Priority = 50 };
  plat::IntParameter* p_;
};

// Records the lines of one log source while it lives, as "<level> <text>".
class LogCapture : public filetest::LogCapture {
public:
  explicit LogCapture(const char* source) : filetest::LogCapture(source, WithLevel) {}
};

} // namespace imgtest
