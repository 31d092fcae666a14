// UTF-8 validation throughput, measured against a plain byte loop over the
// same text (the floor any validator is compared with).

#include "zudadu/base/plat/Utf8.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 64 KiB of mixed text: ASCII, Latin accents, CJK and emoji.
const std::string& sampleText(bool asciiOnly) {
  static const std::string mixed = [] {
    std::string s;
    while (s.size() < 65536) s += "Plain words, caf\xC3\xA9 \xE2\x82\xAC 12 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80; ";
    return s;
  }();
  static const std::string ascii = [] {
    std::string s;
    while (s.size() < 65536) s += "Plain words only, all ASCII, numbers 0123456789. ";
    return s;
  }();
  return asciiOnly ? ascii : mixed;
}

void BM_IsValidUtf8(benchmark::State& state) {
  const std::string& text = sampleText(state.range(0) != 0);
  for (auto _ : state) {
    bool ok = plat::isValidUtf8(text.c_str());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

// The peer: one pass that only looks at each byte (counting those with the
// top bit set) up to the NUL.
void BM_PlainByteLoop(benchmark::State& state) {
  const std::string& text = sampleText(state.range(0) != 0);
  for (auto _ : state) {
    const char* p = text.c_str();
    benchmark::DoNotOptimize(p);
    size_t high = 0;
    for (; *p; p++) high += ((unsigned char)*p >> 7);
    benchmark::DoNotOptimize(high);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

} // namespace

BENCHMARK(BM_IsValidUtf8)->Arg(0)->Arg(1)->ArgName("ascii");
BENCHMARK(BM_PlainByteLoop)->Arg(0)->Arg(1)->ArgName("ascii");
