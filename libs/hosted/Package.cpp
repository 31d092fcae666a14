/*
 * Finds a package of named byte sections in a file or memory block, reads it into a name-ordered
 * map and writes such a map back out. For a file, locate tries a trailer at the end, then the
 * section table if the file is ELF, else a byte scan. checkAt confirms each candidate and leaves
 * the file at the first record, where readSections takes over with the length found. A memory
 * block skips that search.
 */
#include "libs/hosted/Package.h"

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/FileStreams.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace hosted {

const char* const packageSignatureSection = "zzz.package.signature";

PackageException::PackageException(const char* fmt, ...) {
  setTypeName("PackageException");
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof message, fmt, ap);
  va_end(ap);
}

void throwMissingPackage(const char* name) {
  throw PackageException("%s package does not exist", name ? name : "(null)");
}

namespace {

const int HeaderBytes = 8;    // start magic and L
const int TrailerBytes = 12;  // end marker, L and end magic
const int MinPackage = HeaderBytes + TrailerBytes;
const int ScanWindow = 1024;

// The casts precede the shifts because a byte of 0x80 or more, such as the 0xF1 that opens the end
// magic, would overflow an int when shifted by 24.
uint32_t be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint64_t le(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

// Reads n bytes at offset; false when the file does not hold them.
bool readAt(FILE* f, uint64_t offset, void* buf, size_t n) {
  if (offset > (uint64_t)INT64_MAX) return false;
  if (fseeko(f, (off_t)offset, SEEK_SET) != 0) return false;
  return fread(buf, 1, n, f) == n;
}

// A package at offset o with a bytes available; on success the file is at
// its first record and L is stored.
bool checkAt(FILE* f, uint64_t o, uint64_t a, uint32_t* length) {
  if (a < (uint64_t)MinPackage) return false;
  unsigned char head[8], tail[8];
  if (!readAt(f, o, head, 8)) return false;
  uint32_t l = be32(head + 4);
  if (be32(head) != PackageReader::StartMagic || l < (uint32_t)MinPackage || l > a) return false;
  // l is at least 20 and at most a here, so the read stays behind the header and inside the
  // available bytes: with l = 20 it starts at o + 12, right after the end marker.
  if (!readAt(f, o + l - 8, tail, 8)) return false;
  if (be32(tail) != l || be32(tail + 4) != PackageReader::EndMagic) return false;
  if (fseeko(f, (off_t)(o + HeaderBytes), SEEK_SET) != 0) return false;
  *length = l;
  return true;
}

// Returns true or throws, so locate ignores the result, and an ELF file without a package in a
// section is not scanned byte by byte.
bool findInElf(FILE* f, uint64_t size, const unsigned char* ident, uint32_t* length) {
  bool is64;
  if (ident[4] == 1)
    is64 = false;
  else if (ident[4] == 2)
    is64 = true;
  else
    throw plat::Exception("Unknown ELF class");
  unsigned char hdr[64];
  if (!readAt(f, 0, hdr, is64 ? 64 : 52)) throw plat::Exception("Package not found in ELF section");
  uint64_t shoff = is64 ? le(hdr + 0x28, 8) : le(hdr + 0x20, 4);
  unsigned shnum = (unsigned)le(hdr + (is64 ? 0x3C : 0x30), 2);
  uint64_t entSize = is64 ? 64 : 40;
  for (unsigned i = 0; i < shnum; i++) {
    // Offsets and sizes come from the file: every sum is checked against
    // the file size before it is formed.
    if (shoff > size || (uint64_t)i * entSize > size - shoff) break;
    unsigned char sh[64];
    if (!readAt(f, shoff + (uint64_t)i * entSize, sh, entSize)) break;
    uint64_t off = is64 ? le(sh + 0x18, 8) : le(sh + 0x10, 4);
    uint64_t len = is64 ? le(sh + 0x20, 8) : le(sh + 0x14, 4);
    // off is compared with size before the subtraction, which would otherwise wrap. The package
    // may be shorter than its section, since checkAt takes len as an upper bound.
    if (!off || !len || off > size || len > size - off) continue;
    if (checkAt(f, off, len, length)) return true;
  }
  throw plat::Exception("Package not found in ELF section");
}

bool scan(FILE* f, uint64_t size, uint32_t* length) {
  unsigned char window[ScanWindow];
  // Windows overlap by 4 bytes so that a start magic crossing a border is seen whole: the first
  // tests offsets 0 to 1020 and the second begins at 1020.
  for (uint64_t p = 0; p < size; p += ScanWindow - 4) {
    uint64_t r = size - p;
    if (r < (uint64_t)MinPackage) break;
    size_t n = r > (uint64_t)ScanWindow ? ScanWindow : (size_t)r;
    if (!readAt(f, p, window, n)) break;
    for (size_t o = 0; o + 4 <= n; o++) {
      if (be32(window + o) != PackageReader::StartMagic) continue;
      if (checkAt(f, p + o, size - (p + o), length)) return true;
    }
  }
  return false;
}

} // namespace

uint32_t PackageReader::locate(FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) throw PackageException("Package is too small");
  off_t end = ftello(f);
  if (end < (off_t)MinPackage) throw PackageException("Package is too small");
  uint64_t size = (uint64_t)end;
  uint32_t length = 0;

  unsigned char tail[8];
  if (readAt(f, size - 8, tail, 8) && be32(tail + 4) == EndMagic) {
    uint32_t l = be32(tail);
    // l is compared first because size - l is unsigned and would wrap. A trailer that fails the
    // check falls through to the other searches.
    if (l <= size && checkAt(f, size - l, l, &length)) return length;
  }

  unsigned char ident[16];
  if (readAt(f, 0, ident, sizeof ident) && ident[0] == 0x7F && ident[1] == 'E' &&
      ident[2] == 'L' && ident[3] == 'F') {
    findInElf(f, size, ident, &length);
    return length;
  }

