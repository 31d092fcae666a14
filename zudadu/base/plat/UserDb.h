#pragma once
// The account and group databases as the trusted walk reads them: who may
// hold a group besides a user, and a group's name.
//
// One answer per question per process: the first call for a group (for a
// user) asks the databases, and every later call, on any thread and in any
// walk, gets that answer; an administrator's change to the databases counts
// from the next start of the program (the remedies the pages give for a
// group, write taken from it, need no answer and count at once). The
// asking is done by a worker thread of its own per question, never by the
// caller: a caller waits for it at most the bound (a few seconds from the
// first call), and at the bound the answer is unanswered (for groupName:
// the number), even while a call of the name service hangs. The hung
// worker is left to end on its own, and what it answers then is dropped:
// the question is not asked again, so at most one worker per question is
// ever outstanding. At most kMostNameServiceWorkers workers are outstanding
// at once (a hung name service keeps them): a question asked while that
// many are is answered at once as unanswered (groupName: the number),
// logged, and not recorded, so that a later call asks it once there is
// room. No lock is held by a caller across a call of the name service, nor
// while a worker starts or a line is logged; the workers take turns only
// on the C library's listing cursor, one per process.
//
// A worker asking who holds a group looks the group up by number first and
// records its name as groupName's answer (when that is not known yet), so
// that the name a refusal gives is there as soon as the lookup answers,
// whatever the rest of the decision waits for: a group is named the same at
// every start where the lookup by number answers within what the caller
// waits, and by its number at every start where it does not.
//
// A thread that must not wait long on the name service (the main thread
// before the first window shows) holds a NameServiceBudget: its calls wait
// for their answers as above, but all of them together at most the
// budget's time; once it is spent, a call answers at once with what is
// known (the answer that has come, on any thread), else unanswered (for
// groupName, the number), and the worker goes on, so that later calls on
// other threads, or after the object has gone, find its answer. A file
// whose trust hangs on an answer not there in time is thus refused
// (skipped), never trusted, and its refusal says that the answer did not
// come in time.
//
// Tests put two files in place of the system's databases
// (setUserDatabaseForTest, PlatTestSeam.h), which starts the answers
// afresh.

#include "zudadu/base/plat/String.h"

#include <cstdint>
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
  unanswered, // the databases did not answer all of the decision in the
              // time the caller waited (the bound, a spent
              // NameServiceBudget, or no room for another worker)
};

// How many workers asking the name service may be outstanding at once.
constexpr int kMostNameServiceWorkers = 4;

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
// processes get the groups that name it). The rules that need no answer
// from login come first; login's groups are asked only where gid can still
// be uid's alone by them. gid is uid's alone only where all of these hold:
// - it is uid's primary group (uid's entry looked up, or listed);
// - it is named like the user (the user-private-group convention that
//   account tools follow: the name the lookup by number gives, else the
//   first listed entry's, is one of uid's names), and no entry of that
//   number, looked up or listed, names a member that is not one of uid's
//   names;
// - no account other than uid has it as its primary group: none listed,
//   none named like one of the group's entries (looked up by name);
// - login gives it to no listed account of another uid, and login's answer
//   for each is whole: it holds every group whose listed entry names the
//   account exactly (an answer that lacks one is a source's that did not
//   answer, such as a directory that is down and answers login with the
//   primary group alone);
// - where uid's account is not in the listing (its source does not list),
//   the listing cannot bound the holders: the group then counts only in the
//   form directory clients give a user's own group, gid equal to uid.
// another where any other holder was found by the rules asked; unanswered
// where the databases did not answer all of this within the bound (a
// listing of tens of thousands of accounts, a slow or hung directory) or
// within what the caller waits; else unbounded. What no lookup and no listing shows is not seen: an account
// no listing gives (a directory client with its listing off) that login
// gives the user's group under a name matched to the user's, a source that
// hides a second entry of the user's own group naming another member, an
// account that shares the user's name where neither the lookup nor the
// listing gives it, or a directory that is down whose group listing names
// none of its accounts (its answer of the primary group alone looks like
// that of an account with no other group).
GroupHolding groupHolding(uid_t uid, gid_t gid);

// The group's name (the lookup by number, else the first listed entry of
// that number), or its number when it has none or the name service did not
// answer within what the caller waits.
String groupName(gid_t gid);

// While an object lives, the calls above made on the thread that made it
// wait for the name service at most milliseconds in all (see the top of
// this file). Objects nest: an inner one's waits count against the outer
// one's too, and it never waits longer than the outer one has left. end()
// ends one before it goes.
class NameServiceBudget {
public:
  explicit NameServiceBudget(int milliseconds);
  ~NameServiceBudget();
  NameServiceBudget(const NameServiceBudget&) = delete;
  NameServiceBudget& operator=(const NameServiceBudget&) = delete;
  void end();

private:
  int64_t outer_;  // what the thread had left before (-1: no budget)
  int64_t given_;  // the ticks this object began with
  bool ended_ = false;
};

} // namespace plat
