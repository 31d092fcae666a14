// The self-pipe: waking a wait from another thread, partial consumption by
// the callback, draining, and outliving the manager.

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/rdr/InStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <thread>

namespace {

struct Collect : io::FdKickerCallback {
  std::string bytes;
  int calls = 0;
  int perCall = -1;  // bytes to take per call, -1: all
  void kicked(io::FdKicker*, rdr::InStream* in) override {
    calls++;
    // One unit per byte: a checkpoint after each, as running out rewinds
    // the stream to the last checkpoint.
    for (int i = 0; perCall < 0 || i < perCall; i++) {
      bytes += (char)in->readU8();
      in->checkpoint();
    }
  }
};

TEST(FdKicker, WakesAWaitFromAnotherThread) {
  io::FdSelectManager m(true);
  Collect cb;
  io::FdKicker k(&cb);
  std::atomic<bool> started{false};
  std::thread t([&] {
    while (!started.load()) std::this_thread::yield();
    k.kick('k');
  });
  started = true;
  // No time-out of our own: only the kick can end this wait.
  EXPECT_TRUE(m.wait(-1));
  t.join();
  EXPECT_EQ("k", cb.bytes);
  EXPECT_FALSE(k.hasData());
}

TEST(FdKicker, CallbackConsumesWhatItWantsRestStays) {
  io::FdSelectManager m(true);
  Collect cb;
  cb.perCall = 1;
  io::FdKicker k(&cb);
  k.kick('a');
  k.kick('b');
  k.kick('c');
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ("a", cb.bytes);
  // The rest is buffered in the stream: the kicker still has data, and the
  // next mark delivers it.
  EXPECT_TRUE(k.hasData());
  m.markReadable(&k);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ("ab", cb.bytes);
  cb.perCall = -1;
  m.markReadable(&k);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ("abc", cb.bytes);
  EXPECT_FALSE(k.hasData());
}

TEST(FdKicker, DrainDiscardsEverything) {
  io::FdSelectManager m(true);
  Collect cb;
  io::FdKicker k(&cb);
  EXPECT_FALSE(k.hasData());
  for (int i = 0; i < 10000; i++) k.kick('z');
  EXPECT_TRUE(k.hasData());
  k.drain();
  EXPECT_FALSE(k.hasData());
  EXPECT_FALSE(m.wait(0));
  EXPECT_EQ(0, cb.calls);
}

TEST(FdKicker, FullPipeLosesBytesWithoutBlocking) {
  io::FdSelectManager m(true);
  io::FdKicker k(nullptr);
  for (int i = 0; i < 200000; i++) k.kick();
  EXPECT_TRUE(m.wait(5000));
  EXPECT_FALSE(k.hasData());
}

TEST(FdKicker, OutlivesItsManager) {
  Collect cb;
  int fd;
  std::unique_ptr<io::FdKicker> k;
  {
    io::FdSelectManager m(true);
    k = std::make_unique<io::FdKicker>(&cb);
    EXPECT_EQ(&m, k->getManager());
    fd = k->getFd();
  }
  EXPECT_EQ(nullptr, k->getManager());
  k->kick();
  k.reset();
  EXPECT_LT(fcntl(fd, F_GETFD), 0);
}

} // namespace
