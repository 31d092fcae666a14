#pragma once
// Named-section packages: a small container of named byte sections.
//
// Layout (every number a big-endian u32): start magic 0x2EBEDEE0, the whole
// length L, the section records (name length 1-63, name bytes without NUL,
// data length, data bytes) in byte-wise name order, an end marker 0, L
// again and the end magic 0xF104EACE. A package stands alone, at the end of
// another file, in a section of an ELF file, anywhere inside another file
// or in a memory block.
//
// The section "zzz.package.signature" holds a signature over the others
// (PackageReader::signedContent).

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace hosted {

// Tag "PackageException"; the message is printf-formatted.
class PackageException : public plat::Exception {
public:
  explicit PackageException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// "%s package does not exist" for a required section that is missing.
[[noreturn]] void throwMissingPackage(const char* name);

// The reserved name of the signature section.
extern const char* const packageSignatureSection;

using PackageSections = std::map<plat::String, plat::MBuf<unsigned char>, plat::StringLess>;

class PackageReader {
public:
  static const uint32_t StartMagic = 0x2EBEDEE0;
  static const uint32_t EndMagic = 0xF104EACE;
  static const int MaxNameLength = 63;

  // Finds the package in the file (locate) and reads its sections.
  explicit PackageReader(const char* fileName);
  // Reads the records from offset 8 of the block; its first 8 bytes are
  // not looked at.
  explicit PackageReader(const plat::MBuf<unsigned char>& block);
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // The section's data, or null.
  const plat::MBuf<unsigned char>* find(const char* name) const;
  // The same; a missing section throws throwMissingPackage's error.
  const plat::MBuf<unsigned char>& get(const char* name) const;
  const PackageSections& sections() const { return sections_; }

  // SHA-1 over every section's name bytes then data bytes, in name order.
  plat::MBuf<unsigned char> digest() const;
  // The records (as in the file) of every section but the signature, in
  // name order: what a signature over the package covers.
  plat::MBuf<unsigned char> signedContent() const;

  // Finds a package in an open file (trailer, ELF section or scan) and
  // leaves the file positioned at its first record; returns the package
  // length L.
  static uint32_t locate(FILE* f);
  // Reads records up to the end marker into out. limit is the number of
  // package bytes from the stream's position to the end of the package
  // (at least the 4 bytes of the end marker after the records); a record
  // reaching beyond it is refused before its data is allocated.
  static void readSections(rdr::InStream& in, PackageSections& out, int64_t limit);

private:
  PackageSections sections_;
};

class PackageWriter {
public:
  PackageWriter() = default;
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Stores a copy of len bytes under name (1 to 63 bytes, no NUL; a null
  // name is a fatal assertion), replacing a section of that name.
  void setSection(const char* name, const void* data, int len);
  void setSection(const char* name, const plat::MBuf<unsigned char>& data) {
    setSection(name, data.data(), data.length());
  }
  const PackageSections& sections() const { return sections_; }

  // The whole package length L.
  uint64_t packageLength() const;
  // Writes the package and flushes out.
  void write(rdr::OutStream& out) const;
  void writeToFile(const char* fileName) const;

private:
  PackageSections sections_;
};

} // namespace hosted
