#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string holdingName(plat::GroupHolding h) {
  switch (h) {
  case plat::GroupHolding::userAlone: return "userAlone";
  case plat::GroupHolding::another: return "another";
  case plat::GroupHolding::unbounded: return "unbounded";
  }
  return "?";
}

// Database layouts in which every account is listed (the files; the
// directory accounts that are not are the name-service test's): a group is
// the user's alone only where it is the user's primary group, its first
// entry named like the user, and no entry of its number or account holds
// it besides, nor does login give it to another account; a name is the
// user's only where the lookup by name gives the user and no other account
// is listed under it. Each
// case: the user desk (uid 4242) and one group; the answer and the group's
// name as a refusal gives it.
TEST(UserDb, GroupHoldersBoundedOnlyForTheUsersOwnGroup) {
  const std::string root = "root:x:0:0:root:/root:/bin/sh\n";
  struct Case {
    const char* what;
    std::string passwd;  // after root's
    std::string group;
    gid_t gid;
    std::string expected;  // "<holding> <name>"
  } cases[] = {
    {"its own group, named like it", "desk:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "userAlone desk"},
    {"its own group, named like it, its number not the uid's", "desk:x:4242:5000::/h:/bin/sh\n",
     "desk:x:5000:\n", 5000, "userAlone desk"},
    {"its own group naming it as member", "desk:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:desk\n", 4242,
     "userAlone desk"},
    {"its own group naming another name of its uid",
     "desk:x:4242:4242::/h:/bin/sh\ndesk2:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:desk2\n", 4242,
     "userAlone desk"},
    {"its own group naming another member", "desk:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:other\n", 4242,
     "another desk"},
    {"a second entry of its number naming another member", "desk:x:4242:4242::/h:/bin/sh\n",
     "desk:x:4242:\nvalias:x:4242:other\n", 4242, "another desk"},
    {"its own group, another account's primary group too",
     "desk:x:4242:4242::/h:/bin/sh\nother:x:4243:4242::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "another desk"},
    {"a primary group named otherwise that no one else holds", "desk:x:4242:100::/h:/bin/sh\n",
     "users:x:100:\n", 100, "unbounded users"},
    {"a primary group named otherwise, another account's too",
     "desk:x:4242:100::/h:/bin/sh\nother:x:4243:100::/h:/bin/sh\n", "users:x:100:\n", 100,
     "another users"},
    {"a group of its alone that is not its primary one", "desk:x:4242:4242::/h:/bin/sh\n",
     "desk:x:4242:\ndeskonly:x:4247:desk\n", 4247, "unbounded deskonly"},
    {"a group named like it that is not its primary one", "desk:x:4242:100::/h:/bin/sh\n",
     "users:x:100:\ndesk:x:4242:\n", 4242, "unbounded desk"},
    {"its primary group whose first entry is named otherwise, a second one like it",
     "desk:x:4242:4242::/h:/bin/sh\n", "valias:x:4242:\ndesk:x:4242:\n", 4242, "unbounded valias"},
    // A name is the user's as login resolves it: the first of two accounts
    // of one name is the one a lookup by name gives, and the other one's
    // processes get the groups that name it.
    {"its own group named like another account listed first under its name",
     "desk:x:5000:5000::/h:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "unbounded desk"},
    {"its own group naming as member another account listed first under its name",
     "desk:x:5000:5000::/h:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\ndeskx:x:4242:4242::/h:/bin/sh\n",
     "deskx:x:4242:desk\n", 4242, "another deskx"},
    {"its own group named like another account listed after it under its name",
     "desk:x:4242:4242::/h:/bin/sh\ndesk:x:5000:5000::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "unbounded desk"},
    {"its own group naming as member another account listed after it under its name",
     "deskx:x:4242:4242::/h:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\ndesk:x:5000:5000::/h:/bin/sh\n",
     "deskx:x:4242:desk\n", 4242, "another deskx"},
    // The files match names exactly: an account whose name differs from
    // one of the user's only in case or blanks gets at login only the
    // entries naming it so (a directory client that matches names more
    // widely gives it more, and says so when asked: the name-service test).
    {"its own group named like it, another account listed under its name in other case",
     "desk:x:4242:4242::/h:/bin/sh\nDesk:x:5000:5000::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "userAlone desk"},
    {"its own group named like it, another account listed under its name in other case beyond ASCII",
     "j\u00f6rg:x:4242:4242::/h:/bin/sh\nJ\u00d6RG:x:5000:5000::/h:/bin/sh\n", "j\u00f6rg:x:4242:\n", 4242,
     "userAlone j\u00f6rg"},
    {"its own group named like it, another account listed under a name of one upper case form",
     "desk:x:4242:4242::/h:/bin/sh\nde\u017fk:x:5000:5000::/h:/bin/sh\n", "desk:x:4242:\n", 4242,
     "userAlone desk"},
    {"its own group naming it, another account listed under its name and a blank",
     "deskx:x:4242:4242::/h:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\ndesk :x:5000:5000::/h:/bin/sh\n",
     "deskx:x:4242:desk\n", 4242, "userAlone deskx"},
    {"its own group named like it, another account listed under its name in other case and a member",
     "desk:x:4242:4242::/h:/bin/sh\nDesk:x:5000:5000::/h:/bin/sh\n", "desk:x:4242:Desk\n", 4242,
     "another desk"},
    {"its own group named like it, another name of its own uid in other case",
     "desk:x:4242:4242::/h:/bin/sh\nDESK:x:4242:4242::/h:/bin/sh\n", "desk:x:4242:DESK\n", 4242,
     "userAlone desk"},
    {"its primary group with no entry", "desk:x:4242:4242::/h:/bin/sh\n", "", 4242, "unbounded 4242"},
    {"an account the database does not have", "", "desk:x:4242:\n", 4242, "unbounded desk"},
  };
  filetest::TempDir dir("udb-");
  for (const Case& c : cases) {
    std::string passwd = dir.write("passwd", root + c.passwd);
    std::string group = dir.write("group", "root:x:0:\n" + c.group);
    plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
    std::string got = holdingName(plat::groupHolding(4242, c.gid)) + " " + plat::groupName(c.gid).c_str();
    EXPECT_EQ(c.expected, got) << c.what;
  }
  plat::setUserDatabaseForTest(nullptr, nullptr);
}

// The decision asks the databases for a bounded time: where it cannot
// finish within it (here none at all), the group counts as unbounded, also
// the user's own, and the next decision with time enough finds it the
// user's again.
TEST(UserDb, GroupHoldersUnboundedPastTheTimeBound) {
  filetest::TempDir dir("udb-");
  std::string passwd = dir.write("passwd", "root:x:0:0:root:/root:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\n");
  std::string group = dir.write("group", "root:x:0:\ndesk:x:4242:\n");
  plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
  std::string got;
  for (int bound : {0, -1}) {
    plat::setGroupHoldingBoundForTest(bound);
    got += holdingName(plat::groupHolding(4242, 4242)) + " ";
  }
  plat::setUserDatabaseForTest(nullptr, nullptr);
  EXPECT_EQ("unbounded userAlone ", got);
}

} // namespace
