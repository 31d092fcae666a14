// The event loop's overhead against bare select() doing the same work:
// wake-ups through the kicker (same thread and from another thread) against
// a plain pipe and select(), and a due timer's dispatch against a bare
// timer queue read from the clock around a select() poll. The kicker's
// callback reads what one read() brings, as the bare loop does, and both
// count the same bytes (checked before timing).

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/rdr/InStream.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <queue>
#include <vector>
#include <sys/select.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// One read() (inside check) per wake-up, like the bare loop: asking again
// until the pipe is empty would add a failing read() the peer never makes.
struct CountKicks : io::FdKickerCallback {
  long bytes = 0;
  void kicked(io::FdKicker*, rdr::InStream* in) override {
    if (!in->check(1, false)) return;
    bytes += in->nUnread();
    in->advance(in->nUnread());
    in->checkpoint();
  }
};

const int kCheckWakes = 100;

struct KickerLoop {
  io::FdSelectManager m{true};
  CountKicks cb;
  io::FdKicker k{&cb};
  void wake() {
    k.kick();
    m.wait(-1);
  }
};

struct BareLoop {
  int p[2];
  long bytes = 0;
  BareLoop() { os::makePipe(p); }
  ~BareLoop() {
    close(p[0]);
    close(p[1]);
  }
  bool wake() {
    char c = 0;
    if (write(p[1], &c, 1) != 1) return false;
    fd_set r;
    FD_ZERO(&r);
    FD_SET(p[0], &r);
    if (select(p[0] + 1, &r, nullptr, nullptr, nullptr) == 1) {
      char buf[64];
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n > 0) bytes += n;
    }
    return true;
  }
};

bool sameWakes() {
  KickerLoop ours;
  BareLoop peer;
  for (int i = 0; i < kCheckWakes; i++) {
    ours.wake();
    peer.wake();
  }
  return ours.cb.bytes == kCheckWakes && peer.bytes == kCheckWakes;
}

void BM_KickerWake(benchmark::State& state) {
  if (!sameWakes()) state.SkipWithError("results differ");
  KickerLoop loop;
  for (auto _ : state) loop.wake();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(loop.cb.bytes);
}
BENCHMARK(BM_KickerWake)->Name("LoopWake/ours");

void BM_BarePipeWake(benchmark::State& state) {
  if (!sameWakes()) state.SkipWithError("results differ");
  BareLoop loop;
  for (auto _ : state)
    if (!loop.wake()) state.SkipWithError("write");
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(loop.bytes);
}
BENCHMARK(BM_BarePipeWake)->Name("LoopWake/peer");

