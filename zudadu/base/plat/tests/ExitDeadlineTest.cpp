#include "zudadu/base/plat/ExitDeadline.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

// The deadline is the process's and is set once: each case runs in a
// child of its own, which reports what exitWaitMs answered, in order.
std::vector<int> inChild(const std::function<void(std::vector<int>&)>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A wait that never ends (a negative time-out) ends the child.
    alarm(60);
    std::vector<int> seen;
    body(seen);
    ssize_t len = (ssize_t)(seen.size() * sizeof(int));
    _exit(write(fds[1], seen.data(), (size_t)len) == len ? 0 : 1);
  }
  close(fds[1]);
  std::vector<int> out;
  int v;
  while (read(fds[0], &v, sizeof(v)) == (ssize_t)sizeof(v)) out.push_back(v);
  close(fds[0]);
  int st = 0;
  EXPECT_EQ(pid, waitpid(pid, &st, 0));
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  return out;
}

// A wait at exit: ms of nothing coming (poll waits at least that long).
void waitFor(int ms) { poll(nullptr, 0, ms); }

TEST(ExitDeadline, WaitsKeepTheirOwnLimitsUntilAnEndStarts) {
  std::vector<int> seen = inChild([](std::vector<int>& s) {
    for (int ms : {0, 1, 10000, 3600000}) s.push_back(plat::exitWaitMs(ms));
    plat::startExitDeadline();
    s.push_back(plat::exitWaitMs(3600000));
    s.push_back(plat::exitWaitMs(2000));
  });
  ASSERT_EQ(6u, seen.size());
  EXPECT_EQ(0, seen[0]);
  EXPECT_EQ(1, seen[1]);
  EXPECT_EQ(10000, seen[2]);
  EXPECT_EQ(3600000, seen[3]);
  // The end's limit by default, a shorter wait's own limit within it.
  EXPECT_LE(seen[4], plat::kExitLimitMs);
  EXPECT_GT(seen[4], plat::kExitLimitMs - 5000);
  EXPECT_EQ(2000, seen[5]);
}

// Three waits of 700 ms each in an end of 1000: the first gets its own
// limit, the second what the first left, the third nothing.
TEST(ExitDeadline, SuccessiveWaitsShareOneDeadline) {
  std::vector<int> seen = inChild([](std::vector<int>& s) {
    plat::startExitDeadline(1000);
    for (int i = 0; i < 3; i++) {
      s.push_back(plat::exitWaitMs(700));
      waitFor(s.back());
    }
  });
  ASSERT_EQ(3u, seen.size());
  EXPECT_LE(seen[0], 700);
  EXPECT_GT(seen[0], 0);
  EXPECT_LT(seen[1], 700);
  EXPECT_LE(seen[0] + seen[1], 1000);
  EXPECT_EQ(0, seen[2]);
}

// The first end to start sets the deadline: a later start, with a longer
// or a shorter limit, moves it neither way.
TEST(ExitDeadline, OnlyTheFirstStartCounts) {
  std::vector<int> longerLater = inChild([](std::vector<int>& s) {
    plat::startExitDeadline(200);
    plat::startExitDeadline(100000);
    s.push_back(plat::exitWaitMs(100000));
  });
  ASSERT_EQ(1u, longerLater.size());
  EXPECT_LE(longerLater[0], 200);

  std::vector<int> shorterLater = inChild([](std::vector<int>& s) {
    plat::startExitDeadline(100000);
    plat::startExitDeadline(0);
    s.push_back(plat::exitWaitMs(50000));
  });
  ASSERT_EQ(1u, shorterLater.size());
  EXPECT_EQ(50000, shorterLater[0]);
}

// No time left is a wait of 0, never less (a negative time-out would wait
// for ever): a deadline passed, an end with no time at all, and a
// negative limit, which is none.
TEST(ExitDeadline, NoTimeLeftIsZero) {
  const struct {
    const char* what;
    int limitMs;
    int waitedMs;  // before the wait
  } cases[] = {
    {"passed", 1, 20},
    {"passed long ago", 5, 200},
    {"a limit of 0", 0, 0},
    {"a negative limit", -50, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> seen = inChild([&](std::vector<int>& s) {
      plat::startExitDeadline(c.limitMs);
      waitFor(c.waitedMs);
      for (int ms : {1000, 1, 0}) s.push_back(plat::exitWaitMs(ms));
    });
    EXPECT_EQ(std::vector<int>({0, 0, 0}), seen);
  }
}

} // namespace
