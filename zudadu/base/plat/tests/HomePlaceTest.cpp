// Where a path lies against HOME: by the real entries, so that a link, a
// mount or a bind mount is seen for what it shows, and a folder is offered
// to be made the user's own only where that changes nothing but a folder
// of the user's home.

#include "zudadu/base/plat/HomePlace.h"
#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string flags(const plat::HomePlace& p, bool own) {
  std::string out;
  out += p.inside ? "inside" : "outside";
  if (p.homeMount) out += " homeMount";
  if (p.mountPoint) out += " mountPoint";
  if (own) out += " own";
  return out;
}

// Each row in a private /tmp: HOME at /tmp/h/home (a folder of its own
// file system's, the tmpfs), a system folder /tmp/h/sys with a file, a
// second tmpfs at /tmp/h/other; what the row sets up, then the place of
// the path asked.
TEST(HomePlace, TellsInsideDirectMountAndWhatMayBeMadeOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    const char* setup;  // shell-free steps: "link A B", "bind A B", "tmpfs A", "mkdir A", "file A"
    const char* home;   // HOME as given
    const char* path;
    const char* expected;
  } rows[] = {
    {"HOME itself", "", "/tmp/h/home", "/tmp/h/home", "inside homeMount own"},
    {"a folder in HOME", "mkdir /tmp/h/home/.ziz", "/tmp/h/home", "/tmp/h/home/.ziz",
     "inside homeMount own"},
    {"a file in HOME is never offered", "file /tmp/h/home/f", "/tmp/h/home", "/tmp/h/home/f",
     "inside homeMount"},
    {"HOME given through a link", "mkdir /tmp/h/home/.ziz;link /tmp/h/home /tmp/h/via", "/tmp/h/via",
     "/tmp/h/via/.ziz", "inside homeMount own"},
    {"the user's link inside HOME to a folder inside HOME",
     "mkdir /tmp/h/home/data;link data /tmp/h/home/.ziz", "/tmp/h/home", "/tmp/h/home/.ziz",
     "inside homeMount own"},
    {"a link out of HOME (the same mount)", "link /tmp/h/sys /tmp/h/home/.ziz", "/tmp/h/home",
     "/tmp/h/home/.ziz", "outside homeMount"},
    {"a system folder bound on a folder of HOME", "mkdir /tmp/h/home/.local;bind /tmp/h/sys /tmp/h/home/.local",
     "/tmp/h/home", "/tmp/h/home/.local", "inside mountPoint"},
    {"below a folder bound in HOME", "mkdir /tmp/h/sys/share;mkdir /tmp/h/home/.local;bind /tmp/h/sys /tmp/h/home/.local",
     "/tmp/h/home", "/tmp/h/home/.local/share", "inside"},
    {"a file bound on a file of HOME", "file /tmp/h/home/f;bind /tmp/h/sys/secret /tmp/h/home/f", "/tmp/h/home",
     "/tmp/h/home/f", "inside mountPoint"},
    {"a file system of its own mounted in HOME", "mkdir /tmp/h/home/m;tmpfs /tmp/h/home/m", "/tmp/h/home",
     "/tmp/h/home/m", "inside mountPoint"},
    {"HOME a folder bound onto itself", "mkdir /tmp/h/home/.ziz;bind /tmp/h/home /tmp/h/home", "/tmp/h/home",
     "/tmp/h/home/.ziz", "inside homeMount own"},
    // HOME itself a mount of another folder (root's): counted against its
    // parent, so that nothing in it is offered to be made one's own.
    {"HOME a mount of root's folder", "mkdir /tmp/h/sys/.ziz;bind /tmp/h/sys /tmp/h/home", "/tmp/h/home",
     "/tmp/h/home", "inside homeMount mountPoint"},
    {"a folder in HOME that is a mount of root's folder", "mkdir /tmp/h/sys/.ziz;bind /tmp/h/sys /tmp/h/home",
     "/tmp/h/home", "/tmp/h/home/.ziz", "inside homeMount"},
    {"a folder below a mount in HOME", "mkdir /tmp/h/sys/d;mkdir /tmp/h/home/.ziz;bind /tmp/h/sys /tmp/h/home/.ziz",
     "/tmp/h/home", "/tmp/h/home/.ziz/d", "inside"},
    {"HOME \"/\" holds nothing", "", "/", "/tmp/h/home", "outside"},
    {"a missing path", "", "/tmp/h/home", "/tmp/h/home/none", "outside"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string got = filetest::inPrivateTmp([&]() -> std::string {
      if (mkdir("/tmp/h", 0755) || mkdir("/tmp/h/home", 0700) || mkdir("/tmp/h/sys", 0755))
        return "mkdir";
      std::ofstream("/tmp/h/sys/secret") << "x";
      std::string steps = row.setup;
      size_t at = 0;
      while (at < steps.size()) {
        size_t end = steps.find(';', at);
        if (end == std::string::npos) end = steps.size();
        std::string step = steps.substr(at, end - at);
        at = end + 1;
        size_t s1 = step.find(' '), s2 = step.find(' ', s1 + 1);
        std::string op = step.substr(0, s1), a = step.substr(s1 + 1, s2 - s1 - 1),
                    b = s2 == std::string::npos ? "" : step.substr(s2 + 1);
        bool ok = true;
        if (op == "mkdir") ok = mkdir(a.c_str(), 0755) == 0;
        else if (op == "file") ok = (std::ofstream(a) << "y").good();
        else if (op == "link") ok = symlink(a.c_str(), b.c_str()) == 0;
        else if (op == "bind") ok = mount(a.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) == 0;
        else if (op == "tmpfs") ok = mount("zzt", a.c_str(), "tmpfs", 0, "mode=0755") == 0;
        if (!ok) return "step failed: " + step;
      }
      setenv("HOME", row.home, 1);
      return flags(plat::homePlace(row.path), plat::folderMayBeMadeOwn(row.path));
    });
    EXPECT_EQ(row.expected, got);
  }
}

TEST(HomePlace, WritesHomeAsTilde) {
  std::string dir = filetest::makeTempDir("home-");
  ASSERT_FALSE(dir.empty());
  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", dir.c_str(), 1);
  EXPECT_STREQ("~/.ziz/config.d", plat::homeTilde((dir + "/.ziz/config.d").c_str()).get());
  EXPECT_STREQ("~", plat::homeTilde(dir.c_str()).get());
  // A folder whose name begins with HOME's is not in it.
  EXPECT_STREQ((dir + "x/a").c_str(), plat::homeTilde((dir + "x/a").c_str()).get());
  EXPECT_STREQ("/etc", plat::homeTilde("/etc").get());
  // HOME "/" holds every path: none is written "~/...".
  setenv("HOME", "/", 1);
  EXPECT_STREQ("/x", plat::homeTilde("/x").get());
  setenv("HOME", "//", 1);
  EXPECT_STREQ("/x", plat::homeTilde("/x").get());
  if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  rmdir(dir.c_str());
}

} // namespace
