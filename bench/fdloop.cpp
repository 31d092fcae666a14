// The event loop's overhead against bare select() doing the same work:
// wake-ups through the kicker (same thread and from another thread) against
// a plain pipe and select(), and a due timer's dispatch against a select()
// poll followed by a direct call.

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/rdr/InStream.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>
#include <sys/select.h>
#include <thread>
#include <unistd.h>

namespace {

struct CountKicks : io::FdKickerCallback {
  long bytes = 0;
  void kicked(io::FdKicker*, rdr::InStream* in) override {
    while (in->check(1, false)) {
      bytes += in->nUnread();
      in->advance(in->nUnread());
      in->checkpoint();
    }
  }
};

void BM_KickerWake(benchmark::State& state) {
  io::FdSelectManager m(true);
  CountKicks cb;
  io::FdKicker k(&cb);
  for (auto _ : state) {
    k.kick();
    m.wait(-1);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(cb.bytes);
}
BENCHMARK(BM_KickerWake);

void BM_BarePipeWake(benchmark::State& state) {
  int p[2];
  os::makePipe(p);
  long bytes = 0;
  for (auto _ : state) {
    char c = 0;
    if (write(p[1], &c, 1) != 1) state.SkipWithError("write");
    fd_set r;
    FD_ZERO(&r);
    FD_SET(p[0], &r);
    if (select(p[0] + 1, &r, nullptr, nullptr, nullptr) == 1) {
      char buf[64];
      bytes += read(p[0], buf, sizeof buf);
    }
  }
  close(p[0]);
  close(p[1]);
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BarePipeWake);

// Another thread kicks; the loop answers through a second pipe, so each
// iteration is one full cross-thread wake-up and reply.
void BM_KickerWakeCrossThread(benchmark::State& state) {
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
BENCHMARK(BM_KickerWakeCrossThread)->UseRealTime();

void BM_BarePipeWakeCrossThread(benchmark::State& state) {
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
BENCHMARK(BM_BarePipeWakeCrossThread)->UseRealTime();

struct Tick : plat::Timer::Callback {
  long n = 0;
  bool timerExpired(plat::Timer*) override {
    n++;
    return false;
  }
};

// A timer due at once, run by one wait turn (with ten idle descriptors
// registered, as a loop would have).
void BM_TimerDispatch(benchmark::State& state) {
  io::FdSelectManager m(true);
  Tick cb;
  plat::Timer timer(&cb);
  std::vector<std::unique_ptr<io::FdKicker>> kickers;
  for (int i = 0; i < 5; i++) kickers.push_back(std::make_unique<io::FdKicker>(nullptr));
  for (auto _ : state) {
    timer.start(0);
    m.wait(-1);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(cb.n);
  (void)kickers;
}
BENCHMARK(BM_TimerDispatch);

// The same work bare: a zero-time-out select() over five idle pipes, then a
// direct call.
void BM_BareSelectPollAndCall(benchmark::State& state) {
  int p[5][2];
  for (auto& pp : p) os::makePipe(pp);
  Tick cb;
  for (auto _ : state) {
    fd_set r;
    FD_ZERO(&r);
    int n = 0;
    for (auto& pp : p) {
      FD_SET(pp[0], &r);
      if (pp[0] + 1 > n) n = pp[0] + 1;
    }
    struct timeval tv = {0, 0};
    benchmark::DoNotOptimize(select(n, &r, nullptr, nullptr, &tv));
    cb.timerExpired(nullptr);
  }
  for (auto& pp : p) {
    close(pp[0]);
    close(pp[1]);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(cb.n);
}
BENCHMARK(BM_BareSelectPollAndCall);

} // namespace
