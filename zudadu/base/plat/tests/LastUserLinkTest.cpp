// plat::lastUserLink: the last link of the user's that resolving a path
// follows: one the user may remove, the user's own or one in a folder of
// the user's (root's link left in HOME by a command run as root). Other
// links of root's and of other users on the way are followed but never
// named; an entry that is not there ends the search with the user's
// link found before it (callers name the link that leads to a settings
// file not yet made).

#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t kUser = 4242, kOther = 4243;

TEST(LastUserLink, OnlyTheUsersLinksAreNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of root's and of other users";
  filetest::TempDir t("lastlink-", 0755);
  char real[PATH_MAX];
  ASSERT_TRUE(realpath(t.path().c_str(), real));
  const std::string top = real, home = top + "/home", sys = top + "/sys", other = top + "/other";
  // A link at "<top>/<at>" to target, owned by owner.
  auto link = [&](const std::string& at, const char* target, uid_t owner) {
    std::string path = top + "/" + at;
    ASSERT_EQ(0, symlink(target, path.c_str())) << path;
    ASSERT_EQ(0, lchown(path.c_str(), owner, owner)) << path;
  };
  ASSERT_EQ(0, system(("mkdir -p '" + home + "' '" + sys + "/real/x' '" + other + "' && chown " +
                       std::to_string(kUser) + " '" + home + "' && chown " + std::to_string(kOther) + " '" +
                       other + "'")
                        .c_str()));
  link("sys/rootlink", "real", 0);
  link("home/toroot", "../sys/rootlink", kUser);          // the user's, then root's
  link("other/olink", "../sys/real", kOther);
  link("home/toother", "../other/olink", kUser);         // the user's, then another user's
  link("sys/touser", "../home/last", 0);                 // root's, then the user's
  link("home/last", sys.c_str(), kUser);
  link("home/first", "second", kUser);                   // two of the user's
  link("home/second", "../sys/real", kUser);
  link("home/dangling", "../sys/nothing", kUser);        // the user's, to nothing
  link("home/byroot", "../sys/real", 0);                 // root's in the user's folder
  link("other/byroot", "../sys/real", 0);                // root's in another user's folder

  struct Row {
    const char* what;
    std::string path;
    std::string named;  // expected
  } rows[] = {
    {"the user's link, then root's", home + "/toroot/x", home + "/toroot"},
    {"the user's link, then another user's", home + "/toother/x", home + "/toother"},
    {"root's link, then the user's", sys + "/touser/real", home + "/last"},
    {"two links of the user's: the later", home + "/first/x", home + "/second"},
    {"'..' after the user's link goes back from its target", home + "/toroot/../real/x", home + "/toroot"},
    {"a missing entry after the user's and root's links", home + "/toroot/missing/deeper", home + "/toroot"},
    {"a missing entry after the user's and another user's links", home + "/toother/settings",
     home + "/toother"},
    {"the user's link to nothing", home + "/dangling/settings", home + "/dangling"},
    {"root's link in the user's folder", home + "/byroot/x", home + "/byroot"},
    {"root's link in another user's folder", other + "/byroot/x", ""},
    {"a missing entry before the user's link", top + "/missing/../home/toroot", ""},
    {"root's and another user's links only", other + "/olink/x", ""},
    {"no link", sys + "/real/x", ""},
  };
  std::string got = filetest::textAsUser(kUser, kUser, [&] {
    std::string out;
    for (const Row& row : rows) {
      std::string named = plat::lastUserLink(row.path.c_str()).c_str();
      if (named != row.named) out += std::string(row.what) + ": '" + named + "', not '" + row.named + "'\n";
    }
    return out;
  });
  EXPECT_EQ("", got);
  // Root has no links of its own to name.
  EXPECT_STREQ("", plat::lastUserLink((home + "/toroot/x").c_str()).c_str());
}

} // namespace
