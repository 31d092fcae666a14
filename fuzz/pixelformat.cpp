// Fuzzes the pixel format's text parser, printer and wire form: the first
// byte picks text or wire input. Printing must stay within its buffer,
// parsed names must print and parse back, and a wire record read once must
// write and read back unchanged.

#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void printChecked(const fb::PixelFormat& pf) {
  char buf[fb::PixelFormat::PrintSize];
  memset(buf, 0, sizeof buf);
  pf.print(buf);
  check(buf[sizeof buf - 1] == 0 && strlen(buf) < sizeof buf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fb::PixelFormat pf;
  if (data[0] & 1) {
    std::string text((const char*)data + 1, size - 1);
    if (!pf.parse(text.c_str())) {
      printChecked(pf);
      return 0;
    }
    check(pf.isValid() || !pf.trueColour);
    printChecked(pf);
    fb::PixelFormat again;
    check(again.parse(text.c_str()));
    check(again.equal(pf));
    return 0;
  }
  if (size < 17) return 0;
  rdr::MemInStream in(data + 1, 16);
  pf.read(in);
  printChecked(pf);
  pf.isValid();
  check(pf.equal(pf));
  rdr::MemOutStream out;
  pf.write(out);
  check(out.length() == 16);
  rdr::MemInStream in2(out.data(), out.length());
  fb::PixelFormat back;
  back.read(in2);
  check(memcmp(&back, &pf, sizeof pf) == 0);
  fb::PixelFormat swapped = pf;
  if (swapped.swapToLittleEndian()) {
    check(swapped.isNativeEndian());
    printChecked(swapped);
  } else {
    check(memcmp(&swapped, &pf, sizeof pf) == 0);
  }
  fb::PixelFormat d = pf;
  d.updateDepth();
  printChecked(d);
  return 0;
}
