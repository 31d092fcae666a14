/*
 * Checks that file-backed streams carry data through real files and that reading tells a clean end
 * of file from an error. The output stream lives in a scope of its own, so it is destroyed and
 * flushed before an input stream opens the same path. The last test calls fileRead directly on
 * stdio handles.
 */
#include "zudadu/base/rdr/FileStreams.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace rdr;

TEST(FileStreams, WriteThenReadBackAcrossBufferRefills) {
  filetest::TempDir tmp("rdrfile");
  std::string path = tmp / "data.bin";
  const int n = 20000;  // beyond both buffer sizes
  {
    FileOutStream out(path.c_str());
    // The product wraps modulo 2^32 and the multiplier is odd, so no two values of i collide and a
    // lost or repeated buffer shows up.
    for (int i = 0; i < n; i++) out.writeU32((uint32_t)i * 2654435761u);
    out.writeString("tail");
  }  // the destructor flushes
  {
    FileInStream in(path.c_str());
    for (int i = 0; i < n; i++) ASSERT_EQ(in.readU32(), (uint32_t)i * 2654435761u) << i;
    EXPECT_STREQ(in.readString(10).c_str(), "tail");
    // 20000 * 4 bytes of integers, then a 4-byte length and the 4 characters of "tail".
    EXPECT_EQ(in.pos(), n * 4 + 8);
    try {
      in.readU8();
      FAIL();
    } catch (EndOfStream& e) {
      EXPECT_STREQ(e.message, "End of file");
    }
    EXPECT_THROW(in.rewind(), plat::Exception);  // not rewindable
  }
}

TEST(FileStreams, MissingFileThrows) {
  EXPECT_THROW(FileInStream("/nonexistent-dir/nothing"), plat::Exception);
}

TEST(FileStreams, FileReadTellsEndOfFileFromError) {
  filetest::TempDir tmp("rdrfile");
  std::string path = tmp / "f";
  FILE* fp = fopen(path.c_str(), "w+");
  ASSERT_NE(nullptr, fp);
  fputs("abcdef", fp);
  // Stdio requires a seek between writing and reading the same handle; going to offset 2 also
  // leaves just 4 of the 6 bytes.
  fseek(fp, 2, SEEK_SET);
  char buf[16];
  EXPECT_EQ(4u, fileRead(fp, buf, sizeof(buf)));
  EXPECT_EQ("cdef", std::string(buf, 4));
  try {
    fileRead(fp, buf, sizeof(buf));
    FAIL();
  } catch (EndOfStream& e) {
    EXPECT_STREQ("End of file", e.message);
    EXPECT_STREQ("EndOfStream", e.typeName);
  }
  fclose(fp);

  // A write-only stream cannot be read: an error, not end of file.
  FILE* wo = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, wo);
  EXPECT_THROW(fileRead(wo, buf, 1), plat::StdlibException);
  fclose(wo);
}
