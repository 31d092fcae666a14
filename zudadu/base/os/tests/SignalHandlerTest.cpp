// Signals delivered as callbacks in the loop. Handlers are process-wide, so
// every case that installs one runs in its own forked process.

#include "ProcTestUtil.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/SignalHandler.h"
#include "zudadu/base/os/SignalHandlerApp.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <vector>

namespace {

using proctest::isolated;
using proctest::loopUntil;

struct Recorder : os::SignalHandler::Callback {
  Recorder(int id, std::vector<int>* log) : id(id), log(log) {}
  void handleSignal(int sig) override {
    log->push_back(id);
    lastSig = sig;
    if (onCall) onCall();
  }
  int id;
  std::vector<int>* log;
  int lastSig = 0;
  std::function<void()> onCall;
};

bool ourHandlerInstalled(int sig) {
  struct sigaction sa;
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
}

TEST(SignalHandler, SignalNames) {
  struct {
    int sig;
    const char* name;
  } cases[] = {{1, "SIGHUP"},   {9, "SIGKILL"},  {15, "SIGTERM"}, {16, "SIGSTKFLT"},
               {17, "SIGCHLD"}, {30, "SIGPWR"},  {31, "SIGSYS"},  {0, nullptr},
               {32, nullptr},   {-1, nullptr}};
  for (auto& c : cases) {
    if (c.name)
      EXPECT_STREQ(c.name, os::signalName(c.sig)) << c.sig;
    else
      EXPECT_EQ(nullptr, os::signalName(c.sig)) << c.sig;
  }
}

TEST(SignalHandler, TwoSigtermCallbacksRunInLoopNewestFirst) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    std::vector<int> log;
    Recorder first(1, &log), second(2, &log);
    os::SignalHandler* sh = os::SignalHandler::getInstance();
    sh->setHandler(SIGTERM, &first, true);
    sh->setHandler(SIGTERM, &second, true);
    PT_CHECK(kill(getpid(), SIGTERM) == 0);
    // Nothing runs in signal context: the callbacks wait for the loop.
    PT_CHECK(log.empty());
    PT_CHECK(loopUntil(m, [&] { return log.size() >= 2; }));
    PT_CHECK_EQ(log.size(), 2u);
    PT_CHECK_EQ(log[0], 2);
    PT_CHECK_EQ(log[1], 1);
    PT_CHECK_EQ(first.lastSig, SIGTERM);

    // Removing one of two keeps the handler; removing the last restores
    // the default action.
    sh->setHandler(SIGTERM, &second, false);
    PT_CHECK(ourHandlerInstalled(SIGTERM));
    log.clear();
    PT_CHECK(kill(getpid(), SIGTERM) == 0);
    PT_CHECK(loopUntil(m, [&] { return !log.empty(); }));
    m.wait(0);
    PT_CHECK_EQ(log.size(), 1u);
    PT_CHECK_EQ(log[0], 1);
    sh->setHandler(SIGTERM, &first, false);
    PT_CHECK(!ourHandlerInstalled(SIGTERM));
    return std::string();
  }));
}

TEST(SignalHandler, EverySignalGivesOneDispatchPass) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    std::vector<int> log;
    Recorder usr1(1, &log), usr2(2, &log);
    os::SignalHandler* sh = os::SignalHandler::getInstance();
    sh->setHandler(SIGUSR1, &usr1, true);
    sh->setHandler(SIGUSR2, &usr2, true);
    // raise() delivers before it returns: three separate bytes.
    for (int i = 0; i < 3; i++) PT_CHECK(raise(SIGUSR1) == 0);
    PT_CHECK(raise(SIGUSR2) == 0);
    PT_CHECK(loopUntil(m, [&] { return log.size() >= 4; }));
    m.wait(0);
    PT_CHECK_EQ(log.size(), 4u);
    PT_CHECK_EQ(log[0] + log[1] + log[2], 3);  // three SIGUSR1 passes
    PT_CHECK_EQ(log[3], 2);
    return std::string();
  }));
}

