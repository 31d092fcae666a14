/*
 * Checks that a file written through the transacted stream changes on commit and not before. One
 * test makes a write fail, the other drops a stream without committing; both then read the target
 * again and list the directory, so a leftover temporary would show.
 */
#include "zudadu/base/rdr/TransactedFileOutStream.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using filetest::TempDir;
using filetest::listDir;
using filetest::readFile;

// A write that fails part-way (the file-size limit stands in for a full
// disk) must leave the old file whole and no temporary behind.
TEST(TransactedFile, FailedWriteLeavesOldContents) {
  TempDir t;
  std::string target = t.write("settings", "old contents");
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // SIGXFSZ ends the process by default; ignored, it lets the write over the limit fail with an
  // error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the saved value can be put back without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  bool threw = false;
  try {
    rdr::TransactedFileOutStream out(target.c_str());
    std::string block(1000, 'x');
    // 100 blocks of 1000 bytes make 100000, well past the 4096 allowed.
    for (int i = 0; i < 100; i++) out.writeBytes(block.data(), (int)block.size());
    out.commit();
  } catch (plat::Exception& e) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ("old contents", readFile(target));
  EXPECT_EQ(std::vector<std::string>{"settings"}, listDir(t.path()));
}

TEST(TransactedFileOutStream, CommitReplacesDropWithoutCommitKeeps) {
  TempDir t;
  std::string target = t.write("data", "before");
  {
    rdr::TransactedFileOutStream out(target.c_str());
    out.writeBytes("abandoned", 9);
  }
  EXPECT_EQ("before", readFile(target));
  {
    rdr::TransactedFileOutStream out(target.c_str());
    std::string big(50000, 'y');
    out.writeBytes(big.data(), (int)big.size());
    out.commit();
  }
  EXPECT_EQ(std::string(50000, 'y'), readFile(target));
  EXPECT_EQ(std::vector<std::string>{"data"}, listDir(t.path()));
}

} // namespace
