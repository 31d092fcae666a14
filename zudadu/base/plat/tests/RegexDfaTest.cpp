// The automaton must give exactly what the breadth-first matcher alone
// gives: every operation is run both ways and the results compared.

#include "zudadu/base/plat/PlatTextTestSeam.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/RegexDfa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Restores the automaton whatever happens.
struct DfaSwitch {
  explicit DfaSwitch(bool on) { setRegexDfaEnabled(on); }
  ~DfaSwitch() { setRegexDfaEnabled(true); }
};

std::string offset(const char* base, const char* p) { return p ? std::to_string(p - base) : "-"; }

// Everything observable from one compiled pattern over one subject.
std::string observe(const Regex& re, const std::string& subject) {
  const char* s = subject.c_str();
  const char* end = s + subject.size();
  std::string r;
  // Searches from every byte (a NUL-terminated tail and an explicit end).
  for (size_t i = 0; i <= subject.size(); i++) {
    const char* from = s + i;
    const char* mEnd = end;
    const char* gs[6];
    const char* ge[6];
    const char* m = re.search(from, &mEnd, gs, ge, 6);
    r += "@" + std::to_string(i) + ":" + offset(s, m) + "," + offset(s, mEnd);
    for (int g = 0; g < re.numGroups() && g < 6; g++) r += "(" + offset(s, gs[g]) + "," + offset(s, ge[g]) + ")";
    const char* mEnd0 = nullptr;
    const char* m0 = re.search(from, &mEnd0, nullptr, nullptr, 0);
    r += "/" + offset(s, m0) + "," + offset(s, mEnd0);
    r += re.test(from) ? "T" : "F";
  }
  r += re.matchesWhole(s) ? " whole" : " part";
  DString out;
  re.replaceAll(s, "<$&|$1|$2>", out, true);
  r += " replace:" + std::string(out.c_str());
  DString firstOnly;
  re.replaceFirst(s, "[$&]", firstOnly, false);
  r += " first:" + std::string(firstOnly.c_str());
  std::vector<String> pieces;
  re.split(s, pieces);
  r += " split:";
  for (const String& p : pieces) r += std::string("[") + (p.isNull() ? "null" : p.get()) + "]";
  String g = re.extractGroup(s);
  r += " group:" + std::string(g.isNull() ? "null" : g.get());
  return r;
}

// Compares both ways over each subject with one compiled pattern (so the
// automaton is also reused across subjects); false when the pattern does
// not compile.
bool compareBothWays(const std::string& pattern, uint32_t flags,
                     const std::vector<std::string>& subjects) {
  std::unique_ptr<Regex> re;
  try {
    re.reset(new Regex(pattern.c_str(), flags));
  } catch (const Exception&) {
    return false;
  }
  std::vector<std::string> slow;
  {
    DfaSwitch off(false);
    for (const std::string& subject : subjects) slow.push_back(observe(*re, subject));
  }
  for (size_t i = 0; i < subjects.size(); i++)
    EXPECT_EQ(observe(*re, subjects[i]), slow[i])
      << "pattern /" << pattern << "/ flags " << flags << " subject \"" << subjects[i] << "\"";
  return true;
}

bool compareBothWays(const std::string& pattern, uint32_t flags, const std::string& subject) {
  return compareBothWays(pattern, flags, std::vector<std::string>{subject});
}

} // namespace

TEST(RegexDfa, SameResultsAsTheThreadMatcher) {
  const char* patterns[] = {
    "a", "ab|a", "a|ab", "a*", "a*?", "a+?b", "(a|ab)(c|bcd)(d*)", "(a*)*b", "(a*)+", "(a|b)*?b",
    "^", "$", "^$", "^a", "a$", "^\\s*#", "x*$", "\\b", "\\B", "\\bab\\b", "\\Ba\\B", "\\w+@\\w+\\.com",
    "key\\d+ = value-\\d+", ";\\s*(\\w+(?:[-_]\\w+)?)\\)", "^#\\s*WaylandEnable\\s*=\\s*false", ".", ".*", ".+?",
    "[^a]", "[é-ü]+", "é|e", "caf.", "\\u2028", "[\\s]+", "\\S+", "\\W", "[^\\w\\s]", "(?:)", "()", "(a)|(b)",
    "((a)|b)+", "(a?)(a?)(a?)aaa", "[a-c]+?c", "\\n^", "$\\n", "(^|b)a", "a(?:$|b)", "[\\x00-\\x7f]+", "\\x00",
    "[\\u00e9\\u2028x]", "\\w\\b\\W", "ñ*", "[^é]+",
  };
  const std::vector<std::string> subjects = {
    "", "a", "b", "ab", "abc", "aab", "abcd", "aaa", "abab", "ba", "\n", "a\nb\n", "\na\n\nb", "\r\na\r\n",
    "  # x\n# y", "user1@example.com, u@x.com", "key12 = value-34\nkey = value-1", "(X11; en-US) (X; de)",
    "#  WaylandEnable = false\n#WaylandEnable=false", "café naïve", "é", "éé ü", "a\xE2\x80\xA8" "b",
    "\xE2\x80\xA8" "a", "x\xFFy", "\x80\x80" "a", "a\xC3", "\xC3(a)", "ab_c d-e", "ñññ", "a b  c",
  };
  const uint32_t flagSets[] = {0, Regex::MultiLine | Regex::IgnoreCase};
  int compiled = 0;
  for (const char* p : patterns)
    for (uint32_t f : flagSets)
      if (compareBothWays(p, f, subjects)) compiled += (int)subjects.size();
  EXPECT_GT(compiled, 600);
}