TEST(SignalHandler, CallbackMayRemoveAnotherDuringThePass) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    std::vector<int> log;
    os::SignalHandler* sh = os::SignalHandler::getInstance();
    auto* older = new Recorder(1, &log);
    Recorder newer(2, &log), added(3, &log);
    sh->setHandler(SIGHUP, older, true);
    sh->setHandler(SIGHUP, &newer, true);
    // The newer callback runs first and deletes the older one, which must
    // not be called afterwards in the same pass; a registration added
    // during the pass is not called in it.
    newer.onCall = [&] {
      sh->setHandler(SIGHUP, older, false);
      delete older;
      older = nullptr;
      sh->setHandler(SIGHUP, &added, true);
    };
    PT_CHECK(raise(SIGHUP) == 0);
    PT_CHECK(loopUntil(m, [&] { return !log.empty(); }));
    m.wait(0);
    PT_CHECK_EQ(log.size(), 1u);
    PT_CHECK_EQ(log[0], 2);
    newer.onCall = nullptr;
    PT_CHECK(raise(SIGHUP) == 0);
    PT_CHECK(loopUntil(m, [&] { return log.size() >= 3; }));
    PT_CHECK_EQ(log[1], 3);
    PT_CHECK_EQ(log[2], 2);
    return std::string();
  }));
}

TEST(SignalHandler, BlockAndRestoreHandledSignals) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    std::vector<int> log;
    Recorder r(1, &log);
    os::SignalHandler* sh = os::SignalHandler::getInstance();
    sh->setHandler(SIGUSR2, &r, true);
    os::SignalHandler::MaskState st;
    sh->blockSignals(st);
    PT_CHECK(st.active);
    // Registrations made before this test (SIGCHLD of the reaper) count too.
    int highest = 0;
    for (int sig = 1; sig < 32; sig++)
      if (sh->isHandled(sig)) highest = sig;
    PT_CHECK(highest >= SIGUSR2);
    PT_CHECK_EQ(st.maxSig, highest);
    PT_CHECK(sigismember(&st.blocked, SIGUSR2) == 1);
    sigset_t cur;
    pthread_sigmask(SIG_BLOCK, nullptr, &cur);
    PT_CHECK(sigismember(&cur, SIGUSR2) == 1);
    // Held while blocked, delivered once restored.
    PT_CHECK(raise(SIGUSR2) == 0);
    m.wait(0);
    PT_CHECK(log.empty());
    sh->restoreSignals(st);
    PT_CHECK(!st.active);
    pthread_sigmask(SIG_BLOCK, nullptr, &cur);
    PT_CHECK(sigismember(&cur, SIGUSR2) == 0);
    PT_CHECK(loopUntil(m, [&] { return log.size() == 1; }));
    // In a child before exec: the default action again.
    os::SignalHandler::resetToDefault(st);
    PT_CHECK(!ourHandlerInstalled(SIGUSR2));
    return std::string();
  }));
}

// The program's callback: logs the signal's name on its source and ends
// the main loop with 0, from inside the loop.
TEST(SignalHandler, AppCallbackLogsAndEndsTheLoop) {
  EXPECT_EQ("", isolated([] {
    plat::test::CaptureDest capture{"sigcapture"};
    plat::LogSrc src("SigApp");
    plat::setLogRouting("SigApp:sigcapture:100");
    os::SignalHandler* sh = os::SignalHandler::getInstance();
    {
      os::AppLoop loop;
      os::SignalHandlerApp app(&src);
      sh->setHandler(SIGTERM, &app, true);
      PT_CHECK(kill(getpid(), SIGTERM) == 0);
      PT_CHECK(capture.lines.empty());  // nothing in signal context
      PT_CHECK_EQ(loop.run(), 0);
      sh->setHandler(SIGTERM, &app, false);
    }
    auto lines = capture.from("SigApp");
    PT_CHECK_EQ(lines.size(), 1u);
    PT_CHECK_EQ(lines[0].text, std::string("Got signal SIGTERM"));
    PT_CHECK_EQ(lines[0].level, (int)plat::LogLevelInfo);
    {
      // Without a source nothing is logged; the loop still ends.
      os::AppLoop loop;
      os::SignalHandlerApp quiet(nullptr);
      sh->setHandler(SIGINT, &quiet, true);
      PT_CHECK(raise(SIGINT) == 0);
      PT_CHECK_EQ(loop.run(), 0);
      sh->setHandler(SIGINT, &quiet, false);
    }
    PT_CHECK_EQ(capture.from("SigApp").size(), 1u);
    plat::setLogRouting(nullptr);
    return std::string();
  }));
}

} // namespace
