// UTF-8 validation throughput against simdjson's validator on the same
// 64 KiB texts (mixed scripts, ASCII only, and mixed text with one bad
// byte at its end, which both must reject).

#include "zudadu/base/plat/Utf8.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

namespace {

const std::string& sampleText(int which) {
  // Built once, on the first call, so both validators read the same bytes; which must be 0, 1 or
  // 2, as the index is not checked.
  static const std::string texts[] = {
    [] {
      // Whole sentences are appended until the size reaches 65536, so the text may run slightly
      // over but never ends inside a character.
      std::string s;
      while (s.size() < 65536) s += "Plain words, caf\xC3\xA9 \xE2\x82\xAC 12 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80; ";
      return s;
    }(),
    [] {
      std::string s;
      while (s.size() < 65536) s += "Plain words only, all ASCII, numbers 0123456789. ";
      return s;
    }(),
    [] {
      std::string s;
      while (s.size() < 65536) s += "Plain words, caf\xC3\xA9 \xE2\x82\xAC 12 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80; ";
      // C3 opens a two-byte sequence, but "(" (28) is no continuation byte; being last, it makes a
      // validator read the whole text before it can reject.
      return s + "\xC3(";
    }(),
  };
  return texts[which];
}

// Only a pointer is passed, so the end is the terminating NUL; the texts must hold no NUL
// themselves.
bool ours(const std::string& t) { return plat::isValidUtf8(t.c_str()); }
bool peer(const std::string& t) { return simdjson::validate_utf8(t.data(), t.size()); }

template <bool (*Validate)(const std::string&)>
void BM_Validate(benchmark::State& state) {
  const std::string& text = sampleText((int)state.range(0));
  const bool expected = state.range(0) != 2;
  // Both validators are checked whichever is timed; after an error the loop below runs no
  // iterations.
  if (ours(text) != expected || peer(text) != expected) state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(Validate(text));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

BENCHMARK(BM_Validate<ours>)->Name("Utf8Validate/mixed/ours")->Arg(0);
BENCHMARK(BM_Validate<peer>)->Name("Utf8Validate/mixed/peer")->Arg(0);
BENCHMARK(BM_Validate<ours>)->Name("Utf8Validate/ascii/ours")->Arg(1);
BENCHMARK(BM_Validate<peer>)->Name("Utf8Validate/ascii/peer")->Arg(1);
BENCHMARK(BM_Validate<ours>)->Name("Utf8Validate/badEnd/ours")->Arg(2);
BENCHMARK(BM_Validate<peer>)->Name("Utf8Validate/badEnd/peer")->Arg(2);

} // namespace
