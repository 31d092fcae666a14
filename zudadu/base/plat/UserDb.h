#pragma once
// The account and group databases as the trusted walk reads them: who may
// hold a group besides a user, and a group's name. Each call reads the
// databases again (an administrator's change counts on the next call);
// calls from several threads take turns. Tests put two files in place of
// the system's databases (setUserDatabaseForTest, PlatTestSeam.h).

#include "zudadu/base/plat/String.h"

#include <sys/types.h>

namespace plat {

// Who may hold a group besides a user, as far as the databases tell.
enum class GroupHolding {
  userAlone,  // the user's private group: the databases bound its holders
              // to the user
  another,    // another account holds it: a member an entry of the group
              // names, or an account whose primary group it is
  unbounded,  // no other holder was found, but the databases cannot show
              // that the user holds it alone
};

// The databases are read both ways: looked up by number and name (a
// directory client answers those, yet may list none of its accounts) and
// listed (a listing may give entries no lookup finds). Another holds gid
// where login gives it to an account of another uid: for each listed
// account of another uid, the name service is asked for the groups login
// gives it (getgrouplist with its primary group, as initgroups asks), so
// that a directory client which matches that account's name to the user's
// (without case, width or format characters, with a default domain) is
// taken at its word, and one that matches exactly is too. A name is one of
// uid's names only as login resolves it: looked up by name it gives uid,
// and no listed account of another uid bears it exactly (of two accounts
// with one name, login by name takes the lookup's answer, and the other's
// processes get the groups that name it). gid is uid's alone only where all
// of these hold:
// - it is uid's primary group (uid's entry looked up, or listed);
// - it is named like the user (the user-private-group convention that
//   account tools follow: the name the lookup by number gives, else the
//   first listed entry's, is one of uid's names), and no entry of that
//   number, looked up or listed, names a member that is not one of uid's
//   names;
// - no account other than uid has it as its primary group: none listed,
//   none named like one of the group's entries (looked up by name);
// - login gives it to no listed account of another uid;
// - where uid's account is not in the listing (its source does not list),
//   the listing cannot bound the holders: the group then counts only in the
//   form directory clients give a user's own group, gid equal to uid.
// another where any other holder was found; else unbounded, also where the
// databases did not answer all of this within a few seconds (a listing of
// tens of thousands of accounts, a slow directory). What no lookup and no
// listing shows is not seen: an account no listing gives (a directory
// client with its listing off) that login gives the user's group under a
// name matched to the user's, a source that hides a second entry of the
// user's own group naming another member, or an account that shares the
// user's name where neither the lookup nor the listing gives it.
GroupHolding groupHolding(uid_t uid, gid_t gid);

// The group's name (the lookup by number, else the first listed entry of
// that number), or its number when it has none.
String groupName(gid_t gid);

} // namespace plat