// Another thread kicks; the loop answers through a second pipe, so each
// iteration is one full cross-thread wake-up and reply.
void BM_KickerWakeCrossThread(benchmark::State& state) {
  if (!sameWakes()) state.SkipWithError("results differ");
  io::FdSelectManager m(true);
  CountKicks cb;
  io::FdKicker k(&cb);
  int reply[2];
  os::makePipe(reply);
  std::atomic<bool> stop{false};
  std::thread t([&] {
    char c;
    while (read(reply[0], &c, 1) == 1 && !stop.load()) k.kick();
  });
  for (auto _ : state) {
    char c = 0;
    if (write(reply[1], &c, 1) != 1) state.SkipWithError("write");
    m.wait(-1);
  }
  stop = true;
  char c = 0;
  if (write(reply[1], &c, 1) != 1) state.SkipWithError("write");
  t.join();
  close(reply[0]);
  close(reply[1]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KickerWakeCrossThread)->Name("LoopWakeCrossThread/ours")->UseRealTime();

void BM_BarePipeWakeCrossThread(benchmark::State& state) {
  if (!sameWakes()) state.SkipWithError("results differ");
  int kick[2], reply[2];
  os::makePipe(kick);
  os::makePipe(reply);
  std::atomic<bool> stop{false};
  std::thread t([&] {
    char c;
    while (read(reply[0], &c, 1) == 1 && !stop.load())
      if (write(kick[1], &c, 1) != 1) break;
  });
  for (auto _ : state) {
    char c = 0;
    if (write(reply[1], &c, 1) != 1) state.SkipWithError("write");
    fd_set r;
    FD_ZERO(&r);
    FD_SET(kick[0], &r);
    if (select(kick[0] + 1, &r, nullptr, nullptr, nullptr) == 1) {
      char buf[64];
      benchmark::DoNotOptimize(read(kick[0], buf, sizeof buf));
    }
  }
  stop = true;
  char c = 0;
  if (write(reply[1], &c, 1) != 1) state.SkipWithError("write");
  t.join();
  for (int fd : {kick[0], kick[1], reply[0], reply[1]}) close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePipeWakeCrossThread)->Name("LoopWakeCrossThread/peer")->UseRealTime();

struct Tick : plat::Timer::Callback {
  long n = 0;
  bool timerExpired(plat::Timer*) override {
    n++;
    return false;
  }
};

// A timer due at once, run by one wait turn (with five idle descriptors
// registered, as a loop would have).
struct TimerLoop {
  io::FdSelectManager m{true};
  Tick cb;
  plat::Timer timer{&cb};
  std::vector<std::unique_ptr<io::FdKicker>> kickers;
  TimerLoop() {
    for (int i = 0; i < 5; i++) kickers.push_back(std::make_unique<io::FdKicker>(nullptr));
  }
  void dispatch() {
    timer.start(0);
    m.wait(-1);
  }
};

// The same work bare, with what a timer loop has to do: the timer goes
// into a queue ordered by due time (read from the monotonic clock), the
// time-out comes from the queue's head, a select() over five idle pipes
// waits that long, then the clock is read again and every due entry is
// taken off the queue and called.
struct BarePoll {
  struct Entry {
    int64_t due;
    Tick* cb;
    bool operator>(const Entry& o) const { return due > o.due; }
  };
  int p[5][2];
  Tick cb;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  BarePoll() {
    for (auto& pp : p) os::makePipe(pp);
  }
  ~BarePoll() {
    for (auto& pp : p) {
      close(pp[0]);
      close(pp[1]);
    }
  }
  static int64_t nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
  }
  void dispatch() {
    queue.push(Entry{nowNs(), &cb});
    fd_set r;
    FD_ZERO(&r);
    int n = 0;
    for (auto& pp : p) {
      FD_SET(pp[0], &r);
      if (pp[0] + 1 > n) n = pp[0] + 1;
    }
    int64_t wait = queue.top().due - nowNs();
    if (wait < 0) wait = 0;
    struct timeval tv = {(time_t)(wait / 1000000000), (suseconds_t)(wait % 1000000000 / 1000)};
    benchmark::DoNotOptimize(select(n, &r, nullptr, nullptr, &tv));
    int64_t now = nowNs();
    while (!queue.empty() && queue.top().due <= now) {
      Tick* t = queue.top().cb;
      queue.pop();
      t->timerExpired(nullptr);
    }
  }
};

bool sameTicks() {
  TimerLoop ours;
  BarePoll peer;
  for (int i = 0; i < kCheckWakes; i++) {
    ours.dispatch();
    peer.dispatch();
  }
  return ours.cb.n == kCheckWakes && peer.cb.n == kCheckWakes;
}

void BM_TimerDispatch(benchmark::State& state) {
  if (!sameTicks()) state.SkipWithError("results differ");
  TimerLoop loop;
  for (auto _ : state) loop.dispatch();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(loop.cb.n);
}
BENCHMARK(BM_TimerDispatch)->Name("TimerDispatch/ours");

void BM_BareSelectPollAndCall(benchmark::State& state) {
  if (!sameTicks()) state.SkipWithError("results differ");
  BarePoll loop;
  for (auto _ : state) loop.dispatch();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(loop.cb.n);
}
BENCHMARK(BM_BareSelectPollAndCall)->Name("TimerDispatch/peer");

} // namespace
