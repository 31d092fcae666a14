/*
 * Checks the life of plat::Thread: start, join, automatic deletion, adoption of threads made by
 * pthread_create, failed creation and the log lines written on the way. Most tests hand a runner
 * to a thread, and a Gate holds that thread in its run method while the test looks at its state.
 * Results that a thread leaves in plain fields are read only after joining it, which makes them
 * visible to the test.
 */
#include "zudadu/base/plat/Thread.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::Thread;

// A gate the test opens; threads wait on it.
struct Gate {
  plat::Mutex m;
  // Built from m, so m has to be declared before it.
  plat::Condition c{m};
  bool open = false;
  // The flag is set under the lock before the broadcast, so a thread that reaches wait() later
  // sees it open and does not sleep. The loop in wait() also covers spurious wakeups.
  void release() {
    plat::Lock l(m);
    open = true;
    c.broadcast();
  }
  void wait() {
    plat::Lock l(m);
    while (!open) c.wait();
  }
};

// Counts the run before it waits or throws, so runs is 1 even when the runner fails.
struct CountingRunner : plat::ThreadRunner {
  std::atomic<int> runs{0};
  Thread* seenCurrent = nullptr;
  Gate* gate = nullptr;
  bool throwIt = false;
  void threadRun(Thread* t) override {
    runs++;
    seenCurrent = Thread::current();
    EXPECT_EQ(t, seenCurrent);
    if (gate) gate->wait();
    if (throwIt) throw plat::Exception("runner failed");
  }
};

TEST(Thread, StartTwiceRunsOnceAndJoinWaits) {
  CountingRunner r;
  Gate gate;
  r.gate = &gate;
  Thread t("worker", &r);
  EXPECT_STREQ("worker", t.getName());
  EXPECT_EQ(Thread::Created, t.getState());
  t.start();
  // The worker is still held by the gate, so this second start meets a running thread; the count
  // of 1 after the join shows that it had no effect.
  t.start();
  EXPECT_EQ(Thread::Started, t.getState());
  gate.release();
  EXPECT_EQ(&t, t.join());
  EXPECT_EQ(Thread::Joined, t.getState());
  EXPECT_EQ(1, r.runs.load());
  EXPECT_EQ(&t, r.seenCurrent);
  // Joining again returns at once.
  EXPECT_EQ(&t, t.join());
}

TEST(Thread, JoinWithoutStartAndExceptionInRun) {
  Thread idle("idle");
  EXPECT_EQ(&idle, idle.join());
  EXPECT_EQ(Thread::Joined, idle.getState());
  idle.start();  // no longer in state Created: nothing happens
  EXPECT_EQ(Thread::Joined, idle.getState());

  CountingRunner r;
  // The exception must not leave the thread function, where it would end the process; join then
  // returns as after a normal run.
  r.throwIt = true;
  Thread t("thrower", &r);
  t.start();
  EXPECT_EQ(&t, t.join());
  EXPECT_EQ(1, r.runs.load());
}

// Two threads join the same target while it may still be waiting at the gate. Both must get the
// target back, not just the first to arrive. Their results are read after a and b have themselves
// been joined.
TEST(Thread, SubclassRunAndSeveralJoiners) {
  struct Sub : Thread {
    Gate* gate;
    std::atomic<bool> ran{false};
    explicit Sub(Gate* g) : Thread("sub"), gate(g) {}
    void run() override {
      gate->wait();
      ran = true;
    }
  };
  struct Joiner : plat::ThreadRunner {
    Thread* target;
    Thread* result = nullptr;
    void threadRun(Thread*) override { result = target->join(); }
  };
  Gate gate;
  Sub sub(&gate);
  sub.start();
  Joiner j1, j2;
  j1.target = j2.target = &sub;
  Thread a("joinerA", &j1), b("joinerB", &j2);
  a.start();
  b.start();
  gate.release();
  a.join();
  b.join();
  EXPECT_EQ(&sub, j1.result);
  EXPECT_EQ(&sub, j2.result);
  EXPECT_TRUE(sub.ran.load());
  EXPECT_EQ(Thread::Joined, sub.getState());
}

TEST(Thread, AutoDeleteThreadDeletesItselfAndIsNotJoined) {
  struct Done {
    plat::Mutex m;
    plat::Condition c{m};
    bool deleted = false;
  };
  struct Self : Thread {
    Done* done;
    Gate* gate;
    Self(Done* d, Gate* g) : Thread("auto", nullptr, true), done(d), gate(g) {}
    // Runs on the thread's own stack as it deletes itself, and is the test's only sign that the
    // object is gone. Done therefore lives outside the object and is declared before the thread
    // starts.
    ~Self() override {
      plat::Lock l(done->m);
      done->deleted = true;
      done->c.broadcast();
    }
    void run() override { gate->wait(); }
  };
  Done done;
  Gate gate;
  Self* t = new Self(&done, &gate);
  EXPECT_TRUE(t->isAutoDelete());
  t->start();
  // Using t after start() is allowed only because the shut gate keeps run() from returning. Once
  // the gate is released the object may vanish at any moment, so t is not touched again.
  EXPECT_EQ(nullptr, t->join());  // does not wait: the gate is still shut
  gate.release();
  plat::Lock l(done.m);
  while (!done.deleted) done.c.wait();
}

