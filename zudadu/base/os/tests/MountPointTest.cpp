// The mount point of the mount holding a path: told by the mount's id, so
// that a bind mount (which keeps the device number of what it shows) is
// found at its own mount point, through links too.

#include "zudadu/base/os/MountPoint.h"
#include "ProcTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string mountPointOf(const std::string& path) {
  plat::String p = os::mountPointOf(path.c_str());
  return p.get() ? p.get() : "(null)";
}

// In a private mount namespace, below a folder of the test's: folders
// bound onto themselves read-only (the device number stays the one above),
// a tmpfs of its own, an overlay (also over a mount it hides), HOME
// reached through a link, and a ramfs (no file handles: the mount table
// alone tells its mount) whose mount point begins with another's. Each
// asked both ways: by the mount ids statx gives, and as on a kernel
// without them (the mount table read).
TEST(MountPoint, NamesTheMountByItsIdNotByItsDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    const char* bound;    // bound onto itself read-only, below the test's folder
    const char* tmpfs;    // a tmpfs mounted there ("" for none)
    const char* overlay;  // an overlay mounted there, the folder its lower layer ("" for none)
    const char* path;     // asked about
    const char* named;    // the mount point expected
    const char* ramfs = "";  // a ramfs mounted there
  } rows[] = {
    {"HOME bound read-only", "home", "", "", "home/.ziz/config.d", "home"},
    {"HOME's settings folder bound read-only", "home/.ziz", "", "", "home/.ziz/config.d", "home/.ziz"},
    {"the mount point itself", "home/.ziz", "", "", "home/.ziz", "home/.ziz"},
    {"HOME reached through a link", "home", "", "", "link/.ziz/config.d", "home"},
    {"a file in the mount", "home", "", "", "home/.ziz/config.d/file", "home"},
    {"a tmpfs below HOME", "", "home/.ziz", "", "home/.ziz/config.d", "home/.ziz"},
    {"a tmpfs at a folder with blanks in its name", "", "home/a b\tc", "", "home/a b\tc/config.d",
     "home/a b\tc"},
    {"HOME an overlay", "", "", "home", "home/.ziz/config.d", "home"},
    {"a file in an overlay", "", "", "home", "home/.ziz/config.d/file", "home"},
    {"a tmpfs below HOME hidden by an overlay on HOME", "", "home/.ziz", "home", "home/.ziz/config.d", "home"},
    {"an overlay below HOME, bound read-only", "home/.ziz", "", "home/.ziz", "home/.ziz/config.d",
     "home/.ziz"},
    {"a ramfs whose mount point extends a tmpfs's", "", "home/a", "", "home/ab/config.d", "home/ab", "home/ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ostest::TempDir t("mnt");
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(t.path.c_str(), real));
    const std::string top = real;
    std::error_code ec;
    std::filesystem::create_directories(top + "/home/.ziz/config.d", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::create_directories(top + "/home/a b\tc/config.d", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::create_directories(top + "/home/a/config.d", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::create_directories(top + "/home/ab/config.d", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(0, mkdir((top + "/layers").c_str(), 0755));
    std::ofstream(top + "/home/.ziz/config.d/file").flush();
    ASSERT_EQ(0, symlink("home", (top + "/link").c_str()));
    // Outside any mount of the test's, the folder lies in the mount of the
    // test's folder, wherever that is mounted.
    const std::string above = mountPointOf(top);
    ASSERT_EQ(above, mountPointOf(top + "/" + row.path));
    const std::string bound = top + "/" + row.bound, tmpfs = top + "/" + row.tmpfs, ramfs = top + "/" + row.ramfs;
    const std::string overlay = top + "/" + row.overlay, layers = top + "/layers";
    const std::string path = top + "/" + row.path, named = top + "/" + row.named;
    std::string failed = proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      if (*row.tmpfs) {
        PT_CHECK(mount("mnt", tmpfs.c_str(), "tmpfs", 0, "mode=0755") == 0);
        PT_CHECK(mkdir((tmpfs + "/config.d").c_str(), 0755) == 0);
      }
      if (*row.ramfs) {
        PT_CHECK(mount("mnt", ramfs.c_str(), "ramfs", 0, "mode=0755") == 0);
        PT_CHECK(mkdir((ramfs + "/config.d").c_str(), 0755) == 0);
      }
      if (*row.overlay) {
        // The upper layer on a tmpfs (the test's folder may be an overlay
        // itself, which cannot hold one).
        PT_CHECK(mount("mnt", layers.c_str(), "tmpfs", 0, "mode=0755") == 0);
        PT_CHECK(mkdir((layers + "/up").c_str(), 0755) == 0 && mkdir((layers + "/work").c_str(), 0700) == 0);
        const std::string options = "lowerdir=" + overlay + ",upperdir=" + layers + "/up,workdir=" + layers + "/work";
        PT_CHECK(mount("mnt", overlay.c_str(), "overlay", 0, options.c_str()) == 0);
      }
      if (*row.bound) {
        PT_CHECK(mount(bound.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0);
        PT_CHECK(mount(nullptr, bound.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr) == 0);
        // The same device as the folder above it, where that is not an
        // overlay's.
        struct stat in, out;
        PT_CHECK(stat(bound.c_str(), &in) == 0 && stat(top.c_str(), &out) == 0);
        PT_CHECK(*row.overlay || in.st_dev == out.st_dev);
      }
      for (bool statxMountId : {true, false}) {
        plat::String got = os::mountPointOf(path.c_str(), statxMountId);
        PT_CHECK_EQ(std::string(got.get() ? got.get() : "(null)") + (statxMountId ? "" : " (mount table)"),
                    named + (statxMountId ? "" : " (mount table)"));
        // The folder above is still in the mount it was in.
        plat::String up = os::mountPointOf(top.c_str(), statxMountId);
        PT_CHECK_EQ(std::string(up.get() ? up.get() : "(null)"), above);
      }
      return std::string();
    });
    EXPECT_EQ("", failed);
  }
}

// "/" holds every path: in the mount table too, where its mount point is
// no folder above the path's with a '/' after it.
TEST(MountPoint, RootAndPathsThatCannotBeResolved) {
  for (bool statxMountId : {true, false}) {
    SCOPED_TRACE(statxMountId ? "statx" : "mount table");
    EXPECT_STREQ("/", os::mountPointOf("/", statxMountId).get());
    EXPECT_EQ(nullptr, os::mountPointOf("/nonexistent-mount-point-test/x", statxMountId).get());
    EXPECT_EQ(nullptr, os::mountPointOf(nullptr, statxMountId).get());
  }
  // The system's own folders, most of them in the mount at "/", are named
  // alike both ways.
  for (const char* path : {"/etc", "/usr/bin", "/proc/self/fd", "/dev"}) {
    SCOPED_TRACE(path);
    EXPECT_STREQ(os::mountPointOf(path, true).c_str(), os::mountPointOf(path, false).c_str());
  }
}

} // namespace
