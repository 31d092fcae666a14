#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <vector>

namespace plat {

namespace {

// The system's databases, or two files a test names, in which every entry
// counts as listed. The C library's listing is one cursor per process:
// calls take turns.
Mutex& userDbMutex() {
  static Mutex* m = new Mutex();
  return *m;
}
std::string& testPasswdFile() {
  static std::string* s = new std::string();
  return *s;
}
std::string& testGroupFile() {
  static std::string* s = new std::string();
  return *s;
}

// Calls lookup(buffer, size) (a getpw*_r or getgr*_r call giving its error
// number) with a buffer that grows while the entry does not fit.
template <class F>
void withEntryBuffer(F lookup) {
  for (size_t size = 1024; size <= (1u << 22); size *= 2) {
    std::unique_ptr<char[]> buf(new char[size]);
    if (lookup(buf.get(), size) != ERANGE) return;
  }
}

// Calls f(entry, listed) on uid's own entry looked up by number (listed
// false), then on every user entry the listing gives (listed true), until
// f returns false.
template <class F>
void forEachUser(uid_t uid, F f) {
  if (!testPasswdFile().empty()) {
    FILE* in = fopen(testPasswdFile().c_str(), "re");
    if (!in) return;
    while (struct passwd* pw = fgetpwent(in))
      if (!f(*pw, true)) break;
    fclose(in);
    return;
  }
  bool go = true;
  withEntryBuffer([&](char* buf, size_t size) {
    struct passwd pw, *found = nullptr;
    int code = getpwuid_r(uid, &pw, buf, size, &found);
    if (code == 0 && found) go = f(*found, false);
    return code;
  });
  if (!go) return;
  setpwent();
  while (struct passwd* pw = getpwent())
    if (!f(*pw, true)) break;
  endpwent();
}

// The user entry called name, looked up by name, on f.
template <class F>
void withUserNamed(const char* name, F f) {
  if (!testPasswdFile().empty()) {
    FILE* in = fopen(testPasswdFile().c_str(), "re");
    if (!in) return;
    while (struct passwd* pw = fgetpwent(in)) {
      if (pw->pw_name && strcmp(pw->pw_name, name) == 0) {
        f(*pw);
        break;
      }
    }
    fclose(in);
    return;
  }
  withEntryBuffer([&](char* buf, size_t size) {
    struct passwd pw, *entry = nullptr;
    int code = getpwnam_r(name, &pw, buf, size, &entry);
    if (code == 0 && entry) f(*entry);
    return code;
  });
}

// Calls f on every entry of the group database with number gid (login
// gives a user each group whose entry lists them, not only the first
// entry's): the one looked up by number, then those the listing gives
// (the same entry may come twice).
template <class F>
void forEachGroupEntry(gid_t gid, F f) {
  auto take = [&](const struct group& g) {
    if (g.gr_gid == gid) f(g);
  };
  if (!testGroupFile().empty()) {
    FILE* in = fopen(testGroupFile().c_str(), "re");
    if (!in) return;
    while (struct group* g = fgetgrent(in)) take(*g);
    fclose(in);
    return;
  }
  withEntryBuffer([&](char* buf, size_t size) {
    struct group g, *entry = nullptr;
    int code = getgrgid_r(gid, &g, buf, size, &entry);
    if (code == 0 && entry) take(*entry);
    return code;
  });
  setgrent();
  while (struct group* g = getgrent()) take(*g);
  endgrent();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How long one decision may ask the databases (monotonic ticks; a test
// sets it): past it, what was not yet asked cannot be known in time.
constexpr int kHoldingBoundMs = 5000;
int64_t& holdingBound() {
  static int64_t bound = kHoldingBoundMs * TicksPerMs;
  return bound;
}

// The groups login gives the account name whose primary group is gid (the
// groups initgroups sets): the name service's answer (whose sources may
// match names as they see fit), or, with a test's files, gid and every
// group entry that names the account exactly (as the files match). False
// when the answer cannot be had.
bool loginGroups(const char* name, gid_t gid, std::vector<gid_t>& groups) {
  groups.clear();
  if (!testGroupFile().empty()) {
    groups.push_back(gid);
    FILE* in = fopen(testGroupFile().c_str(), "re");
    if (!in) return false;
    while (struct group* g = fgetgrent(in))
      for (char** m = g->gr_mem; m && *m; m++)
        if (strcmp(*m, name) == 0) groups.push_back(g->gr_gid);
    fclose(in);
    return true;
  }
  int room = 64;
  while (room <= (1 << 20)) {
    groups.resize((size_t)room);
    int count = room;
    if (getgrouplist(name, gid, groups.data(), &count) >= 0) {
      groups.resize((size_t)std::max(0, std::min(count, room)));
      return true;
    }
    room = std::max(count, room * 2);
  }
  return false;
}

// Whether name is uid's as login resolves it: looked up by name it gives
// uid (where two accounts share a name, the lookup's answer is the one
// login takes), and no listed account of another uid bears it (that
// account's own processes get the groups naming it). othersNames: the
// names of the listed accounts of other uids, sorted.
bool isUsersName(uid_t uid, const std::string& name, const std::vector<std::string>& othersNames) {
  if (name.empty() || std::binary_search(othersNames.begin(), othersNames.end(), name)) return false;
  bool users = false;
  withUserNamed(name.c_str(), [&](const struct passwd& pw) { users = pw.pw_uid == uid; });
  return users;
}

// A listed account of another uid: its name and primary group.
struct OtherAccount {
  std::string name;
  gid_t gid;
  bool operator<(const OtherAccount& o) const { return name < o.name || (name == o.name && gid < o.gid); }
  bool operator==(const OtherAccount& o) const { return gid == o.gid && name == o.name; }
};

GroupHolding holding(uid_t uid, gid_t gid) {
  const int64_t deadline = monotonicNow() + holdingBound();
  auto late = [&] { return monotonicNow() >= deadline; };
  // Whether the listing gives the user and gid is the user's primary
  // group; the accounts of other uids; another account whose primary
  // group it is.
  std::vector<OtherAccount> others;
  std::vector<std::string> othersNames;
  bool primary = false, listed = false, another = false, cut = false;
  forEachUser(uid, [&](const struct passwd& pw, bool fromListing) {
    if (pw.pw_uid == uid) {
      primary = primary || pw.pw_gid == gid;
      listed = listed || fromListing;
    } else if (pw.pw_gid == gid) {
      another = true;
    } else if (pw.pw_name) {
      others.push_back({pw.pw_name, pw.pw_gid});
      othersNames.emplace_back(pw.pw_name);
    }
    cut = !another && late();
    return !another && !cut;
  });
  if (another) return GroupHolding::another;
  if (cut) return GroupHolding::unbounded;
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  std::sort(othersNames.begin(), othersNames.end());
  // The group's entries: a member other than the user (looked up once the
  // listing is over).
  std::vector<std::string> names, members;
  forEachGroupEntry(gid, [&](const struct group& g) {
    if (g.gr_name) names.emplace_back(g.gr_name);
    for (char** m = g.gr_mem; m && *m; m++)
      if (!contains(members, *m)) members.emplace_back(*m);
  });
  for (const std::string& m : members)
    if (!isUsersName(uid, m, othersNames)) return GroupHolding::another;
  // An account named like the group, found by lookup though not listed.
  for (const std::string& n : names) {
    withUserNamed(n.c_str(), [&](const struct passwd& pw) {
      if (pw.pw_uid != uid && pw.pw_gid == gid) another = true;
    });
    if (another) return GroupHolding::another;
  }
  // What login gives each listed account of another uid: the name service
  // may give one the groups of an account it matches that name to (another
  // case, width or form of its letters, a default domain).
  std::vector<gid_t> groups;
  for (const OtherAccount& o : others) {
    if (late() || !loginGroups(o.name.c_str(), o.gid, groups)) return GroupHolding::unbounded;
    if (std::find(groups.begin(), groups.end(), gid) != groups.end()) return GroupHolding::another;
  }
  bool namedLikeUser = !names.empty() && isUsersName(uid, names.front(), othersNames);
  bool bounded = listed || gid == (gid_t)uid;
  return primary && namedLikeUser && bounded ? GroupHolding::userAlone : GroupHolding::unbounded;
}

} // namespace

GroupHolding groupHolding(uid_t uid, gid_t gid) {
  Lock lock(userDbMutex());
  return holding(uid, gid);
}

String groupName(gid_t gid) {
  std::string name;
  {
    Lock lock(userDbMutex());
    forEachGroupEntry(gid, [&](const struct group& g) {
      if (name.empty() && g.gr_name) name = g.gr_name;
    });
  }
  if (name.empty()) name = std::to_string((unsigned)gid);
  return String(name.c_str(), (int)name.size());
}

void setGroupHoldingBoundForTest(int milliseconds) {
  Lock lock(userDbMutex());
  holdingBound() = (milliseconds < 0 ? kHoldingBoundMs : milliseconds) * TicksPerMs;
}

void setUserDatabaseForTest(const char* passwdFile, const char* groupFile) {
  Lock lock(userDbMutex());
  testPasswdFile() = passwdFile ? passwdFile : "";
  testGroupFile() = groupFile ? groupFile : "";
}

} // namespace plat
