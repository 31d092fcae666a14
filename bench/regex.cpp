// Regex search over a few MB of text: ours against RE2 and std::regex in the
// same run. Each benchmark counts every match in the text.

#include "zudadu/base/plat/Regex.h"

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <regex>
#include <string>

namespace {

// About 3 MB of configuration-file and log-like lines with some non-ASCII.
const std::string& text() {
  static const std::string t = [] {
    std::string s;
    for (int i = 0; i < 40000; i++) {
      std::string n = std::to_string(i);
      s += "[section" + n + "]\n";
      s += "# comment line " + n + " with some words: caf\xC3\xA9 na\xC3\xAFve\n";
      s += "key" + n + " = value-" + n + "\n";
      if (i % 500 == 0) s += "#  WaylandEnable = false\n";
      s += "Mozilla/5.0 (X11; Linux x86_64; en-US) user" + n + "@example.com\n";
    }
    return s;
  }();
  return t;
}

struct Pattern {
  const char* name;
  const char* re;
};
const Pattern patterns[] = {
  {"wayland", "^#\\s*WaylandEnable\\s*=\\s*false"},
  {"locale", ";\\s*(\\w+(?:[-_]\\w+)?)\\)"},
  {"email", "\\w+@\\w+\\.com"},
  {"key", "key\\d+ = value-\\d+"},
};

void BM_Ours(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  plat::Regex re(p.re, plat::Regex::MultiLine);
  const std::string& t = text();
  int64_t matches = 0;
  for (auto _ : state) {
    const char* pos = t.data();
    const char* end = t.data() + t.size();
    for (;;) {
      const char* mEnd = end;
      const char* m = re.search(pos, &mEnd, nullptr, nullptr, 0);
      if (!m) break;
      ++matches;
      pos = mEnd > m ? mEnd : m + 1;
    }
  }
  state.SetLabel(p.name);
  state.counters["matches"] = (double)matches / (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Re2(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  RE2 re(std::string("(?m)") + p.re);  // multi-line anchors, as ours
  const std::string& t = text();
  int64_t matches = 0;
  for (auto _ : state) {
    re2::StringPiece in(t);
    re2::StringPiece m;
    while (re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) {
      ++matches;
      size_t next = (size_t)(m.data() + m.size() - in.data());
      in.remove_prefix(next > 0 ? next : 1);
    }
  }
  state.SetLabel(p.name);
  state.counters["matches"] = (double)matches / (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_Re2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_StdRegex(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  std::regex re(p.re, std::regex::ECMAScript | std::regex::multiline);
  const std::string& t = text();
  int64_t matches = 0;
  for (auto _ : state) {
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it) ++matches;
  }
  state.SetLabel(p.name);
  state.counters["matches"] = (double)matches / (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_StdRegex)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// (a*)*b against 100,000 'a's: linear for ours and RE2.
void BM_PathologicalOurs(benchmark::State& state) {
  std::string s(100000, 'a');
  plat::Regex re("(a*)*b");
  for (auto _ : state) benchmark::DoNotOptimize(re.search(s.c_str(), nullptr, nullptr, nullptr, 1));
}
BENCHMARK(BM_PathologicalOurs)->Unit(benchmark::kMillisecond);

void BM_PathologicalRe2(benchmark::State& state) {
  std::string s(100000, 'a');
  RE2 re("(a*)*b");
  for (auto _ : state) {
    std::string g;
    benchmark::DoNotOptimize(RE2::PartialMatch(s, re, &g));
  }
}
BENCHMARK(BM_PathologicalRe2)->Unit(benchmark::kMillisecond);

} // namespace