TEST(Thread, NativeThreadIsAdopted) {
  struct Out {
    Thread* first = nullptr;
    Thread* second = nullptr;
    int state = -1;
    // A start value that is neither null nor a real object, so the null seen later must have come
    // from join().
    Thread* joinResult = reinterpret_cast<Thread*>(1);
    pthread_t self;
    pthread_t id;
    char name[16] = {};
  } out;
  pthread_t th;
  ASSERT_EQ(0, pthread_create(
                   &th, nullptr,
                   [](void* p) -> void* {
                     Out* o = static_cast<Out*>(p);
                     o->first = Thread::current();
                     o->second = Thread::current();
                     o->state = o->first->getState();
                     o->joinResult = o->first->join();
                     o->self = pthread_self();
                     o->id = o->first->getId();
                     // The name is copied because its owner ends with the thread. The array starts
                     // zeroed and at most 15 characters are written, so it stays terminated.
                     strncpy(o->name, o->first->getName(), sizeof(o->name) - 1);
                     return nullptr;  // the native object goes with the thread
                   },
                   &out));
  pthread_join(th, nullptr);
  EXPECT_NE(nullptr, out.first);
  // The adopted object is gone by now, so the two pointers are only compared and never followed.
  // Their equality shows that the second call to current() did not adopt the thread again.
  EXPECT_EQ(out.first, out.second);
  EXPECT_EQ(Thread::Native, out.state);
  EXPECT_EQ(nullptr, out.joinResult);
  EXPECT_TRUE(pthread_equal(out.self, out.id));
  EXPECT_STREQ("Native", out.name);
}

// Stands in for pthread_create, which returns its error number instead of setting errno.
int failingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(Thread, CreationFailureThrowsAndJoinStaysSafe) {
  CountingRunner r;
  {
    Thread t("doomed", &r);
    plat::setThreadCreateFnForTest(failingCreate);
    try {
      t.start();
      ADD_FAILURE() << "start did not throw";
    } catch (plat::SystemException& e) {
      EXPECT_EQ(EAGAIN, e.getErrorCode());
      EXPECT_NE(nullptr, strstr(e.message, "pthread_create(doomed)")) << e.message;
    }
    plat::setThreadCreateFnForTest(nullptr);
    // A failed start leaves the state at Created, which is what lets the retry below succeed on
    // the same kind of object.
    EXPECT_EQ(Thread::Created, t.getState());
    EXPECT_EQ(&t, t.join());  // returns at once: no thread to wait for
    EXPECT_EQ(Thread::Joined, t.getState());
  }  // destructor joins again safely
  EXPECT_EQ(0, r.runs.load());

  // A failed start may be retried once the system lets it.
  Thread retry("retry", &r);
  plat::setThreadCreateFnForTest(failingCreate);
  EXPECT_THROW(retry.start(), plat::SystemException);
  // The real creation function must be back before the retry, or it would fail again.
  plat::setThreadCreateFnForTest(nullptr);
  retry.start();
  EXPECT_EQ(&retry, retry.join());
  EXPECT_EQ(1, r.runs.load());
}

struct CaptureDest : plat::LogDest {
  CaptureDest() : plat::LogDest(nullptr) {}
  plat::Mutex m;
  std::vector<std::string> lines;
  // Called from both the new thread and the joining one, so the list is guarded.
  void write(int level, const char* src, const char* text) override {
    plat::Lock l(m);
    lines.push_back(std::to_string(level) + " " + src + " " + text);
  }
};

TEST(Thread, LogsItsLifeOnTheThreadingSource) {
  // Finds the source by walking the list of registered ones and comparing names.
  plat::LogSrc* src = plat::LogSrc::first();
  while (src && strcmp(src->getName(), "Threading") != 0) src = src->getNext();
  ASSERT_NE(nullptr, src);
  CaptureDest dest;
  src->attach(&dest, plat::LogLevelDebug);

  CountingRunner r;
  r.throwIt = true;
  std::string id;
  {
    // The inner scope ends the thread's life while dest is still attached, so the destroy lines
    // are captured too.
    Thread t("logged", &r);
    t.start();
    t.join();
    char buf[32];
    // Written in hex to match the log lines. The created line shows 0 instead, as no system thread
    // exists at that point.
    snprintf(buf, sizeof(buf), "%lx", static_cast<unsigned long>(t.getId()));
    id = buf;
  }
  src->detach(&dest);
  // The thread's own lines and the joiner's lines interleave freely.
  std::vector<std::string> want = {
      "100 Threading created   logged 0",
      "100 Threading destroy   logged " + id,
      "100 Threading destroyed logged " + id,
      "100 Threading failed    logged " + id + ": runner failed",
      "100 Threading join      logged " + id,
      "100 Threading joined    logged " + id,
      "100 Threading started   logged " + id,
  };
  // Read without the lock, since the thread has been joined and dest is detached.
  std::vector<std::string> got = dest.lines;
  ASSERT_EQ(want.size(), got.size());
  EXPECT_EQ(want[0], got.front());
  EXPECT_EQ(want[2], got.back());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(want, got);
}

} // namespace
