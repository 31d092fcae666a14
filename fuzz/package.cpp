// Fuzzes the package reader: the bytes as a memory block, and as a file
// that locate searches (trailer, ELF sections, scan). A package that reads
// must write back to bytes that read to the same sections, with the same
// digest and signed content.

#include "libs/hosted/Package.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool same(const plat::MBuf<unsigned char>& a, const plat::MBuf<unsigned char>& b) {
  return a.length() == b.length() && (!a.length() || !memcmp(a.data(), b.data(), (size_t)a.length()));
}

void checkRoundTrip(const hosted::PackageReader& r) {
  hosted::PackageWriter w;
  for (const auto& s : r.sections()) w.setSection(s.first.c_str(), s.second);
  rdr::MemOutStream out;
  w.write(out);
  plat::MBuf<unsigned char> bytes = out.takeData();
  hosted::PackageReader again(bytes);
  if (again.sections().size() != r.sections().size()) abort();
  for (const auto& s : r.sections()) {
    const plat::MBuf<unsigned char>* d = again.find(s.first.c_str());
    if (!d || !same(*d, s.second)) abort();
  }
  if (!same(again.digest(), r.digest()) || !same(again.signedContent(), r.signedContent())) abort();
}

// One file reused for every input.
const std::string& tempFile() {
  static std::string path = [] {
    const char* t = getenv("TMPDIR");
    std::string p = std::string(t && *t ? t : "/tmp") + "/zz-fuzzpkgXXXXXX";
    int fd = mkstemp(&p[0]);
    if (fd < 0) abort();
    close(fd);
    static std::string keep = p;
    atexit([] { unlink(keep.c_str()); });
    return p;
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  plat::MBuf<unsigned char> block((int)size, data, false);
  try {
    hosted::PackageReader r(block);
    checkRoundTrip(r);
  } catch (const plat::Exception&) {
  }

  FILE* f = fopen(tempFile().c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  try {
    hosted::PackageReader r(tempFile().c_str());
    checkRoundTrip(r);
  } catch (const plat::Exception&) {
  }
  return 0;
}