  if (scan(f, size, &length)) return length;
  throw PackageException("Malformed package file");
}

namespace {

// The section records as in the file, in name order; skip (may be null)
// names a section left out.
void writeRecords(rdr::OutStream& out, const PackageSections& sections, const char* skip) {
  for (const auto& s : sections) {
    if (skip && !strcmp(s.first.c_str(), skip)) continue;
    size_t n = strlen(s.first.c_str());
    // A record takes 8 bytes more than its name and data: "ab" with 3 data bytes gives 4 + 2 + 4 +
    // 3 = 13. packageLength counts the same way and must change with this.
    out.writeU32((uint32_t)n);
    out.writeBytes(s.first.c_str(), (int)n);
    out.writeU32((uint32_t)s.second.length());
    if (s.second.length()) out.writeBytes(s.second.data(), s.second.length());
  }
}

} // namespace

void PackageReader::readSections(rdr::InStream& in, PackageSections& out, int64_t limit) {
  // The records must leave room for the end marker; the trailer after it
  // is not read.
  int64_t left = limit - 4;
  // In a 33-byte package holding "ab" with 3 data bytes, limit is 25 and left starts at 21. The
  // name and both lengths bring it to 11 and the data to 8, the size of the second L and the end
  // magic.
  for (;;) {
    uint32_t n = in.readU32();
    if (n == 0) return;
    if (n > (uint32_t)MaxNameLength) throw PackageException("Invalid Section Name");
    left -= 4 + (int64_t)n + 4;
    if (left < 0) throw PackageException("Section runs past the end of the package");
    char name[MaxNameLength + 1];
    in.readBytes(name, (int)n);
    name[n] = 0;
    // With a NUL inside, strlen in writeRecords and digest would see a shorter name than the one
    // read.
    if (memchr(name, 0, n)) throw PackageException("Invalid Section Name");
    plat::String key(name, (int)n);
    if (out.count(key)) throw PackageException("Duplicate section (%s) found in package", name);
    uint32_t d = in.readU32();
    if (d > (uint32_t)INT32_MAX || (int64_t)d > left)
      throw PackageException("Section (%s) runs past the end of the package", name);
    left -= d;
    plat::MBuf<unsigned char> data((int)d);
    if (d) in.readBytes(data.data(), (int)d);
    out.emplace(std::move(key), std::move(data));
  }
}

PackageReader::PackageReader(const char* fileName) {
  plat::StdioFile file(fileName, plat::StdioFile::ModeRead);
  // Must run before the stream is made, because it leaves the handle at the first record. The
  // length still counts the 8 header bytes already passed.
  uint32_t length = locate(file.get());
  std::unique_ptr<rdr::FileInStream> in = rdr::FileInStream::fromHandle(file.get(), false);
  readSections(*in, sections_, (int64_t)length - HeaderBytes);
}

PackageReader::PackageReader(const plat::MBuf<unsigned char>& block) {
  rdr::MemInStream in(block.data(), block.length());
  in.skip(HeaderBytes);
  readSections(in, sections_, (int64_t)block.length() - HeaderBytes);
}

// The result stays valid as long as the reader, whose map does not change after construction.
const plat::MBuf<unsigned char>* PackageReader::find(const char* name) const {
  if (!name) return nullptr;
  auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

const plat::MBuf<unsigned char>& PackageReader::get(const char* name) const {
  const plat::MBuf<unsigned char>* data = find(name);
  if (!data) throwMissingPackage(name);
  return *data;
}

// Unlike signedContent this covers the signature section too, so replacing the signature changes
// the digest.
plat::MBuf<unsigned char> PackageReader::digest() const {
  crypto::Sha sha(160, true);
  for (const auto& s : sections_) {
    sha.update(strlen(s.first.c_str()), s.first.c_str());
    sha.update((size_t)s.second.length(), s.second.data());
  }
  plat::MBuf<unsigned char> out(20);
  sha.final(out.data(), 20);
  return out;
}

plat::MBuf<unsigned char> PackageReader::signedContent() const {
  rdr::MemOutStream out;
  // The magics, L and the end marker are left out, so adding the signature section, which changes
  // L, leaves the signed bytes as they were.
  writeRecords(out, sections_, packageSignatureSection);
  return out.takeData();
}

void PackageWriter::setSection(const char* name, const void* data, int len) {
  PLAT_ASSERT(name);
  size_t n = strlen(name);
  if (n < 1 || n > (size_t)PackageReader::MaxNameLength) throw PackageException("Invalid Section Name");
  if (len < 0) len = 0;
  sections_[plat::String(name)] = plat::MBuf<unsigned char>(len, (const unsigned char*)data, false);
}

// Summed in 64 bits so that write sees a total beyond the u32 field instead of a wrapped one.
uint64_t PackageWriter::packageLength() const {
  uint64_t l = MinPackage;
  for (const auto& s : sections_) l += 8 + strlen(s.first.c_str()) + (uint64_t)s.second.length();
  return l;
}

void PackageWriter::write(rdr::OutStream& out) const {
  uint64_t l = packageLength();
  // Tested before the first byte goes out, so an oversized package leaves the stream untouched.
  if (l > UINT32_MAX) throw PackageException("Package is too large");
  out.writeU32(PackageReader::StartMagic);
  out.writeU32((uint32_t)l);
  writeRecords(out, sections_, nullptr);
  out.writeU32(0);
  out.writeU32((uint32_t)l);
  out.writeU32(PackageReader::EndMagic);
  out.flush();
}

void PackageWriter::writeToFile(const char* fileName) const {
  rdr::FileOutStream out(fileName);
  write(out);
}

} // namespace hosted
