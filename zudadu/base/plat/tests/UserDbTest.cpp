#include "zudadu/base/plat/UserDb.h"

#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nss.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string holdingName(plat::GroupHolding h) {
  switch (h) {
  case plat::GroupHolding::userAlone: return "userAlone";
  case plat::GroupHolding::another: return "another";
  case plat::GroupHolding::unbounded: return "unbounded";
  case plat::GroupHolding::unanswered: return "unanswered";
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
// finish within it (here none at all), the group counts as unanswered, also
// the user's own, and stays so for the process; started afresh with time
// enough, it finds it the user's again.
TEST(UserDb, GroupHoldersUnboundedPastTheTimeBound) {
  filetest::TempDir dir("udb-");
  std::string passwd = dir.write("passwd", "root:x:0:0:root:/root:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\n");
  std::string group = dir.write("group", "root:x:0:\ndesk:x:4242:\n");
  plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
  std::string got;
  for (int bound : {0, -1}) {
    plat::setGroupHoldingBoundForTest(bound);
    got += holdingName(plat::groupHolding(4242, 4242)) + " ";
    got += holdingName(plat::groupHolding(4242, 4242)) + " ";
  }
  plat::setUserDatabaseForTest(nullptr, nullptr);
  EXPECT_EQ("unanswered unanswered userAlone userAlone ", got);
}

// The name service itself: the test directory source (DirectoryNss.c) named
// after the files for both databases, in a child process of its own (the
// source's configuration and the process's answers are the child's), with
// the environment given. The source lists n accounts bulk0 ... (uid and
// group 200000 + i) and the group bulkcrew (199999) naming bulk1; it
// appends the kind of each of its answers to a count file. The child's
// words, or "hung" when it did not end within the limit (a wait that the
// bound did not end).
class DirectoryChild {
public:
  explicit DirectoryChild(long n) : dir_("udbns-") {
    count_ = dir_.path() + "/count";
    env_ = {{"ZZ_DIR_NSS_LIST", std::to_string(n)}, {"ZZ_DIR_NSS_COUNT", count_}};
  }
  DirectoryChild& env(const char* name, const std::string& value) {
    env_.emplace_back(name, value);
    return *this;
  }
  template <class F>
  std::string run(F body, int limitMs = 30000) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      close(fds[0]);
      for (const auto& e : env_) setenv(e.first.c_str(), e.second.c_str(), 1);
      std::string out;
      if (!dlopen(ZZ_DIR_NSS, RTLD_NOW | RTLD_GLOBAL) || __nss_configure_lookup("passwd", "files zzdir") != 0 ||
          __nss_configure_lookup("group", "files zzdir") != 0)
        out = "no directory source";
      else
        out = body(*this);
      if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    int64_t end = plat::monotonicNow() + (int64_t)limitMs * plat::TicksPerMs;
    for (;;) {
      int64_t left = (end - plat::monotonicNow()) / plat::TicksPerMs;
      struct pollfd p = {fds[0], POLLIN, 0};
      int ready = left > 0 ? poll(&p, 1, (int)left) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        kill(pid, SIGKILL);
        text = "hung";
        break;
      }
      ssize_t got = read(fds[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(buf, (size_t)got);
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return text;
  }
  // The source's answers of kind so far ("lookup", "list", "login").
  int answers(const char* kind) const {
    std::ifstream in(count_);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line == kind;
    return n;
  }

private:
  filetest::TempDir dir_;
  std::string count_;
  std::vector<std::pair<std::string, std::string>> env_;
};

const uid_t kBulk0 = 200000;

int64_t msSince(int64_t start) { return (plat::monotonicNow() - start) / plat::TicksPerMs; }

// One answer per group for the process, shared by every thread: four
// threads asking at once make one decision, whose login questions (one per
// listed account of another uid) are not asked again by a later call. The
// rules that need no login answer come first: a group that is not the
// user's primary group (here no one's, with no entry) is decided without
// asking login at all.
TEST(UserDb, OneAnswerPerGroupForTheProcessAskingLoginOnlyWhereItCanBeTheUsers) {
  DirectoryChild child(20);
  std::string got = child.run([](DirectoryChild& c) {
    std::string out;
    plat::setGroupHoldingBoundForTest(20000);
    std::vector<std::thread> threads;
    std::mutex m;
    for (int i = 0; i < 4; i++)
      threads.emplace_back([&] {
        std::string h = holdingName(plat::groupHolding(kBulk0, kBulk0));
        std::lock_guard<std::mutex> lock(m);
        out += h + " ";
      });
    for (std::thread& t : threads) t.join();
    int asked = c.answers("login");
    out += holdingName(plat::groupHolding(kBulk0, kBulk0)) + " ";
    out += "login answers again: " + std::to_string(c.answers("login") - asked);
    out += asked >= 19 ? "" : " (too few login answers: " + std::to_string(asked) + ")";
    int before = c.answers("login");
    std::string noOnes = holdingName(plat::groupHolding(kBulk0, 199998));
    noOnes += std::string(" ") + plat::groupName(199998).c_str();
    out += "; a group of no one's: " + noOnes + ", login answers " + std::to_string(c.answers("login") - before);
    return out;
  });
  EXPECT_EQ("userAlone userAlone userAlone userAlone userAlone login answers again: 0; "
            "a group of no one's: unbounded 199998, login answers 0",
            got);
}

// The source's answers of kind so far reach count (waited for: the worker
// that gives them runs meanwhile); false when they do not within the limit.
bool waitForAnswers(DirectoryChild& c, const char* kind, int count) {
  int64_t end = plat::monotonicNow() + 20000 * plat::TicksPerMs;
  while (c.answers(kind) < count) {
    if (plat::monotonicNow() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A decision not ended at its bound answers unanswered at the bound while
// a login question hangs, and so does every later call for that group (no
// second worker is started for it: no more login answers); and a login
// answer that leaves out a group whose listed entry names the account (a
// directory that is down, answering login with the primary group alone) is
// not taken to bound the holders.
TEST(UserDb, NameServiceThatHangsOrIsDownLeavesTheGroupUnbounded) {
  const int bound = 400;
  std::string got = DirectoryChild(4).env("ZZ_DIR_NSS_HANG", "bulk2").run([&](DirectoryChild& c) {
    plat::setGroupHoldingBoundForTest(bound);
    int64_t start = plat::monotonicNow();
    std::string out = holdingName(plat::groupHolding(kBulk0, kBulk0));
    int64_t took = msSince(start);
    out += took >= bound ? "" : " early (" + std::to_string(took) + " ms)";
    int asked = c.answers("login");
    out += " " + holdingName(plat::groupHolding(kBulk0, kBulk0));
    out += " login answers again: " + std::to_string(c.answers("login") - asked);
    return out;
  });
  EXPECT_EQ("unanswered unanswered login answers again: 0", got);

  for (const char* down : {"0", "1"}) {
    std::string answer = DirectoryChild(3).env("ZZ_DIR_NSS_DOWN", down).run([](DirectoryChild&) {
      return holdingName(plat::groupHolding(kBulk0, kBulk0));
    });
    EXPECT_EQ(std::string(down) == "1" ? "unbounded" : "userAlone", answer) << "directory down: " << down;
  }
}

// groupName is not held up by another question's call that hangs: neither
// by a login call nor by a listing, which holds the process's listing
// cursor (the name is looked up by number first, and the listing is not
// asked where that answers). The other question is started on a thread
// with a spent budget (it answers at once) and the name asked once the
// hung call has begun; the bound is long, so that a name held up would
// come as the number after it.
TEST(UserDb, GroupNameAnswersWhileAnotherQuestionHangs) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> env;
    const char* kind;  // the answer that begins the hung call
    int count;
  } cases[] = {
    {"login of bulk2", {{"ZZ_DIR_NSS_HANG", "bulk2"}}, "login", 2},
    {"the listing", {{"ZZ_DIR_NSS_SLOW", "list"}, {"ZZ_DIR_NSS_DELAY_MS", "3600000"}}, "list", 1},
  };
  for (const Case& k : cases) {
    DirectoryChild child(4);
    for (const auto& e : k.env) child.env(e.first, e.second);
    std::string got = child.run([&](DirectoryChild& c) {
      plat::setGroupHoldingBoundForTest(20000);
      std::string out;
      {
        plat::NameServiceBudget spent(0);
        out = holdingName(plat::groupHolding(kBulk0, kBulk0));
      }
      if (!waitForAnswers(c, k.kind, k.count)) return out + " (the call did not begin)";
      return out + " " + plat::groupName(200001).c_str();
    });
    EXPECT_EQ("unanswered bulk1", got) << k.what;
  }
}

// A thread with a budget waits for its answers, all of them together at
// most the budget's time, and takes every answer that has come: one asked
// before (on any thread), or a group's name that the worker asking who
// holds it looked up first (so that a refusal names the group the same way
// at every start). Past the budget, what has not come is unanswered (the
// number for a name), the worker going on: a later call without the
// budget finds its answer. The bound is long: a wait that the budget did
// not end would outlast the child's limit.
TEST(UserDb, BudgetWaitsForAnswersInAllAtMostItsTimeAndTakesWhatHasCome) {
  filetest::TempDir dir("udb-");
  std::string passwd = dir.write("passwd", "root:x:0:0:root:/root:/bin/sh\ndesk:x:4242:4242::/h:/bin/sh\n");
  std::string group = dir.write("group", "root:x:0:\ndesk:x:4242:\n");
  plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
  std::string files;
  {
    plat::NameServiceBudget budget(20000);
    files = holdingName(plat::groupHolding(4242, 4242));
  }
  {
    plat::NameServiceBudget spent(0);
    files += " " + holdingName(plat::groupHolding(4242, 4242)) + " " + plat::groupName(4242).c_str();
  }
  plat::setUserDatabaseForTest(nullptr, nullptr);
  EXPECT_EQ("userAlone userAlone desk", files);

  const int budgetMs = 600;
  DirectoryChild child(4);
  child.env("ZZ_DIR_NSS_HANG", "bulk2").env("ZZ_DIR_NSS_SLOW", "lookup").env("ZZ_DIR_NSS_DELAY_MS", "50");
  std::string got = child.run([&](DirectoryChild&) {
    plat::setGroupHoldingBoundForTest(60000);
    std::string out;
    {
      plat::NameServiceBudget budget(budgetMs);
      int64_t start = plat::monotonicNow();
      out = holdingName(plat::groupHolding(kBulk0, kBulk0));
      int64_t took = msSince(start);
      out += took >= budgetMs ? "" : " early (" + std::to_string(took) + " ms)";
      out += std::string(" ") + plat::groupName(kBulk0).c_str();
      out += std::string(" ") + plat::groupName(200001).c_str();
    }
    out += std::string(" ") + plat::groupName(200001).c_str();
    return out;
  });
  EXPECT_EQ("unanswered bulk0 200001 bulk1", got);
}

// A name service that hangs keeps every worker that asks it: at most a few
// are outstanding at once, and a question past them is answered at once
// (unanswered; the number for a name), also on a thread that would wait
// up to the bound, instead of starting a thread of its own.
TEST(UserDb, HungNameServiceKeepsAtMostAFewWorkers) {
  DirectoryChild child(4);
  child.env("ZZ_DIR_NSS_SLOW", "lookup").env("ZZ_DIR_NSS_DELAY_MS", "3600000");
  std::string got = child.run([](DirectoryChild&) {
    auto threads = [] {
      int n = 0;
      for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
      return n;
    };
    plat::setGroupHoldingBoundForTest(60000);
    int before = threads();
    std::string out;
    int numbers = 0;
    {
      plat::NameServiceBudget spent(0);
      for (gid_t g = 300000; g < 300200; g++) numbers += std::string(plat::groupName(g).c_str()) == std::to_string(g);
    }
    out += "numbers " + std::to_string(numbers);
    int more = threads() - before;
    out += more <= plat::kMostNameServiceWorkers ? "" : ", " + std::to_string(more) + " more threads";
    out += " " + holdingName(plat::groupHolding(kBulk0, kBulk0));
    return out;
  });
  EXPECT_EQ("numbers 200 unanswered", got);
}

// The decision's own bound: past it, the worker asks nothing more, both in
// the listing (each entry slow) and before each login question (each
// slow): it ends having asked a few of the accounts, not all of them.
TEST(UserDb, WorkerStopsAskingAtTheBound) {
  struct Case {
    const char* slow;   // the kind of answer that is slow
    const char* count;  // the kind counted
  } cases[] = {{"list", "list"}, {"login", "login"}};
  const long n = 100;
  for (const Case& k : cases) {
    DirectoryChild child(n);
    child.env("ZZ_DIR_NSS_SLOW", k.slow).env("ZZ_DIR_NSS_DELAY_MS", "25");
    std::string got = child.run([&](DirectoryChild& c) {
      plat::setGroupHoldingBoundForTest(300);
      std::string out = holdingName(plat::groupHolding(kBulk0, kBulk0));
      if (!plat::waitForUserDbWorkersForTest(20000)) out += " (the worker did not end)";
      int asked = c.answers(k.count);
      out += asked < n / 2 ? "" : " (" + std::to_string(asked) + " " + k.count + " answers)";
      return out;
    });
    EXPECT_EQ("unanswered", got) << "slow: " << k.slow;
  }
}

} // namespace
