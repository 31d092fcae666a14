// What a log call costs when its level is filtered out (one comparison, no
// formatting) compared with a call at an admitted level, which formats the
// line and hands it to a destination.

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"

#include <benchmark/benchmark.h>

namespace {

class DiscardDest : public plat::LogDest {
public:
  DiscardDest() : plat::LogDest("benchdiscard") {}
  void write(int, const char*, const char* text) override { benchmark::DoNotOptimize(text); }
};

plat::LogSrc& benchSource() {
  static DiscardDest* dest = new DiscardDest();
  static plat::LogSrc* src = [] {
    auto* s = new plat::LogSrc("BenchSrc");
    plat::setLogRouting("BenchSrc:benchdiscard:30");
    plat::logStartupDone();
    return s;
  }();
  (void)dest;
  return *src;
}

void BM_FilteredOutDebug(benchmark::State& state) {
  plat::LogSrc& src = benchSource();
  int i = 0;
  for (auto _ : state) {
    src.debug("request %d for %s took %.3f ms", i++, "example.invalid", 12.5);
  }
}
BENCHMARK(BM_FilteredOutDebug);

void BM_FormattedInfo(benchmark::State& state) {
  plat::LogSrc& src = benchSource();
  int i = 0;
  for (auto _ : state) {
    src.info("request %d for %s took %.3f ms", i++, "example.invalid", 12.5);
  }
}
BENCHMARK(BM_FormattedInfo);

} // namespace
