#pragma once
// A lazily built deterministic automaton over a compiled regex program, used
// to find whether and where the leftmost match lies before the breadth-first
// matcher (RegexMatcher.cpp) fills in group captures over the matched span.
//
// Forward states are the breadth-first matcher's ordered thread lists
// (program positions, without captures) plus what the previous character
// was (for ^ $ \b \B); they step exactly as that matcher does, so the match
// end and the existence of a match are the same. The match start comes from
// a reverse automaton run back from the end. Both caches are bounded: when
// full they are flushed, and a search that keeps flushing gives up so the
// caller falls back to the breadth-first matcher.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

class Regex;

// Whether regexes use the automaton (PlatTextTestSeam.h turns it off).
bool regexDfaEnabled();

class RegexDfa {
public:
  explicit RegexDfa(const Regex& re);
  RegexDfa(const RegexDfa&) = delete;
  RegexDfa& operator=(const RegexDfa&) = delete;

  enum Outcome { NoMatch, Found, Unknown };
  // The leftmost match in [from, end) of the subject [start, end). Found:
  // *matchEnd is its end; *restart a position at or before its start from
  // which the breadth-first matcher finds the same match; when wantStart,
  // *matchStart is its start (null when it could not be had cheaply).
  // existenceOnly stops at the first sign of a match (only the outcome is
  // meaningful). Unknown: the caller must use the breadth-first matcher.
  Outcome search(const char* start, const char* end, const char* from, bool existenceOnly, bool wantStart,
                 const char** matchStart, const char** matchEnd, const char** restart);

  // Bytes a cache may hold before it is flushed.
  static constexpr size_t MaxCacheBytes = 1 << 21;

private:
  struct Cache {
    std::vector<int32_t> trans;   // states x classes, -1: not yet computed
    std::vector<uint8_t> flags;   // per state
    std::vector<uint32_t> begin;  // per state + 1: its positions in pcs
    std::vector<int32_t> pcs;
    std::unordered_map<std::string, int32_t> index;
    size_t bytes = 0;
    int32_t startState[4] = {-1, -1, -1, -1};
    void clear();
  };

  int32_t classOf(int32_t c) const;
  int ctxOf(int32_t c) const;
  int32_t intern(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs);
  int32_t internOrFlush(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs);
  int32_t startState(int ctx);
  int32_t forwardStep(int32_t s, int32_t k);
  bool forwardClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& out);
  int32_t reverseStep(int32_t s, int32_t k);
  bool reverseClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& closed);
  // Starts a new marking generation (clearing the marks when it wraps).
  void nextGeneration();
  const char* findStart(const char* start, const char* end, const char* lower, const char* matchEnd);

  const Regex& re_;
  const int32_t* prog_;
  int32_t len_;
  bool usable_ = false;
  bool ignoreCase_ = false;
  bool multiLine_ = false;
  int32_t stride_ = 0;                 // character classes
  std::vector<int32_t> breaks_;        // non-ASCII class starts
  std::vector<int32_t> rep_;           // a character of each class
  std::vector<uint8_t> classCtx_;      // ctxOf each class
  std::vector<std::vector<int32_t>> epsPred_;   // reverse empty steps
  std::vector<std::vector<int32_t>> charPred_;  // consuming instructions before a position
  std::vector<int32_t> marks_, marks2_;
  int32_t gen_ = 0;
  std::vector<int32_t> stack_, tmpA_, tmpB_, tmpC_;
  int flushes_ = 0;
  bool thrashing_ = false;
  Cache fwd_, rev_;
  std::mutex mutex_;
};

} // namespace plat
