// Fuzzes the BED decoder, the key search in encoded maps and the text form
// of bodies. Whatever decodes must encode, decode again and encode to the
// same bytes.

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/BedText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkRoundTrip(const uint8_t* data, size_t size, bool requireMap) {
  hosted::BedRef v;
  try {
    v = hosted::decodeBed(data, (int)size, nullptr, requireMap);
  } catch (const plat::Exception&) {
    return;
  }
  plat::MBuf<unsigned char> once;
  try {
    once = hosted::encodeBed(*v);
  } catch (const hosted::BedException& e) {
    // A time whose offset moves it outside the years the encoding holds.
    if (strcmp(e.message, "BED time out of range") != 0) abort();
    return;
  }
  hosted::BedRef again = hosted::decodeBed(once.data(), once.length(), nullptr, requireMap);
  plat::MBuf<unsigned char> twice = hosted::encodeBed(*again);
  if (once.length() != twice.length() || memcmp(once.data(), twice.data(), (size_t)once.length()))
    abort();
  hosted::BedRef copy = hosted::bedClone(*v);
  plat::MBuf<unsigned char> cloned = hosted::encodeBed(*copy);
  if (cloned.length() != once.length() || memcmp(cloned.data(), once.data(), (size_t)once.length()))
    abort();
}

void checkFind(const uint8_t* data, size_t size, const char* key) {
  try {
    hosted::BedView view = hosted::bedFindInMap((int)size, data, key);
    if (view.length < 1 || view.data < data || view.data + view.length > data + size) abort();
  } catch (const plat::Exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  checkRoundTrip(data, size, false);
  checkRoundTrip(data, size, true);
  checkFind(data, size, "a");
  checkFind(data, size, "any/application-data");
  plat::String text = hosted::bedBodyToText(data, size, hosted::bedContentType);
  if (!text.get()) abort();
  return 0;
}
