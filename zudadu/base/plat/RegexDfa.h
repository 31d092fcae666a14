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
//
// Characters fall into classes that every instruction treats alike: the
// ASCII ones by a byte table, the others by ranges. A state's row holds one
// transition per class (the column after the ASCII classes stands for any
// non-ASCII byte, which is decoded first); in forward rows, when the ASCII
// classes are few, one transition per pair of them (two bytes in one step,
// filled in from the single steps when the state between needs no closer
// look); whether the state is marked (a match ends, or for the reverse
// automaton may start, there); and the state's number. A transition is the
// address of the target's row, negated when the search must look closer at
// the target (dead, or a state from which the search skips ahead), or zero
// when not yet computed. Rows never move while the automaton lives, so the
// inner loop follows one load per step.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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
  // *matchEnd is its end; *matchStart its start, or null when that could
  // not be had cheaply (then *restart is a position at or before its start
  // from which the breadth-first matcher finds the same match); *scanEnd
  // where every thread had ended (or end): no thread of the breadth-first
  // matcher that matters for this match goes past it. existenceOnly stops
  // at the first sign of a match (only the outcome is meaningful).
  // Unknown: the caller must use the breadth-first matcher.
  Outcome search(const char* start, const char* end, const char* from, bool existenceOnly,
                 const char** matchStart, const char** matchEnd, const char** restart, const char** scanEnd);

  // Bytes a cache may hold before it is flushed.
  static constexpr size_t MaxCacheBytes = 1 << 21;

private:
  // The program positions with an edge to each position.
  struct Edges {
    std::vector<uint32_t> begin;  // per position + 1: its edges in from
    std::vector<int32_t> from;
    void build(size_t positions, const std::vector<std::pair<int32_t, int32_t>>& edges);  // (to, from)
    struct Span {
      const int32_t* b;
      const int32_t* e;
      const int32_t* begin() const { return b; }
      const int32_t* end() const { return e; }
    };
    Span of(int32_t to) const { return Span{from.data() + begin[(size_t)to], from.data() + begin[(size_t)to + 1]}; }
  };

  struct Cache {
    // Where a row's parts lie.
    size_t pairClasses = 0, pairColumn = 0, markColumn = 0, numberColumn = 0, rowLength = 0;
    std::vector<intptr_t*> rows;  // per state (see above)
    std::vector<uint8_t> flags;   // per state
    std::vector<uint32_t> begin;  // per state + 1: its positions in pcs
    std::vector<int32_t> pcs;
    std::unordered_map<std::string, int32_t> index;
    size_t bytes = 0;
    int32_t startState[4] = {-1, -1, -1, -1};
    // The rows' storage, kept (and reused) when the cache is cleared.
    std::vector<std::unique_ptr<intptr_t[]>> blocks;
    std::vector<size_t> blockRows;
    size_t block = 0, used = 0;  // where the next row goes
    void layout(size_t classes, size_t pairs);
    void clear();
  };

  // Builds the tables (on the first search).
  void prepare();
  int32_t classOf(int32_t c) const;
  int ctxOf(int32_t c) const;
  // The transition word for state t of a cache whose states needing a
  // closer look have the given flags.
  static intptr_t encode(const Cache& cache, int32_t t, uint8_t attention);
  static const intptr_t* target(intptr_t v) { return (const intptr_t*)(v < 0 ? -v : v); }
  // A cleared row for a new state.
  intptr_t* newRow(Cache& cache);
  int32_t intern(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs);
  int32_t internOrFlush(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs);
  int32_t startState(int ctx);
  int32_t reverseStartState(int ctx);
  int32_t forwardStep(int32_t s, int32_t k);
  bool forwardClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& out);
  int32_t reverseStep(int32_t s, int32_t k);
  bool reverseClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& closed);
  // Starts a new marking generation (clearing the marks when it wraps).
  void nextGeneration();
  // The next position at or after p where a match can begin, or null.
  const char* skipAhead(const char* p, const char* end) const;
  const char* findStart(const char* start, const char* end, const char* lower, const char* matchEnd);

  const Regex& re_;
  const int32_t* prog_;
  int32_t len_;
  bool prepared_ = false;
  bool usable_ = false;
  bool ignoreCase_ = false;
  bool multiLine_ = false;
  int32_t asciiClasses_ = 0;
  int32_t classCount_ = 0;             // ASCII classes, the non-ASCII byte column, the others
  uint8_t byteClass_[256] = {};        // the class of each byte (non-ASCII: the decoding column)
  uint8_t fwdAttention_ = 0;           // forward flags that leave the inner loop
  std::vector<int32_t> breaks_;        // non-ASCII class starts (0x80 first)
  std::vector<int32_t> rep_;           // a character of each class
  std::vector<uint8_t> classCtx_;      // ctxOf each class
  Edges epsPred_;   // reverse empty steps
  Edges charPred_;  // consuming instructions before a position
  std::vector<int32_t> marks_, marks2_;
  int32_t gen_ = 0;
  std::vector<int32_t> stack_, tmpA_, tmpB_, tmpC_;
  int flushes_ = 0;
  bool thrashing_ = false;
  Cache fwd_, rev_;
  std::mutex mutex_;
};

} // namespace plat
