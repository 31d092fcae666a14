#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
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
    if (cut) return GroupHolding::unanswered;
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
    if (cut) return GroupHolding::unanswered;
    std::sort(named_.begin(), named_.end());
    for (const std::string& m : members) {
      if (late()) return GroupHolding::unanswered;
      if (!isUsersName(m)) return GroupHolding::another;
    }
    // An account named like the group, found by lookup though not listed.
    for (const std::string& n : names) {
      if (late()) return GroupHolding::unanswered;
      withUserNamed(src_, n.c_str(), [&](const struct passwd& pw) {
        if (pw.pw_uid != uid_ && pw.pw_gid == gid_) another = true;
      });
      if (another) return GroupHolding::another;
    }
    // The rules that need no answer from login: a group that cannot be the
    // user's alone by them is not asked about further.
    if (late()) return GroupHolding::unanswered;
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
      if (late()) return GroupHolding::unanswered;
      if (!loginGroups(src_, o.name.c_str(), o.gid, groups)) return GroupHolding::unbounded;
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
// wait reached the bound (then unanswered, and the worker's late answer is
// dropped). asked once a worker was started for it (not where there was no
// room for one: a later call starts it).
struct Answer {
  bool known = false;
  bool asked = false;
  bool crowdedLogged = false;  // its refusal for want of room was logged
  GroupHolding holding = GroupHolding::unanswered;
  std::string name;  // groupName's question: "" for none
  int64_t deadline = 0;
};

// The process's answers, one per question, and the settings the tests
// change. Its mutex guards only this bookkeeping: no name-service call is
// made, no thread started and no line logged with it held.
struct Answers {
  Mutex mutex;
  Condition changed{mutex};
  std::map<std::pair<uid_t, gid_t>, std::shared_ptr<Answer>> holdings;
  std::map<gid_t, std::shared_ptr<Answer>> names;
  Sources sources;
  int64_t bound = kHoldingBoundMs * TicksPerMs;
  int working = 0;     // workers that have not ended
  int generation = 0;  // counts the tests' fresh starts
};
Answers& answers() {
  static Answers* a = new Answers();
  return *a;
}

LogSrc vlog("UserDb");

// What the calling thread may still wait on the name service (ticks; -1:
// no NameServiceBudget, so up to the bound).
thread_local int64_t budgetLeft = -1;

// Records name as groupName's answer for gid where none is known yet
// (under a.mutex), unless the answers were started afresh since the worker
// began.
void recordName(Answers& a, int generation, gid_t gid, const std::string& name) {
  if (name.empty() || generation != a.generation) return;
  std::shared_ptr<Answer>& slot = a.names[gid];
  if (!slot) slot = std::make_shared<Answer>();
  if (slot->known) return;
  slot->known = true;
  slot->name = name;
  a.changed.broadcast();
}

// A worker that asks one question and records its answer where it is
// still awaited; it deletes itself when done.
class Asker : public Thread {
public:
  Asker(std::shared_ptr<Answer> answer, Sources src, uid_t uid, gid_t gid, bool forName, int generation)
    : Thread("UserDb", nullptr, true), answer_(std::move(answer)), src_(std::move(src)), uid_(uid),
      gid_(gid), forName_(forName), generation_(generation) {}