TEST(RegexDfa, RandomPatternsAndSubjects) {
  std::mt19937 rng(20240607);
  const char* atoms[] = {"a", "b", ".", "\\w", "\\s", "\\d", "[ab]", "[^a]", "é", "^", "$", "\\b", "\\B",
                         "(a|b)", "(?:a|)", "(a*)", "x", "\\n", "[é\\s]", "\\W"};
  const char* quantifiers[] = {"", "", "", "*", "+", "?", "*?", "+?", "??"};
  const char* pieces[] = {"a", "b", "x", " ", "\n", "é", "\xE2\x80\xA8", "_", "1", "\xFF", "\x80", "ab", "ba"};
  auto pick = [&](size_t n) { return (size_t)(rng() % n); };
  int compiled = 0;
  for (int i = 0; i < 1000; i++) {
    std::string pattern;
    size_t terms = 1 + pick(4);
    for (size_t t = 0; t < terms; t++) {
      pattern += atoms[pick(sizeof atoms / sizeof *atoms)];
      pattern += quantifiers[pick(sizeof quantifiers / sizeof *quantifiers)];
      if (pick(6) == 0) pattern += "|";
    }
    if (pick(3) == 0) pattern = "(" + pattern + ")" + quantifiers[pick(sizeof quantifiers / sizeof *quantifiers)];
    std::string subject;
    size_t len = pick(12);
    for (size_t k = 0; k < len; k++) subject += pieces[pick(sizeof pieces / sizeof *pieces)];
    uint32_t flags = (uint32_t)pick(8);
    compiled += compareBothWays(pattern, flags, subject);
  }
  EXPECT_GT(compiled, 700);
}

// Longer subjects: the automaton steps over two bytes at once, skips
// ahead, and runs back over stretches of bad and multi-byte UTF-8 to find
// where a match starts (decoding them backwards as the forward reading
// did).
TEST(RegexDfa, LongerSubjectsWithBadUtf8) {
  std::mt19937 rng(4711);
  const char* atoms[] = {"a", "b", ".", "\\w", "\\s", "[^a]", "é", "\\b", "$", "(a|b)", "(a*)", "\\W", "[^\\w\\s]",
                         "x", "(?:ab|b)", "[é\\u2000]"};
  const char* quantifiers[] = {"", "", "*", "+", "?", "*?", "+?"};
  const char* pieces[] = {"a", "b", "ab", "x", " ", "\n", "é", "\xE2\x80\x80", "\xE2\x80\x80\x80", "\xE2\x80",
                          "\xF0\x9F\x98\x80", "\xF0\x80\x80\x80\x80", "\xC3\xA9\xA9", "\xFF", "\x80", "aaaa", "b b"};
  auto pick = [&](size_t n) { return (size_t)(rng() % n); };
  int compiled = 0;
  for (int i = 0; i < 300; i++) {
    std::string pattern;
    size_t terms = 1 + pick(4);
    for (size_t t = 0; t < terms; t++) {
      pattern += atoms[pick(sizeof atoms / sizeof *atoms)];
      pattern += quantifiers[pick(sizeof quantifiers / sizeof *quantifiers)];
      if (pick(8) == 0) pattern += "|";
    }
    std::vector<std::string> subjects(2);
    for (std::string& subject : subjects) {
      size_t len = 20 + pick(40);
      for (size_t k = 0; k < len; k++) subject += pieces[pick(sizeof pieces / sizeof *pieces)];
    }
    compiled += compareBothWays(pattern, (uint32_t)pick(8), subjects);
  }
  EXPECT_GT(compiled, 250);
}

