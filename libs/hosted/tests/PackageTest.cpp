// Named-section packages: the byte layout, digests and signed content, and
// finding a package in files of every kind (fixtures from mkcloud.py).

#include "libs/hosted/Package.h"
#include "libs/hosted/tests/BedTestUtil.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hosted::PackageException;
using hosted::PackageReader;
using hosted::PackageWriter;

namespace {

std::string bytesOf(const PackageWriter& w) {
  rdr::MemOutStream out;
  w.write(out);
  return bedtest::hex(out.data(), (size_t)out.length());
}

plat::MBuf<unsigned char> blockOf(const PackageWriter& w) {
  rdr::MemOutStream out;
  w.write(out);
  return out.takeData();
}

std::string hexOf(const plat::MBuf<unsigned char>& b, const char* sep = " ") {
  return bedtest::hex(b.data(), (size_t)b.length(), sep);
}

std::string sectionText(const PackageReader& r, const char* name) {
  const plat::MBuf<unsigned char>* d = r.find(name);
  return d ? hexOf(*d) : "(none)";
}

} // namespace

TEST(PackageTest, LayoutDigestAndSignedContent) {
  PackageWriter empty;
  EXPECT_EQ("2E BE DE E0 00 00 00 14 00 00 00 00 00 00 00 14 F1 04 EA CE", bytesOf(empty));
  EXPECT_TRUE(PackageReader(blockOf(empty)).sections().empty());

  PackageWriter one;
  one.setSection("a", std::vector<unsigned char>{1, 2}.data(), 2);
  EXPECT_EQ("2E BE DE E0 00 00 00 1F 00 00 00 01 61 00 00 00 02 01 02 00 00 00 00 00 00 00 1F "
            "F1 04 EA CE",
            bytesOf(one));
  PackageReader oneBack(blockOf(one));
  EXPECT_EQ("D79329409D206DDD65CE8E06BEBA3930A97E1DB6", hexOf(oneBack.digest(), ""));

  // Set b then a: a is written first; a later set replaces.
  PackageWriter three;
  three.setSection("b", "\x09", 1);
  three.setSection("zzz.package.signature", "\xAA", 1);
  three.setSection("a", "\x01", 1);
  three.setSection("b", "\x02\x03", 2);
  PackageReader r(blockOf(three));
  EXPECT_EQ("00 00 00 01 61 00 00 00 01 01 00 00 00 01 62 00 00 00 02 02 03",
            hexOf(r.signedContent()));
  EXPECT_EQ("C0AFFD78225F350B286181E6B4614C79D59E1F4B", hexOf(r.digest(), ""));
  EXPECT_EQ("AA", sectionText(r, "zzz.package.signature"));
  EXPECT_EQ("02 03", sectionText(r, "b"));
  EXPECT_EQ("(none)", sectionText(r, "c"));
  EXPECT_EQ("c package does not exist", bedtest::failure([&] { r.get("c"); }));

  // A block's first 8 bytes are not looked at.
  plat::MBuf<unsigned char> block = blockOf(one);
  memset(block.data(), 0x77, 8);
  EXPECT_EQ("01 02", sectionText(PackageReader(block), "a"));
}

TEST(PackageTest, WriteToFileReadsBack) {
  std::string path = cloudtest::fixturePath("written.pkg");
  PackageWriter w;
  w.setSection("cfg", "hello", 5);
  w.setSection("empty", "", 0);
  w.writeToFile(path.c_str());
  PackageReader r(path.c_str());
  EXPECT_EQ("68 65 6C 6C 6F", sectionText(r, "cfg"));
  EXPECT_EQ("", sectionText(r, "empty"));
  EXPECT_EQ(2u, r.sections().size());
}

// Every way a package is found in a file, and every way a file fails.
TEST(PackageTest, FindingInFiles) {
  struct Case {
    const char* file;
    const char* error;  // null: holds section a = 01 02
    const char* tag;    // the failure's type name
  };
  const Case cases[] = {
    {"pkg-plain.bin", nullptr, ""},
    {"pkg-trailer.bin", nullptr, ""},
    {"pkg-scan1022.bin", nullptr, ""},
    {"elf-section.bin", nullptr, ""},
    {"elf-32.bin", nullptr, ""},
    {"pkg-noscan.bin", "Malformed package file", "PackageException"},
    {"elf-true.bin", "Package not found in ELF section", ""},
    {"elf-32-bare.bin", "Package not found in ELF section", ""},
    {"elf-overflow.bin", "Package not found in ELF section", ""},
    {"elf-shoff-huge.bin", "Package not found in ELF section", ""},
    {"elf-class3.bin", "Unknown ELF class", ""},
    {"pkg-small.bin", "Package is too small", "PackageException"},
    {"pkg-name64.bin", "Invalid Section Name", "PackageException"},
    {"pkg-namenul.bin", "Invalid Section Name", "PackageException"},
    {"pkg-dup.bin", "Duplicate section (a) found in package", "PackageException"},
    {"pkg-datalong.bin", "Section (a) runs past the end of the package", "PackageException"},
    {"pkg-data2g.bin", "Section (a) runs past the end of the package", "PackageException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = cloudtest::fixturePath(c.file);
    try {
      PackageReader r(path.c_str());
      EXPECT_EQ(nullptr, c.error);
      EXPECT_EQ("01 02", sectionText(r, "a"));
      EXPECT_EQ("68 65 6C 6C 6F", sectionText(r, "cfg"));
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(c.error ? c.error : "(success)", e.message);
      EXPECT_STREQ(c.tag, e.typeName);
    }
  }
  PackageReader r63(cloudtest::fixturePath("pkg-name63.bin").c_str());
  EXPECT_EQ("07", sectionText(r63, std::string(63, 'n').c_str()));
}

// Records checked against the bytes the package holds: a length that
// points past them is refused before anything is allocated for it.
TEST(PackageTest, MemoryRecordsStayWithinTheBlock) {
  struct Case {
    const char* hex;
    const char* error;
  };
  const Case cases[] = {
    // Name length 3 with one byte of package left.
    {"00000000 00000000 00000003 61", "Section runs past the end of the package"},
    // Data length 0x7FFFFFFF.
    {"00000000 00000000 00000001 61 7FFFFFFF 00000000 00000000 00000000",
     "Section (a) runs past the end of the package"},
    // Ends before the end marker.
    {"00000000 00000000 00000001 61 00000001 01 00000000 00000000 00000000 00000000",
     nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::vector<unsigned char> bytes = bedtest::unhex(c.hex);
    plat::MBuf<unsigned char> block((int)bytes.size(), bytes.data(), false);
    std::string got = bedtest::failure([&] { PackageReader r(block); });
    if (c.error)
      EXPECT_EQ(c.error, got);
    else
      EXPECT_EQ("", got);
  }
  // A record that ends exactly where the trailer would be.
  std::vector<unsigned char> cut = bedtest::unhex("00000000 00000000 00000001 61 00000001");
  plat::MBuf<unsigned char> block((int)cut.size(), cut.data(), false);
  EXPECT_THROW(PackageReader r(block), PackageException);
}
