/*
 * Checks the locking primitives with real threads: a mutex its owner may take again while others
 * find it busy, a one-slot queue guarded by a condition, and a timed wait that must end the
 * process.
 */
#include "zudadu/base/plat/Mutex.h"

#include "zudadu/base/plat/Thread.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Mutex, RecursiveInOneThreadExclusiveAcrossThreads) {
  plat::Mutex m;
  struct Probe : plat::ThreadRunner {
    plat::Mutex* m;
    int rc = -1;
    void threadRun(plat::Thread*) override {
      // Trying from another thread is essential, since the owner would succeed. It returns EBUSY
      // instead of blocking, so the join cannot hang.
      rc = pthread_mutex_trylock(m->native());
      if (rc == 0) pthread_mutex_unlock(m->native());
    }
  };
  auto probe = [&] {
    Probe p;
    p.m = &m;
    plat::Thread t("probe", &p);
    t.start();
    t.join();
    return p.rc;
  };
  m.lock();
  {
    plat::Lock again(m);  // same thread: no deadlock
    EXPECT_EQ(EBUSY, probe());
  }
  EXPECT_EQ(EBUSY, probe());  // still held once
  m.unlock();
  EXPECT_EQ(0, probe());
}

TEST(Condition, HandsValuesBetweenThreads) {
  struct Queue : plat::ThreadRunner {
    plat::Mutex m;
    plat::Condition c{m};
    int slot = 0;  // 0 = empty
    int sum = 0;
    void threadRun(plat::Thread*) override {
      for (;;) {
        plat::Lock l(m);
        while (slot == 0) EXPECT_TRUE(c.wait(-1));
        int v = slot;
        slot = 0;
        c.broadcast();
        // A negative value ends the consumer, after the slot has been emptied and the producer
        // woken.
        if (v < 0) return;
        sum += v;
      }
    }
    void put(int v) {
      plat::Lock l(m);
      while (slot != 0) c.wait();
      slot = v;
      c.broadcast();
    }
  } q;
  plat::Thread consumer("consumer", &q);
  consumer.start();
  for (int i = 1; i <= 100; i++) q.put(i);
  q.put(-1);
  consumer.join();
  // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050.
  EXPECT_EQ(5050, q.sum);
}

TEST(ConditionDeathTest, TimedWaitIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        plat::Mutex m;
        plat::Condition c(m);
        plat::Lock l(m);
        c.wait(10);
      },
      "timeoutMs == -1");
}

} // namespace