// Many distinct states on a long subject: the cache fills and is flushed
// (or the search falls back), with the same answers.
TEST(RegexDfa, BoundedCacheKeepsResults) {
  std::string subject;
  std::mt19937 rng(7);
  for (int i = 0; i < 50000; i++) subject += (char)('a' + rng() % 3);
  subject += "zz";
  Regex re("[abc]*a[abc][abc][abc][abc][abc][abc][abc][abc][abc][abc][abc][abc][abc]z");
  const char* end = subject.data() + subject.size();
  const char* fastEnd = end;
  const char* fast = re.search(subject.c_str(), &fastEnd, nullptr, nullptr, 0);
  DfaSwitch off(false);
  const char* slowEnd = end;
  const char* slow = re.search(subject.c_str(), &slowEnd, nullptr, nullptr, 0);
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(fastEnd, slowEnd);
}

TEST(RegexDfa, SearchesOverLongTextStayFast) {
  std::string text;
  for (int i = 0; i < 20000; i++) text += "Mozilla/5.0 (X11; Linux x86_64; en-US) user" + std::to_string(i) + "@example.com\n";
  Regex re("\\w+@\\w+\\.com", Regex::MultiLine);
  auto t0 = std::chrono::steady_clock::now();
  int matches = 0;
  const char* pos = text.c_str();
  const char* end = pos + text.size();
  for (;;) {
    const char* mEnd = end;
    const char* m = re.search(pos, &mEnd, nullptr, nullptr, 0);
    if (!m) break;
    ++matches;
    pos = mEnd;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(matches, 20000);
  // About a second under the sanitizers on a loaded machine; a search that
  // went over the rest of the text for every match would take minutes.
  EXPECT_LT(secs, 30.0);
}

// Groups of matches short and long (a long one is past what the
// depth-first matcher takes on), with the automaton and without.
TEST(RegexDfa, GroupsOfShortAndLongMatches) {
  std::string text;
  for (int i = 0; i < 30000; i++) text += i % 7 ? "ab " : "a\xC3\xA9 ";
  const std::string subjects[] = {"zz" + text.substr(0, 40) + "x!", "zz" + text + "x!", text};
  const char* patterns[] = {"((?:a|b|\\s|\\W)+)(x)", "(a*)*(b)?", "((\\w)\\W?)+x", "(?:(a)|(b)|\\s|\\W)*x"};
  for (const char* pattern : patterns) {
    Regex re(pattern);
    for (const std::string& subject : subjects) {
      auto groups = [&] {
        const char* gs[2];
        const char* ge[2];
        const char* end = nullptr;
        const char* m = re.search(subject.c_str(), &end, gs, ge, 2);
        std::string r = offset(subject.c_str(), m) + "," + offset(subject.c_str(), end);
        for (int g = 0; g < 2 && m; g++) r += " " + offset(subject.c_str(), gs[g]) + "," + offset(subject.c_str(), ge[g]);
        return r;
      };
      std::string fast = groups();
      DfaSwitch off(false);
      EXPECT_EQ(fast, groups()) << pattern << " over " << subject.size() << " bytes";
    }
  }
}

// Without the automaton (as when its cache thrashes, or for very large
// programs) the thread matcher alone still takes time linear in the
// subject on patterns that make a backtracking matcher take exponential
// time: a hang here would be exponential or quadratic behaviour.
TEST(RegexDfa, ThreadMatcherAloneStaysLinear) {
  const std::string as(100000, 'a');
  const std::string asThenB = as + "b";
  DfaSwitch off(false);
  auto t0 = std::chrono::steady_clock::now();
  for (const char* p : {"(a*)*b", "(a|a)*b", "(a|aa)*c", "(a+)+$x"})
    EXPECT_EQ(Regex(p).search(as.c_str(), nullptr, nullptr, nullptr, 1), nullptr) << p;
  const char* gs = nullptr;
  const char* ge = nullptr;
  const char* end = nullptr;
  EXPECT_EQ(Regex("(a*)*b").search(asThenB.c_str(), &end, &gs, &ge, 1), asThenB.c_str());
  EXPECT_EQ(end - asThenB.c_str(), 100001);
  EXPECT_EQ(gs, asThenB.c_str());
  EXPECT_EQ(ge - asThenB.c_str(), 100000);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 60.0);
}

// One regex searched from several threads at once: the automaton is shared
// (one thread at a time; the others use the thread matcher) with the same
// answers everywhere.
TEST(RegexDfa, SharedBetweenThreads) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "key" + std::to_string(i) + " = value-" + std::to_string(i) + "\n";
  Regex re("key\\d+ = (value)-\\d+");
  auto count = [&] {
    int n = 0;
    const char* pos = text.c_str();
    const char* end = pos + text.size();
    for (;;) {
      const char* mEnd = end;
      const char* gs[1];
      const char* ge[1];
      const char* m = re.search(pos, &mEnd, gs, ge, 1);
      if (!m || !gs[0] || ge[0] - gs[0] != 5) break;
      ++n;
      pos = mEnd;
    }
    return n;
  };
  int results[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) threads.emplace_back([&, t] { results[t] = count(); });
  for (std::thread& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 2000);
}
