// Regex search over a few MB of text: ours against RE2 and against
// std::regex, each finding every match in the text; all three must find
// the same matches (count and positions, checked before timing). Then
// patterns that make a backtracking matcher take exponential time, on
// subjects of three sizes a factor 4 apart: the time must grow linearly.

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

// The matches found: how many, and the sum of their start and end offsets.
struct Matches {
  int64_t count = 0;
  int64_t offsets = 0;
  void add(size_t start, size_t end) {
    ++count;
    offsets += (int64_t)(start + end);
  }
  bool operator==(const Matches& o) const { return count == o.count && offsets == o.offsets; }
};

Matches countOurs(const plat::Regex& re) {
  const std::string& t = text();
  Matches found;
  const char* pos = t.data();
  const char* end = t.data() + t.size();
  for (;;) {
    const char* mEnd = end;
    const char* m = re.search(pos, &mEnd, nullptr, nullptr, 0);
    if (!m) break;
    found.add((size_t)(m - t.data()), (size_t)(mEnd - t.data()));
    pos = mEnd > m ? mEnd : m + 1;
  }
  return found;
}

Matches countRe2(const RE2& re) {
  const std::string& t = text();
  Matches found;
  re2::StringPiece in(t);
  re2::StringPiece m;
  while (re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) {
    found.add((size_t)(m.data() - t.data()), (size_t)(m.data() + m.size() - t.data()));
    size_t next = (size_t)(m.data() + m.size() - in.data());
    in.remove_prefix(next > 0 ? next : 1);
  }
  return found;
}

Matches countStd(const std::regex& re) {
  const std::string& t = text();
  Matches found;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it)
    found.add((size_t)it->position(), (size_t)(it->position() + it->length()));
  return found;
}

plat::Regex oursFor(const Pattern& p) { return plat::Regex(p.re, plat::Regex::MultiLine); }
RE2 re2For(const Pattern& p) { return RE2(std::string("(?m)") + p.re); }  // multi-line anchors, as ours
std::regex stdFor(const Pattern& p) { return std::regex(p.re, std::regex::ECMAScript | std::regex::multiline); }

// Every matcher finds the same matches (checked once).
bool sameMatches(int i) {
  static int checked[4] = {};  // 0: not yet, 1: same, -1: different
  if (checked[i] == 0) {
    const Pattern& p = patterns[i];
    Matches ours = countOurs(oursFor(p));
    RE2 re2 = re2For(p);
    checked[i] = (ours.count > 0 && ours == countRe2(re2) && ours == countStd(stdFor(p))) ? 1 : -1;
  }
  return checked[i] > 0;
}

void BM_Ours(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameMatches((int)state.range(0))) state.SkipWithError("results differ");
  plat::Regex re = oursFor(p);
  for (auto _ : state) benchmark::DoNotOptimize(countOurs(re).count);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

void BM_Re2(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameMatches((int)state.range(0))) state.SkipWithError("results differ");
  RE2 re = re2For(p);
  for (auto _ : state) benchmark::DoNotOptimize(countRe2(re).count);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

void BM_StdRegex(benchmark::State& state) {
  const Pattern& p = patterns[state.range(0)];
  if (!sameMatches((int)state.range(0))) state.SkipWithError("results differ");
  std::regex re = stdFor(p);
  for (auto _ : state) benchmark::DoNotOptimize(countStd(re).count);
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

// Growth: patterns a backtracking matcher takes exponential time over, on
// n 'a's (no match; or, asking for group 1, with one more character that
// makes the whole subject the match). The groups come from a depth-first
// matcher over spans up to about 40,000 bytes for this pattern, from the
// breadth-first one beyond: each is measured at three sizes of its own.
struct Growth {
  const char* name;
  const char* re;
  char last;      // appended to the subject, 0 for none
  bool groups;    // ask for group 1
  int64_t sizes[3];
};
const Growth growths[] = {
  {"nested-star", "(a*)*b", 0, false, {25000, 100000, 400000}},
  {"same-alternatives", "(a|a)*b", 0, false, {25000, 100000, 400000}},
  {"overlapping-alternatives", "(a|aa)*c", 0, false, {25000, 100000, 400000}},
  {"nested-star-groups-short", "(a*)*b", 'b', true, {2500, 10000, 40000}},
  {"nested-star-groups-long", "(a*)*b", 'b', true, {100000, 400000, 1600000}},
};

std::string growthSubject(const Growth& g, int64_t n) {
  std::string s((size_t)n, 'a');
  if (g.last) s += g.last;
  return s;
}

// What ours finds: the match and group 1 as offsets (-1: none).
std::vector<int64_t> growthOurs(const plat::Regex& re, const Growth& g, const std::string& s) {
  const char* end = s.data() + s.size();
  const char* gs = nullptr;
  const char* ge = nullptr;
  const char* m = re.search(s.data(), &end, &gs, &ge, g.groups ? 1 : 0);
  auto off = [&](const char* p) { return p ? (int64_t)(p - s.data()) : -1; };
  if (!m) return {-1};
  if (!g.groups) return {off(m), off(end)};
  return {off(m), off(end), off(gs), off(ge)};
}

std::vector<int64_t> growthRe2(const RE2& re, const Growth& g, const std::string& s) {
  re2::StringPiece m[2];
  if (!re.Match(s, 0, s.size(), RE2::UNANCHORED, m, g.groups ? 2 : 1)) return {-1};
  auto off = [&](const re2::StringPiece& p) { return p.data() ? (int64_t)(p.data() - s.data()) : -1; };
  auto offEnd = [&](const re2::StringPiece& p) { return p.data() ? (int64_t)(p.data() + p.size() - s.data()) : -1; };
  if (!g.groups) return {off(m[0]), offEnd(m[0])};
  return {off(m[0]), offEnd(m[0]), off(m[1]), offEnd(m[1])};
}

bool sameGrowthResults(const Growth& g, const std::string& s) {
  return growthOurs(plat::Regex(g.re), g, s) == growthRe2(RE2(g.re), g, s);
}

void BM_GrowthOurs(benchmark::State& state, int i) {
  const Growth& g = growths[i];
  std::string s = growthSubject(g, state.range(0));
  if (!sameGrowthResults(g, s)) state.SkipWithError("results differ");
  plat::Regex re(g.re);
  for (auto _ : state) benchmark::DoNotOptimize(growthOurs(re, g, s).data());
}

void BM_GrowthRe2(benchmark::State& state, int i) {
  const Growth& g = growths[i];
  std::string s = growthSubject(g, state.range(0));
  if (!sameGrowthResults(g, s)) state.SkipWithError("results differ");
  RE2 re(g.re);
  for (auto _ : state) benchmark::DoNotOptimize(growthRe2(re, g, s).data());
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
  for (int i = 0; i < (int)(sizeof growths / sizeof *growths); i++) {
    std::string n = std::string("RegexGrowth/") + growths[i].name;
    for (int side = 0; side < 2; side++) {
      auto* b = benchmark::RegisterBenchmark((n + (side ? "/peer" : "/ours")).c_str(),
                                             side ? BM_GrowthRe2 : BM_GrowthOurs, i);
      for (int64_t size : growths[i].sizes) b->Arg(size);
      b->ArgName("n")->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

} // namespace
