// Build-time maker of the setup program's images at the normal display
// density: draws each requested named image the way the program does
// (zududi::loadNamedImage over the images given, at "ppmm" 4: decoded,
// premultiplied, and scaled from its double-resolution variant or to its
// requested size by the area-averaging scaler), and stores the result as
// the exact-size variant "<name><w>x<h>.png" that the image lookup takes
// before any scaling. The program then decodes a small picture at start
// instead of decoding and scaling the large one, with the same pixels: a
// variant is written only when it decodes, premultiplied, to exactly the
// pixels the scaler made.
//
//   zz_scale_images OUT.cpp IMAGE.png... -- REQUEST...
//
// IMAGE.png: the images the program holds, registered under their file
// names as the program registers them. REQUEST: "<name>" for the natural
// size at the normal density, "<name>:<size>" for a square of that size,
// "<name>:<width>x<height>" for another size.
// OUT.cpp: C++ source registering each variant as an embedded resource
// (plat::registerResource) from a static initialiser, to be compiled into
// the program beside its resource table.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/zududi/NamedImage.h"
#include "zudadu/base/zududi/PngFile.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The resources' bytes, alive until exit.
std::vector<std::string>& held() {
  static std::vector<std::string> files;
  return files;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw plat::ExceptionFmt("cannot read %s", path.c_str());
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += (char)(v >> shift);
}

void chunk(std::string& out, const char* kind, const std::string& data) {
  put32(out, (uint32_t)data.size());
  std::string body = std::string(kind, 4) + data;
  out += body;
  put32(out, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}

// An 8-bit RGBA PNG of plain (not premultiplied) pixels, rows unfiltered.
std::string pngBytes(int width, int height, const std::vector<uint8_t>& rgba) {
  std::string raw;
  for (int y = 0; y < height; y++) {
    raw += '\0';
    raw.append((const char*)rgba.data() + (size_t)y * width * 4, (size_t)width * 4);
  }
  uLongf size = compressBound((uLong)raw.size());
  std::string packed(size, '\0');
  if (compress2((Bytef*)packed.data(), &size, (const Bytef*)raw.data(), (uLong)raw.size(), 9) !=
      Z_OK)
    throw plat::Exception("compress2 failed");
  packed.resize(size);
  std::string head;
  put32(head, (uint32_t)width);
  put32(head, (uint32_t)height);
  head += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", head);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// The plain value whose premultiplied form (round(c * a / 255), as the
// image decoder makes it) is p; -1 when there is none.
int plainValue(uint32_t p, uint32_t a) {
  for (uint32_t c = 0; c < 256; c++)
    if ((c * a + 127) / 255 == p) return (int)c;
  return -1;
}

// The picture's pixels as plain RGBA bytes; false when some premultiplied
// pixel has no plain form or the format is not 8-bit true colour.
bool plainPixels(const fb::ManagedPixelBuffer& pb, std::vector<uint8_t>& out) {
  const fb::PixelFormat& pf = pb.getPF();
  if (!pf.trueColour || pf.bpp != 32 || pf.redMax != 255 || pf.greenMax != 255 ||
      pf.blueMax != 255)
    return false;
  const fb::Rect& r = pb.getRect();
  out.clear();
  for (int y = r.y1; y < r.y2; y++) {
    for (int x = r.x1; x < r.x2; x++) {
      uint32_t v = pb.getPixel(fb::Point(x, y));
      uint32_t a = pf.alphaMax ? (v >> pf.alphaShift) & 255 : 255;
      for (int shift : {pf.redShift, pf.greenShift, pf.blueShift}) {
        int c = plainValue((v >> shift) & 255, a);
        if (c < 0) return false;
        out.push_back((uint8_t)c);
      }
      out.push_back((uint8_t)a);
    }
  }
  return true;
}

bool samePixels(const fb::ManagedPixelBuffer& a, const fb::ManagedPixelBuffer& b) {
  if (!a.getPF().equal(b.getPF()) || !(a.getRect() == b.getRect())) return false;
  const fb::Rect& r = a.getRect();
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++)
      if (a.getPixel(fb::Point(x, y)) != b.getPixel(fb::Point(x, y))) return false;
  return true;
}

// The variant of one request: its resource name and PNG bytes; an empty
// name when the program's pixels cannot be stored exactly.
std::pair<std::string, std::string> variant(const std::string& request) {
  std::string name = request;
  fb::Size size;
  size_t colon = request.find(':');
  if (colon != std::string::npos) {
    name = request.substr(0, colon);
    std::string dims = request.substr(colon + 1);
    size_t x = dims.find('x');
    int width = std::stoi(dims.substr(0, x));
    size = fb::Size(width, x == std::string::npos ? width : std::stoi(dims.substr(x + 1)));
  }
  fb::ManagedPixelBuffer drawn;
  zududi::loadNamedImage(drawn, name.c_str(), size);
  std::vector<uint8_t> rgba;
  if (!plainPixels(drawn, rgba)) return {};
  int w = drawn.width(), h = drawn.height();
  std::string png = pngBytes(w, h, rgba);
  zududi::PngFile decoded(png.size(), (const uint8_t*)png.data(), true, name.c_str());
  fb::ManagedPixelBuffer back(&decoded);
  if (!samePixels(drawn, back)) return {};
  return {name + std::to_string(w) + "x" + std::to_string(h) + ".png", png};
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zz_scale_images OUT.cpp IMAGE.png... -- REQUEST...\n");
    return 2;
  }
  try {
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
      held().push_back(readFile(argv[i]));
      static std::vector<std::string> names;
      names.reserve(argc);
      names.push_back(baseName(argv[i]));
      plat::registerResource(names.back().c_str(), (unsigned)held().back().size(),
                             (const unsigned char*)held().back().data());
    }
    plat::Configuration::global()->set("ppmm", "4", plat::PriorityPolicy);
    std::string body = "// Generated by zz_scale_images; do not edit.\n"
                       "#include \"zudadu/base/plat/Resources.h\"\n\nnamespace {\n";
    std::string regs;
    int n = 0;
    for (i++; i < argc; i++) {
      auto [name, png] = variant(argv[i]);
      if (name.empty()) {
        fprintf(stderr, "zz_scale_images: %s kept to be scaled at run time\n", argv[i]);
        continue;
      }
      body += "const unsigned char image" + std::to_string(n) + "[] = {";
      for (size_t k = 0; k < png.size(); k++)
        body += (k % 20 ? "" : "\n  ") + std::to_string((unsigned char)png[k]) + ",";
      body += "\n};\n";
      regs += "    plat::registerResource(\"" + name + "\", sizeof image" + std::to_string(n) +
              ", image" + std::to_string(n) + ");\n";
      n++;
    }
    body += "\nstruct ScaledImages {\n  ScaledImages() {\n" + regs +
            "  }\n};\nconst ScaledImages scaledImages;\n\n} // namespace\n";
    std::string out = argv[1], tmp = out + ".tmp";
    std::ofstream f(tmp, std::ios::binary);
    f << body;
    f.close();
    if (!f || rename(tmp.c_str(), out.c_str()) != 0) {
      fprintf(stderr, "zz_scale_images: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (plat::Exception& e) {
    fprintf(stderr, "zz_scale_images: %s\n", e.message);
    return 1;
  }
  return 0;
}
