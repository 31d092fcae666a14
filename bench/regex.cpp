// Regex search over a few MB of text: ours against RE2 and against
// std::regex, each finding every match in the text; all three must find
// the same number of matches (checked before timing).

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

int64_t countOurs(const plat::Regex& re) {
  const std::string& t = text();
  int64_t matches = 0;
  const char* pos = t.data();
  const char* end = t.data() + t.size();
  for (;;) {
    const char* mEnd = end;
    const char* m = re.search(pos, &mEnd, nullptr, nullptr, 0);
    if (!m) break;
    ++matches;
    pos = mEnd > m ? mEnd : m + 1;
  }
  return matches;
}

int64_t countRe2(const RE2& re) {
  const std::string& t = text();
  int64_t matches = 0;
  re2::StringPiece in(t);
  re2::StringPiece m;
  while (re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) {
    ++matches;
    size_t next = (size_t)(m.data() + m.size() - in.data());
    in.remove_prefix(next > 0 ? next : 1);
  }
  return matches;
}

int64_t countStd(const std::regex& re) {
  const std::string& t = text();
  int64_t matches = 0;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it) ++matches;
  return matches;
}

plat::Regex oursFor(const Pattern& p) { return plat::Regex(p.re, plat::Regex::MultiLine); }
RE2 re2For(const Pattern& p) { return RE2(std::string("(?m)") + p.re); }  // multi-line anchors, as ours
std::regex stdFor(const Pattern& p) { return std::regex(p.re, std::regex::ECMAScript | std::regex::multiline); }

// Every matcher finds the same number of matches (counted once).
bool sameCounts(int i) {
  static int64_t checked[4] = {-2, -2, -2, -2};
  if (checked[i] == -2) {
    const Pattern& p = patterns[i];
    int64_t n = countOurs(oursFor(p));
    RE2 re2 = re2For(p);
    checked[i] = (n > 0 && n == countRe2(re2) && n == countStd(stdFor(p))) ? n : -1;
  }
  return checked[i] > 0;
}

void BM_Ours(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameCounts((int)state.range(0))) state.SkipWithError("results differ");
  plat::Regex re = oursFor(p);
  for (auto _ : state) benchmark::DoNotOptimize(countOurs(re));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

void BM_Re2(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameCounts((int)state.range(0))) state.SkipWithError("results differ");
  RE2 re = re2For(p);
  for (auto _ : state) benchmark::DoNotOptimize(countRe2(re));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

void BM_StdRegex(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameCounts((int)state.range(0))) state.SkipWithError("results differ");
  std::regex re = stdFor(p);
  for (auto _ : state) benchmark::DoNotOptimize(countStd(re));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

// (a*)*b against 100,000 'a's: no match, found in linear time by ours and
// RE2 (std::regex backtracks for ever, so it is left out).
const std::string& allAs() {
  static const std::string s(100000, 'a');
  return s;
}

void BM_PathologicalOurs(benchmark::State& state) {
  plat::Regex re("(a*)*b");
  RE2 re2("(a*)*b");
  if (re.search(allAs().c_str(), nullptr, nullptr, nullptr, 1) || RE2::PartialMatch(allAs(), re2))
    state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(re.search(allAs().c_str(), nullptr, nullptr, nullptr, 1));
}

void BM_PathologicalRe2(benchmark::State& state) {
  plat::Regex re("(a*)*b");
  RE2 re2("(a*)*b");
  if (re.search(allAs().c_str(), nullptr, nullptr, nullptr, 1) || RE2::PartialMatch(allAs(), re2))
    state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(allAs(), re2));
}

[[maybe_unused]] const bool registered = [] {
  for (int i = 0; i < 4; i++) {
    std::string n = std::string("Regex/") + patterns[i].name;
    benchmark::RegisterBenchmark((n + "/re2/ours").c_str(), BM_Ours)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/re2/peer").c_str(), BM_Re2)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/std/ours").c_str(), BM_Ours)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/std/peer").c_str(), BM_StdRegex)->Arg(i)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("RegexPathological/ours", BM_PathologicalOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RegexPathological/peer", BM_PathologicalRe2)->Unit(benchmark::kMillisecond);
  return true;
}();

} // namespace
