#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Thread.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <string>
#include <utility>
#include <vector>

namespace plat {

namespace {

// Where the databases are read: the system's, or two files a test names,
// in which every entry counts as listed. A decision takes a copy when it
// starts, so that a test's change reaches only later decisions.
struct Sources {
  std::string passwdFile, groupFile;
  bool files() const { return !passwdFile.empty() || !groupFile.empty(); }
};

// The C library's listings are one cursor per process: the workers that
// list take turns on it. Only workers hold it (a caller waits for a worker
// with a bound, never for this).
Mutex& listingMutex() {
  static Mutex* m = new Mutex();
  return *m;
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
void forEachUser(const Sources& src, uid_t uid, F f) {
  if (src.files()) {
    FILE* in = fopen(src.passwdFile.c_str(), "re");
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
  Lock lock(listingMutex());
  setpwent();
  while (struct passwd* pw = getpwent())
    if (!f(*pw, true)) break;
  endpwent();
}

// The user entry called name, looked up by name, on f.
template <class F>
void withUserNamed(const Sources& src, const char* name, F f) {
  if (src.files()) {
    FILE* in = fopen(src.passwdFile.c_str(), "re");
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

// The group entry of number gid looked up by number (listed false), then
// every entry the listing gives (listed true; the same entry may come
// twice), on f until it returns false. listing false: the lookup alone.
template <class F>
void forEachGroup(const Sources& src, gid_t gid, bool listing, F f) {
  if (src.files()) {
    FILE* in = fopen(src.groupFile.c_str(), "re");
    if (!in) return;
    while (struct group* g = fgetgrent(in))
      if (!f(*g, true)) break;
    fclose(in);
    return;
  }
  bool go = true;
  withEntryBuffer([&](char* buf, size_t size) {
    struct group g, *entry = nullptr;
    int code = getgrgid_r(gid, &g, buf, size, &entry);
    if (code == 0 && entry) go = f(*entry, false);
    return code;
  });
  if (!go || !listing) return;
  Lock lock(listingMutex());
  setgrent();
  while (struct group* g = getgrent())
    if (!f(*g, true)) break;
  endgrent();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// How long one decision may ask the databases (monotonic ticks; a test
// sets it): past it, what was not yet asked cannot be known in time.
constexpr int kHoldingBoundMs = 5000;

// The groups login gives the account name whose primary group is gid (the
// groups initgroups sets): the name service's answer (whose sources may
// match names as they see fit), or, with a test's files, gid and every
// group entry that names the account exactly (as the files match). False
// when the answer cannot be had.
bool loginGroups(const Sources& src, const char* name, gid_t gid, std::vector<gid_t>& groups) {
  groups.clear();
  if (src.files()) {
    groups.push_back(gid);
    FILE* in = fopen(src.groupFile.c_str(), "re");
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

// A listed account of another uid: its name and primary group.
struct OtherAccount {
  std::string name;
  gid_t gid;
  bool operator<(const OtherAccount& o) const { return name < o.name || (name == o.name && gid < o.gid); }
  bool operator==(const OtherAccount& o) const { return gid == o.gid && name == o.name; }
};

// One decision, as UserDb.h gives its rules; deadline: the monotonic time
// past which nothing more is asked (the answer is then unbounded).
class Decision {
public:
  Decision(const Sources& src, uid_t uid, gid_t gid, int64_t deadline)
    : src_(src), uid_(uid), gid_(gid), deadline_(deadline) {}

  GroupHolding decide() {
    // The accounts: whether the listing gives the user and gid is the
    // user's primary group; the accounts of other uids; another account
    // whose primary group it is.
    bool primary = false, listed = false, another = false, cut = false;
    forEachUser(src_, uid_, [&](const struct passwd& pw, bool fromListing) {
      if (pw.pw_uid == uid_) {
        primary = primary || pw.pw_gid == gid_;
        listed = listed || fromListing;
      } else if (pw.pw_gid == gid_) {
        another = true;
      } else if (pw.pw_name) {
        others_.push_back({pw.pw_name, pw.pw_gid});
        othersNames_.emplace_back(pw.pw_name);
      }
      cut = !another && late();
      return !another && !cut;
    });
    if (another) return GroupHolding::another;
    if (cut) return GroupHolding::unbounded;
    std::sort(others_.begin(), others_.end());
    others_.erase(std::unique(others_.begin(), others_.end()), others_.end());
    std::sort(othersNames_.begin(), othersNames_.end());
    // The group's entries (a member other than the user), and the groups
    // the listing says name each account (exactly).
    std::vector<std::string> names, members;
    forEachGroup(src_, gid_, true, [&](const struct group& g, bool fromListing) {
      if (g.gr_gid == gid_) {
        if (g.gr_name) names.emplace_back(g.gr_name);
        for (char** m = g.gr_mem; m && *m; m++)
          if (!contains(members, *m)) members.emplace_back(*m);
      }
      if (fromListing)
        for (char** m = g.gr_mem; m && *m; m++) named_.emplace_back(*m, g.gr_gid);
      cut = late();
      return !cut;
    });
    if (cut) return GroupHolding::unbounded;
    std::sort(named_.begin(), named_.end());
    for (const std::string& m : members) {
      if (late()) return GroupHolding::unbounded;
      if (!isUsersName(m)) return GroupHolding::another;
    }
    // An account named like the group, found by lookup though not listed.
    for (const std::string& n : names) {
      if (late()) return GroupHolding::unbounded;
      withUserNamed(src_, n.c_str(), [&](const struct passwd& pw) {
        if (pw.pw_uid != uid_ && pw.pw_gid == gid_) another = true;
      });
      if (another) return GroupHolding::another;
    }
    // The rules that need no answer from login: a group that cannot be the
    // user's alone by them is not asked about further.
    if (late()) return GroupHolding::unbounded;
    bool namedLikeUser = !names.empty() && isUsersName(names.front());
    bool bounded = listed || gid_ == (gid_t)uid_;
    if (!primary || !namedLikeUser || !bounded) return GroupHolding::unbounded;
    // What login gives each listed account of another uid: the name
    // service may give one the groups of an account it matches that name
    // to (another case, width or form of its letters, a default domain).
    // An answer that leaves out a group whose listed entry names the
    // account is one a source did not give (a directory that is down).
    std::vector<gid_t> groups;
    for (const OtherAccount& o : others_) {
      if (late() || !loginGroups(src_, o.name.c_str(), o.gid, groups)) return GroupHolding::unbounded;
      if (std::find(groups.begin(), groups.end(), gid_) != groups.end()) return GroupHolding::another;
      auto from = std::lower_bound(named_.begin(), named_.end(), std::make_pair(o.name, (gid_t)0));
      for (auto it = from; it != named_.end() && it->first == o.name; ++it)
        if (std::find(groups.begin(), groups.end(), it->second) == groups.end()) return GroupHolding::unbounded;
    }
    return GroupHolding::userAlone;
  }

private:
  bool late() const { return monotonicNow() >= deadline_; }

  // Whether name is uid's as login resolves it: looked up by name it gives
  // uid (where two accounts share a name, the lookup's answer is the one
  // login takes), and no listed account of another uid bears it (that
  // account's own processes get the groups naming it).
  bool isUsersName(const std::string& name) const {
    if (name.empty() || std::binary_search(othersNames_.begin(), othersNames_.end(), name)) return false;
    bool users = false;
    withUserNamed(src_, name.c_str(), [&](const struct passwd& pw) { users = pw.pw_uid == uid_; });
    return users;
  }

  const Sources src_;
  const uid_t uid_;
  const gid_t gid_;
  const int64_t deadline_;
  std::vector<OtherAccount> others_;
  std::vector<std::string> othersNames_;
  std::vector<std::pair<std::string, gid_t>> named_;  // (member, group) of the listed entries
};

// One question's answer, shared by the callers that wait for it and the
// worker that asks: known once the worker answered in time or a caller's
// wait reached the bound (then unbounded, and the worker's late answer is
// dropped).
struct Answer {
  bool known = false;
  GroupHolding holding = GroupHolding::unbounded;
  std::string name;  // groupName's question: "" for none
  int64_t deadline = 0;
};

// The process's answers, one per question, and the settings the tests
// change. Its mutex guards only this bookkeeping: no name-service call is
// made with it held.
struct Answers {
  Mutex mutex;
  Condition changed{mutex};
  std::map<std::pair<uid_t, gid_t>, std::shared_ptr<Answer>> holdings;
  std::map<gid_t, std::shared_ptr<Answer>> names;
  Sources sources;
  int64_t bound = kHoldingBoundMs * TicksPerMs;
  int working = 0;  // workers that have not ended
};
Answers& answers() {
  static Answers* a = new Answers();
  return *a;
}

thread_local int unawaitedDepth = 0;

// A worker that asks one question and records its answer where it is
// still awaited; it deletes itself when done.
class Asker : public Thread {
public:
  Asker(std::shared_ptr<Answer> answer, Sources src, uid_t uid, gid_t gid, bool forName)
    : Thread("UserDb", nullptr, true), answer_(std::move(answer)), src_(std::move(src)), uid_(uid),
      gid_(gid), forName_(forName) {}

  void run() override {
    GroupHolding holding = GroupHolding::unbounded;
    std::string name;
    try {
      if (forName_)
        name = nameOf();
      else
        holding = Decision(src_, uid_, gid_, answer_->deadline).decide();
    } catch (...) {
      holding = GroupHolding::unbounded;
    }
    Answers& a = answers();
    Lock lock(a.mutex);
    if (!answer_->known && monotonicNow() < answer_->deadline) {
      answer_->known = true;
      answer_->holding = holding;
      answer_->name = name;
    }
    a.working--;
    a.changed.broadcast();
  }

private:
  // The lookup by number first (no listing, so no wait behind another
  // worker's), else the first listed entry of that number.
  std::string nameOf() {
    std::string name;
    for (bool listing : {false, true}) {
      forEachGroup(src_, gid_, listing, [&](const struct group& g, bool) {
        if (g.gr_gid == gid_ && g.gr_name) name = g.gr_name;
        return name.empty() && monotonicNow() < answer_->deadline;
      });
      if (!name.empty() || src_.files()) break;
    }
    return name;
  }

  std::shared_ptr<Answer> answer_;
  const Sources src_;
  const uid_t uid_;
  const gid_t gid_;
  const bool forName_;
};

// The answer to one question (held under a.mutex): the one known, else
// the worker's within the bound from when it was first asked (started
// now when it was not), else, at the bound, unbounded. Without waiting
// on a thread that awaits no name service.
std::shared_ptr<Answer> answerOf(Answers& a, std::shared_ptr<Answer>& slot, uid_t uid, gid_t gid,
                                 bool forName) {
  if (!slot) {
    slot = std::make_shared<Answer>();
    slot->deadline = monotonicNow() + a.bound;
    try {
      (new Asker(slot, a.sources, uid, gid, forName))->start();
      a.working++;
    } catch (Exception&) {
      slot->known = true;  // no worker: nothing can be known in time
    }
  }
  std::shared_ptr<Answer> answer = slot;
  while (!answer->known) {
    int64_t left = answer->deadline - monotonicNow();
    if (left <= 0) {
      answer->known = true;
      break;
    }
    if (unawaitedDepth > 0) break;
    a.changed.waitUntil(Condition::deadlineAfter((int)(left / TicksPerMs) + 1));
  }
  return answer;
}

} // namespace

GroupHolding groupHolding(uid_t uid, gid_t gid) {
  Answers& a = answers();
  Lock lock(a.mutex);
  std::shared_ptr<Answer> answer = answerOf(a, a.holdings[{uid, gid}], uid, gid, false);
  // Unawaited, never the user's alone, even where the answer is known by
  // now: what such a thread trusts does not hang on how fast it came.
  if (unawaitedDepth > 0) return answer->known && answer->holding == GroupHolding::another
                                   ? GroupHolding::another
                                   : GroupHolding::unbounded;
  return answer->known ? answer->holding : GroupHolding::unbounded;
}

String groupName(gid_t gid) {
  std::string name;
  {
    Answers& a = answers();
    Lock lock(a.mutex);
    std::shared_ptr<Answer> answer = answerOf(a, a.names[gid], 0, gid, true);
    if (answer->known) name = answer->name;
  }
  if (name.empty()) name = std::to_string((unsigned)gid);
  return String(name.c_str(), (int)name.size());
}

NameServiceUnawaited::NameServiceUnawaited() { unawaitedDepth++; }
NameServiceUnawaited::~NameServiceUnawaited() { end(); }
void NameServiceUnawaited::end() {
  if (!ended_) unawaitedDepth--;
  ended_ = true;
}

void setGroupHoldingBoundForTest(int milliseconds) {
  Answers& a = answers();
  Lock lock(a.mutex);
  a.bound = (int64_t)(milliseconds < 0 ? kHoldingBoundMs : milliseconds) * TicksPerMs;
  a.holdings.clear();
  a.names.clear();
}

void setUserDatabaseForTest(const char* passwdFile, const char* groupFile) {
  Answers& a = answers();
  Lock lock(a.mutex);
  a.sources.passwdFile = passwdFile ? passwdFile : "";
  a.sources.groupFile = groupFile ? groupFile : "";
  a.holdings.clear();
  a.names.clear();
}

bool waitForUserDbWorkersForTest(int milliseconds) {
  Answers& a = answers();
  Lock lock(a.mutex);
  struct timespec until = Condition::deadlineAfter(milliseconds);
  while (a.working > 0)
    if (!a.changed.waitUntil(until)) return a.working == 0;
  return true;
}

} // namespace plat
