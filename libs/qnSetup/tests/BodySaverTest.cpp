// The package save's late removal: a save whose saver went after the file
// was complete but before the loop heard of it removes the file later, on
// its worker, only while the name still leads to that very file.

#include "libs/qnSetup/BodySaver.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

http::ResponseBody bodyOf(const std::string& bytes) {
  unsigned char* data = (unsigned char*)malloc(bytes.size());
  memcpy(data, bytes.data(), bytes.size());
  return http::ResponseBody(data, (int)bytes.size());
}

// Whether this process holds a descriptor of path (the worker's, until it
// has closed the file).
bool isOpen(const std::string& path) {
  bool open = false;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, (size_t)n) == path) open = true;
  }
  closedir(d);
  return open;
}

struct Heard : qnSetup::BodySaver::Callback {
  int reports = 0;
  void bodySaved(qnSetup::BodySaver*, const plat::Exception&) override { reports++; }
};

TEST(BodySaver, LateRemovalTakesOnlyTheFileItWrote) {
  struct Case {
    const char* name;
    bool replaced;  // the name taken by another file before the removal
    const char* left;
  };
  for (const Case& c : {Case{"kept", false, nullptr}, Case{"replaced", true, "someone else's"}}) {
    SCOPED_TRACE(c.name);
    io::FdSelectManager m(true);
    filetest::TempDir dir("bodysaver-");
    std::string path = dir.path() + "/pkg.deb";
    Heard heard;
    std::string content = "the package's bytes";
    auto saver = std::make_unique<qnSetup::BodySaver>(path.c_str(), bodyOf(content), &heard);
    // The worker is done (complete and closed) and the loop has not turned.
    auto done = [&] { return filetest::readFile(path) == content && !isOpen(path); };
    for (int i = 0; i < 100000 && !done(); i++) usleep(100);
    ASSERT_TRUE(done());
    saver.reset();
    if (c.replaced) {
      // Cleared and the name taken again before the late removal runs
      // (the new file made before the old one goes, so that it cannot get
      // the old one's inode number back).
      filetest::writeFile(path + ".new", "someone else's");
      ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
    }
    // The report reaches the loop before the one of a save posted after
    // it, and hands the removal to the worker; a save posted after that
    // ends after the removal.
    Heard first, second;
    qnSetup::BodySaver one((dir.path() + "/one").c_str(), bodyOf("1"), &first);
    ASSERT_TRUE(ipctest::runUntil(m, [&] { return first.reports == 1; }));
    qnSetup::BodySaver two((dir.path() + "/two").c_str(), bodyOf("2"), &second);
    ASSERT_TRUE(ipctest::runUntil(m, [&] { return second.reports == 1; }));
    EXPECT_EQ(0, heard.reports);
    if (c.left)
      EXPECT_EQ(c.left, filetest::readFile(path));
    else
      EXPECT_NE(0, access(path.c_str(), F_OK));
  }
}

} // namespace
