#pragma once
// Saves an off-screen paint of a widget test as a binary PPM under
// <build>/screenshots/wvw/<name>.ppm, for a person to look at.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace wvwtest {

inline void saveShot(const fb::FullFramePixelBuffer& pb, const std::string& name) {
  std::string dir = std::string(ZZ_BINARY_DIR) + "/screenshots";
  mkdir(dir.c_str(), 0755);
  dir += "/wvw";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name + ".ppm";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fb::Rect r = pb.getRect();
  fprintf(f, "P6\n%d %d\n255\n", r.width(), r.height());
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++) {
      plat::Colour c = colourAt(pb, x, y);
      unsigned char px[3] = {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b};
      fwrite(px, 1, 3, f);
    }
  fclose(f);
}

} // namespace wvwtest