  void run() override {
    GroupHolding holding = GroupHolding::unbounded;
    std::string name;
    try {
      if (forName_) {
        name = nameOf();
      } else {
        // The group's name first, for the refusal that may give it.
        std::string looked = lookedUpName();
        if (!looked.empty()) {
          Answers& a = answers();
          Lock lock(a.mutex);
          recordName(a, generation_, gid_, looked);
        }
        holding = Decision(src_, uid_, gid_, answer_->deadline).decide();
      }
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
  // The lookup by number (no listing, so no wait behind another worker's).
  std::string lookedUpName() {
    std::string name;
    forEachGroup(src_, gid_, false, [&](const struct group& g, bool) {
      if (g.gr_gid == gid_ && g.gr_name) name = g.gr_name;
      return name.empty();
    });
    return name;
  }

  // The lookup by number first, else the first listed entry of that number.
  std::string nameOf() {
    std::string name = lookedUpName();
    if (!name.empty() || src_.files()) return name;
    forEachGroup(src_, gid_, true, [&](const struct group& g, bool listed) {
      if (listed && g.gr_gid == gid_ && g.gr_name) name = g.gr_name;
      return name.empty() && monotonicNow() < answer_->deadline;
    });
    return name;
  }

  std::shared_ptr<Answer> answer_;
  const Sources src_;
  const uid_t uid_;
  const gid_t gid_;
  const bool forName_;
  const int generation_;
};

// The answer to one question: the one known, else the worker's (started
// now when none was) within what the caller waits: up to the bound from
// when it was first asked, on a thread with a NameServiceBudget at most
// what is left of it. Known as unanswered at the bound; at once unanswered,
// not known, where no worker could be started. Null: not known.
std::shared_ptr<Answer> answerOf(uid_t uid, gid_t gid, bool forName) {
  Answers& a = answers();
  std::shared_ptr<Answer> answer;
  bool start = false;
  Sources sources;
  int generation = 0;
  int crowded = 0;
  {
    Lock lock(a.mutex);
    std::shared_ptr<Answer>& slot = forName ? a.names[gid] : a.holdings[{uid, gid}];
    if (!slot) slot = std::make_shared<Answer>();
    answer = slot;
    if (!answer->known && !answer->asked) {
      if (a.working >= kMostNameServiceWorkers) {
        if (!answer->crowdedLogged) crowded = a.working;
        answer->crowdedLogged = true;
      } else {
        answer->asked = true;
        answer->deadline = monotonicNow() + a.bound;
        a.working++;
        start = true;
        sources = a.sources;
        generation = a.generation;
      }
    }
  }
  if (crowded) {
    if (forName)
      vlog.info("Not asking the name service for the name of group %u: %d questions to it are "
                "outstanding",
                (unsigned)gid, crowded);
    else
      vlog.info("Not asking the name service who holds group %u besides uid %u: %d questions to it "
                "are outstanding",
                (unsigned)gid, (unsigned)uid, crowded);
    return nullptr;
  }
  if (start) {
    Asker* asker = new Asker(answer, sources, uid, gid, forName, generation);
    try {
      asker->start();
    } catch (Exception& e) {
      delete asker;  // never started: nothing can be known in time
      vlog.error("No worker to ask the name service: %s", e.message);
      Lock lock(a.mutex);
      a.working--;
      answer->known = true;
      a.changed.broadcast();
    }
  }
  Lock lock(a.mutex);
  if (!answer->asked && !answer->known) return nullptr;
  int64_t began = monotonicNow();
  int64_t waitEnd = budgetLeft < 0 ? answer->deadline : std::min(answer->deadline, began + budgetLeft);
  while (!answer->known) {
    int64_t now = monotonicNow();
    if (now >= answer->deadline) {
      answer->known = true;
      break;
    }
    if (now >= waitEnd) break;
    a.changed.waitUntil(Condition::deadlineAfter((int)((waitEnd - now) / TicksPerMs) + 1));
  }
  if (budgetLeft >= 0) budgetLeft = std::max<int64_t>(0, budgetLeft - (monotonicNow() - began));
  return answer->known ? answer : nullptr;
}

} // namespace

GroupHolding groupHolding(uid_t uid, gid_t gid) {
  std::shared_ptr<Answer> answer = answerOf(uid, gid, false);
  if (!answer) return GroupHolding::unanswered;
  Lock lock(answers().mutex);
  return answer->holding;
}

String groupName(gid_t gid) {
  std::string name;
  std::shared_ptr<Answer> answer = answerOf(0, gid, true);
  if (answer) {
    Lock lock(answers().mutex);
    name = answer->name;
  }
  if (name.empty()) name = std::to_string((unsigned)gid);
  return String(name.c_str(), (int)name.size());
}

NameServiceBudget::NameServiceBudget(int milliseconds) : outer_(budgetLeft) {
  given_ = std::max(0, milliseconds) * TicksPerMs;
  if (outer_ >= 0) given_ = std::min(given_, outer_);
  budgetLeft = given_;
}
NameServiceBudget::~NameServiceBudget() { end(); }
void NameServiceBudget::end() {
  if (ended_) return;
  ended_ = true;
  budgetLeft = outer_ < 0 ? -1 : std::max<int64_t>(0, outer_ - (given_ - budgetLeft));
}

void setGroupHoldingBoundForTest(int milliseconds) {
  Answers& a = answers();
  Lock lock(a.mutex);
  a.bound = (int64_t)(milliseconds < 0 ? kHoldingBoundMs : milliseconds) * TicksPerMs;
  a.holdings.clear();
  a.names.clear();
  a.generation++;
}

void setUserDatabaseForTest(const char* passwdFile, const char* groupFile) {
  Answers& a = answers();
  Lock lock(a.mutex);
  a.sources.passwdFile = passwdFile ? passwdFile : "";
  a.sources.groupFile = groupFile ? groupFile : "";
  a.holdings.clear();
  a.names.clear();
  a.generation++;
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
