// The lazily built automaton of RegexDfa.h.

#include "zudadu/base/plat/RegexDfa.h"

#include "zudadu/base/plat/PlatTextTestSeam.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/RegexInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat {

using namespace regex_detail;

namespace {

// Every search reads this first and answers Unknown when it is off. It is atomic so that one
// thread may switch it while others are matching.
std::atomic<bool> dfaEnabled{true};

// Context of a position's neighbouring character.
enum Ctx : int { CtxEdge = 0, CtxLineTerm = 1, CtxWord = 2, CtxOther = 3 };
// The low two bits hold the Ctx of the character last stepped over, which lies before the position
// in forward states and after it in reverse ones. The other bits are added on top: a marked state
// after a word character has flags 2 | 4 = 6. Flags are part of a state's identity, so equal
// queues with different flags are different states.
enum StateFlag : uint8_t {
  CtxMask = 3,
  Marked = 4,  // forward: a match ended before the last character; reverse: a match can start after it
  Fresh = 8,   // forward: only the start-position loop is queued
  Dead = 16,   // nothing queued
};

constexpr int32_t MaxProgramWords = 1 << 16;
// More classes than this and the automaton is not used.
constexpr size_t MaxNonAsciiClasses = 512;
// A search that flushes this often is thrashing.
constexpr int MaxFlushesPerSearch = 3;
// Forward rows step over two ASCII bytes at once when the ASCII classes
// (with the non-ASCII column) are at most this many.
constexpr size_t MaxPairClasses = 16;
// Skipping ahead to bytes that can begin a match pays when those bytes are
// few (and so, likely, rare).
constexpr int MaxSkipBytes = 16;

// True when p does not point at a UTF-8 continuation byte (10xxxxxx). Both ends count as
// boundaries, and testing p >= end first keeps *p from being read there.
bool atBoundary(const char* start, const char* end, const char* p) {
  return p == start || p >= end || ((unsigned char)*p & 0xC0) != 0x80;
}

} // namespace

void setRegexDfaEnabled(bool enabled) { dfaEnabled = enabled; }
bool regexDfaEnabled() { return dfaEnabled; }

// Groups (to, from) pairs by `to` with a counting sort: the sources of position i end up in
// from[begin[i]] up to from[begin[i + 1]]. With 3 positions and the edges (2,0) and (2,1), begin
// becomes 0, 0, 0, 2 and from becomes 0, 1.
void RegexDfa::Edges::build(size_t positions, const std::vector<std::pair<int32_t, int32_t>>& edges) {
  begin.assign(positions + 1, 0);
  for (const auto& e : edges) begin[(size_t)e.first + 1]++;
  for (size_t i = 0; i < positions; i++) begin[i + 1] += begin[i];
  from.resize(edges.size());
  std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
  for (const auto& e : edges) from[next[(size_t)e.first]++] = e.second;
}

// A row holds one column per class, then the pair columns, then the mark and the state's number.
// With 9 classes of which 5 are pair classes, pairs start at column 9, the mark is column 34, the
// number column 35 and a row is 36 words long.
void RegexDfa::Cache::layout(size_t classes, size_t pairs) {
  pairClasses = pairs;
  pairColumn = classes;
  markColumn = pairColumn + pairs * pairs;
  numberColumn = markColumn + 1;
  rowLength = numberColumn + 1;
}

// Forgets every state but keeps the allocated blocks, which newRow hands out again from the first
// one. Any state number or row pointer obtained earlier is meaningless afterwards. The single 0
// left in begin keeps the rule that state s owns pcs[begin[s]] up to pcs[begin[s + 1]].
void RegexDfa::Cache::clear() {
  rows.clear();
  block = used = 0;
  flags.clear();
  begin.assign(1, 0);
  pcs.clear();
  index.clear();
  bytes = 0;
  for (int32_t& s : startState) s = -1;
}

// Keeps a pointer into the expression's own program rather than a copy, so the Regex must outlive
// this object and its program must not change once this is built. The tables wait for the first
// search.
RegexDfa::RegexDfa(const Regex& re)
  : re_(re), prog_(re.program_.data()), len_((int32_t)re.program_.size()) {}

// Builds the character classes and the backward edges, once, on the first search that gets the
// lock. prepared_ is set before anything else and usable_ only at the very end, so an early return
// leaves the automaton unused for good instead of being retried each time.
void RegexDfa::prepare() {
  prepared_ = true;
  const Regex& re = re_;
  ignoreCase_ = re.flags_ & Regex::IgnoreCase;
  multiLine_ = re.flags_ & Regex::MultiLine;
  // Very large programs keep to the thread matcher: the tables below cost
  // several times the program's size.
  if (len_ > MaxProgramWords) return;
  // Non-ASCII characters fall into classes that every instruction treats
  // alike: the ranges between these breaks.
  std::vector<int32_t> b{0x80, 0x2028, 0x202A, 0x110000};
  // These are stored backwards, target first, because the reverse automaton asks which
  // instructions lead to a position. Only body instructions contribute, so a backward walk cannot
  // wander into the start-position loop. Position len_, the end of the program, is a valid target.
  std::vector<std::pair<int32_t, int32_t>> epsEdges, charEdges;  // (to, from)
  for (int32_t pc = 0; pc < len_; pc += instructionLength(prog_, pc)) {
    int32_t op = prog_[pc];
    bool body = pc >= PrefixWords;
    auto edge = [&](int32_t to) {
      if (body && to >= 0 && to <= len_) epsEdges.emplace_back(to, pc);
    };
    if (op <= 0) {
      edge(-op);
    } else if (isConsuming(op)) {
      int32_t to = pc + consumingLength(prog_, pc);
      if (body && to <= len_) charEdges.emplace_back(to, pc);
      if (op == 3 || op == 4) {
        int32_t v = prog_[pc + 1];
        // A literal gets a class to itself: 0xE9 adds the breaks 0xE9 and 0xEA. ASCII literals
        // need no break here, as they are separated by the ASCII partition below.
        if (v >= 0x80) {
          b.push_back(v);
          b.push_back(v + 1);
        }
      } else if (op == 5 || op == 6) {
        for (int32_t i = 0; i < prog_[pc + 1]; i++) {
          int32_t lo = prog_[pc + 2 + 2 * i], hi = prog_[pc + 3 + 2 * i];
          if (hi < 0x80 || hi < lo) continue;
          // Only the non-ASCII part of a range counts: 0x70 to 0xFF adds the breaks 0x80 and
          // 0x100.
          b.push_back(lo < 0x80 ? 0x80 : lo);
          if (hi < 0x110000) b.push_back(hi + 1);
        }
      }
    } else if (op >= 11 && op <= 14) {
      edge(pc + 1);
    } else if (op == 21 || op == 22) {
      edge(prog_[pc + 1]);
      edge(pc + 2);
    } else if (op == 23) {
      edge(pc + 2);
    } else {
      edge(pc + 3);
    }
  }
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
  if (b.size() > MaxNonAsciiClasses) return;
  epsPred_.build((size_t)len_ + 1, epsEdges);
  charPred_.build((size_t)len_ + 1, charEdges);
  breaks_ = b;
  // ASCII characters fall into classes too: those every consuming
  // instruction takes or refuses alike, with the same context. Each
  // instruction's set splits the classes it cuts.
  std::vector<AsciiSet> parts(4);
  // Starting from one set per context guarantees that no class mixes, say, word characters with
  // line terminators, so a class alone decides ^, $ and \b. No character has the edge context, so
  // that set stays empty and is removed next.
  for (int32_t c = 0; c < 128; c++) parts[(size_t)ctxOf(c)].add(c);
  parts.erase(std::remove_if(parts.begin(), parts.end(), [](const AsciiSet& a) { return a.empty(); }), parts.end());
  for (int32_t pc = 0; pc < len_ && parts.size() < 128; pc += instructionLength(prog_, pc)) {
    if (!isConsuming(prog_[pc])) continue;
    AsciiSet taken = asciiTaken(prog_, pc, ignoreCase_);
    // Each class is cut into the part taken and the part refused, so an instruction taking only
    // 'a' splits the word characters into {a} and the rest. The bound n is fixed beforehand
    // because the pieces appended lie outside the taken set and need no second look.
    for (size_t i = 0, n = parts.size(); i < n; i++) {
      AsciiSet in = parts[i] & taken;
      if (in.empty()) continue;
      AsciiSet out = parts[i].minus(taken);
      if (out.empty()) continue;
      parts[i] = in;
      parts.push_back(out);
    }
  }
  int32_t cls[128];
  for (size_t i = 0; i < parts.size(); i++)
    for (int h = 0; h < 2; h++)
      for (uint64_t w = parts[i].w[h]; w; w &= w - 1) cls[64 * h + __builtin_ctzll(w)] = (int32_t)i;
  asciiClasses_ = (int32_t)parts.size();
  // All bytes from 0x80 up share the column asciiClasses_. classOf never yields that number for a
  // decoded character, so the column stays 0 in every row and the byte loops stop at such a byte,
  // leaving it to the decoding path.
  for (int32_t c = 0; c < 256; c++) byteClass_[c] = (uint8_t)(c < 128 ? cls[c] : asciiClasses_);
  classCount_ = asciiClasses_ + 1 + (int32_t)b.size();
  rep_.assign((size_t)classCount_, 0);
  classCtx_.assign((size_t)classCount_, 0);
  // Counting down leaves the lowest character of each class as its representative. Steps test only
  // this character against the program, which is valid because the whole class is accepted or
  // refused alike.
  for (int32_t c = 127; c >= 0; c--) rep_[(size_t)cls[c]] = c;
  for (size_t i = 0; i < b.size(); i++) rep_[(size_t)asciiClasses_ + 1 + i] = b[i];
  for (int32_t k = 0; k < classCount_; k++) classCtx_[(size_t)k] = (uint8_t)ctxOf(rep_[(size_t)k]);
  // The forward rows also step over two ASCII bytes at once when there
  // are few classes; the reverse automaton only runs over matches.
  size_t pairClasses = (size_t)asciiClasses_ + 1;
  fwd_.layout((size_t)classCount_, pairClasses <= MaxPairClasses ? pairClasses : 0);
  rev_.layout((size_t)classCount_, 0);
  // Transitions into states with one of these flags are stored negative, which takes the fast loop
  // in search back to the slow path. Fresh states are included only when skipping ahead pays;
  // otherwise they are run through like any other state.
  fwdAttention_ = Dead;
  if (re.canSkip_ && re.firstByteCount_ <= MaxSkipBytes) fwdAttention_ |= Fresh;
  marks_.assign((size_t)len_ + 1, 0);
  marks2_.assign((size_t)len_ + 1, 0);
  fwd_.clear();
  rev_.clear();
  usable_ = true;
}

// upper_bound counts the breaks not above c, so the result is at least asciiClasses_ + 1. With
// only the four fixed breaks, 0xE9 gives asciiClasses_ + 1 (represented by 0x80) and 0x2029 gives
// asciiClasses_ + 2 (represented by 0x2028).
int32_t RegexDfa::classOf(int32_t c) const {
  if (c < 0x80) return byteClass_[c];
  auto it = std::upper_bound(breaks_.begin(), breaks_.end(), c);
  return asciiClasses_ + (int32_t)(it - breaks_.begin());
}

int RegexDfa::ctxOf(int32_t c) const {
  if (c < 0) return CtxEdge;
  if (isLineTerm(c)) return CtxLineTerm;
  if (isWordChar(c)) return CtxWord;
  return CtxOther;
}

// A table entry is the address of the next state's row, negated when that state needs a closer
// look. Zero is left to mean a transition not yet computed, so one test for v > 0 covers both
// reasons to leave the fast loops.
intptr_t RegexDfa::encode(const Cache& cache, int32_t t, uint8_t attention) {
  intptr_t w = (intptr_t)cache.rows[(size_t)t];
  return (cache.flags[(size_t)t] & attention) ? -w : w;
}

// Rows live in separate blocks that are never moved, because transitions hold their raw addresses.
// Blocks left over from before a clear are reused, so the row must be zeroed to remove old
// transitions.
intptr_t* RegexDfa::newRow(Cache& cache) {
  if (cache.block < cache.blocks.size() && cache.used == cache.blockRows[cache.block]) {
    cache.block++;
    cache.used = 0;
  }
  if (cache.block == cache.blocks.size()) {
    // Blocks of 4, 8, ... 64 rows: small programs keep small tables.
    size_t n = cache.blocks.empty() ? 4 : std::min<size_t>(2 * cache.blockRows.back(), 64);
    cache.blocks.emplace_back(new intptr_t[n * cache.rowLength]);
    cache.blockRows.push_back(n);
    cache.used = 0;
  }
  intptr_t* row = cache.blocks[cache.block].get() + cache.used++ * cache.rowLength;
  std::fill(row, row + cache.rowLength, 0);
  return row;
}

// Finds or adds the state with these flags and queued positions, returning -1 when it would exceed
// the memory budget. The key compares positions in order: forward queues are in priority order,
// where a different order is a different state, while reverse queues are sets and are sorted by
// the caller. flags, begin, rows and index must grow together, since a state's number indexes them
// all.
int32_t RegexDfa::intern(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs) {
  std::string key(1 + pcs.size() * sizeof(int32_t), '\0');
  key[0] = (char)flags;
  if (!pcs.empty()) memcpy(&key[1], pcs.data(), pcs.size() * sizeof(int32_t));
  auto it = cache.index.find(key);
  if (it != cache.index.end()) return it->second;
  size_t cost = cache.rowLength * sizeof(intptr_t) + key.size() * 2 + pcs.size() * 4 + 96;
  if (cache.bytes + cost > MaxCacheBytes) return -1;
  int32_t s = (int32_t)cache.flags.size();
  cache.bytes += cost;
  cache.flags.push_back(flags);
  cache.pcs.insert(cache.pcs.end(), pcs.begin(), pcs.end());
  cache.begin.push_back((uint32_t)cache.pcs.size());
  intptr_t* row = newRow(cache);
  row[cache.markColumn] = (flags & Marked) ? 1 : 0;
  row[cache.numberColumn] = s;
  cache.rows.push_back(row);
  cache.index.emplace(std::move(key), s);
  return s;
}

// Makes room by dropping the whole cache, after which only the returned state is valid. The flush
// count is shared by both automata within a search; the fourth flush sets thrashing_, which search
// tests but does not reset, so later searches give up at once. A state too big even for an empty
// cache also gives -1.
int32_t RegexDfa::internOrFlush(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs) {
  int32_t s = intern(cache, flags, pcs);
  if (s >= 0) return s;
  if (++flushes_ > MaxFlushesPerSearch) {
    thrashing_ = true;
    return -1;
  }
  cache.clear();
  return intern(cache, flags, pcs);
}

// The state for a search beginning after a character of the given context, built on first use and
// remembered until the next flush. Building it may itself flush, so callers must fetch their row
// again.
int32_t RegexDfa::startState(int ctx) {
  int32_t& s = fwd_.startState[ctx];
  if (s < 0) {
    tmpA_.assign(1, re_.startIndex_);
    s = internOrFlush(fwd_, (uint8_t)(ctx | Fresh), tmpA_);
  }
  return s;
}

int32_t RegexDfa::reverseStartState(int ctx) {
  int32_t& s = rev_.startState[ctx];
  if (s < 0) {
    tmpA_.assign(1, len_);
    s = internOrFlush(rev_, (uint8_t)ctx, tmpA_);
  }
  return s;
}

void RegexDfa::nextGeneration() {
  if (++gen_ == INT32_MAX) {
    std::fill(marks_.begin(), marks_.end(), 0);
    std::fill(marks2_.begin(), marks2_.end(), 0);
    gen_ = 1;
  }
}

// The breadth-first matcher's closure (RegexMatcher::addThread) of the
// queued positions, in order, without captures: consuming instructions go
// to out. True when the end of the program is reached (lower-priority
// threads are then dropped, as the matcher does).
bool RegexDfa::forwardClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& out) {
  nextGeneration();
  out.clear();
  for (size_t i = 0; i < n; i++) {
    // The stack holds the less preferred alternatives of one queued position; all of them are
    // tried before the next queued position, which keeps out in priority order.
    stack_.assign(1, pend[i]);
    while (!stack_.empty()) {
      int32_t pc = stack_.back();
      stack_.pop_back();
      for (;;) {
        // The mark is set even if an assertion then fails: the contexts are the same for the whole
        // closure, so a second visit would fail too.
        if (marks_[(size_t)pc] == gen_) break;
        marks_[(size_t)pc] = gen_;
        if (pc >= len_) return true;
        int32_t op = prog_[pc];
        if (op <= 0) {
          pc = -op;
          continue;
        }
        if (isConsuming(op)) {
          out.push_back(pc);
          break;
        }
        bool pass = true;
        switch (op) {
        case 11: pass = prevCtx == CtxEdge || (multiLine_ && prevCtx == CtxLineTerm); break;
        case 12: pass = nextCtx == CtxEdge || (multiLine_ && nextCtx == CtxLineTerm); break;
        case 13:
        case 14: pass = ((prevCtx == CtxWord) != (nextCtx == CtxWord)) == (op == 13); break;
        case 21:
        case 22: {
          int32_t target = prog_[pc + 1];
          // The preferred branch is followed at once and the other is stacked: 21 prefers its
          // target, 22 the instruction after it.
          stack_.push_back(op == 21 ? pc + 2 : target);
          pc = op == 21 ? target : pc + 2;
          continue;
        }
        case 23: pc += 2; continue;
        default: pc += 3; continue;  // 24, 25
        }
        if (!pass) break;
        pc++;
      }
    }
  }
  return false;
}

// Computes where state s goes on class k. The closure runs only now, not when s was made, because
// $ and \b need the context of the next character. A match found here therefore ended before the
// character being consumed, which is what Marked records in the new state.
int32_t RegexDfa::forwardStep(int32_t s, int32_t k) {
  tmpB_.assign(fwd_.pcs.begin() + fwd_.begin[(size_t)s], fwd_.pcs.begin() + fwd_.begin[(size_t)s + 1]);
  int prevCtx = fwd_.flags[(size_t)s] & CtxMask;
  int32_t c = rep_[(size_t)k];
  bool matched = forwardClosure(tmpB_.data(), tmpB_.size(), prevCtx, classCtx_[(size_t)k], tmpC_);
  tmpA_.clear();
  ++gen_;
  for (int32_t pc : tmpC_) {
    if (!fits(prog_, pc, c, ignoreCase_)) continue;
    int32_t to = pc + consumingLength(prog_, pc);
    // Two threads arriving at the same instruction would behave alike from here on, so only the
    // first, with the higher priority, is kept.
    if (marks2_[(size_t)to] == gen_) continue;
    marks2_[(size_t)to] = gen_;
    tmpA_.push_back(to);
  }
  uint8_t flags = classCtx_[(size_t)k];
  if (matched) flags |= Marked;
  if (tmpA_.empty()) flags |= Dead;
  if (tmpA_.size() == 1 && tmpA_[0] == re_.startIndex_) flags |= Fresh;
  int32_t t = intern(fwd_, flags, tmpA_);
  // The transition is recorded only when no flush was needed. After a flush, s no longer names a
  // state, and writing to its row would corrupt the new cache.
  if (t >= 0) {
    fwd_.rows[(size_t)s][k] = encode(fwd_, t, fwdAttention_);
    return t;
  }
  return internOrFlush(fwd_, flags, tmpA_);
}

// Every position from which the queued ones can be reached without
// consuming, at a position between characters of the given contexts.
// True when the body's entry is among them.
bool RegexDfa::reverseClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& closed) {
  // Unlike the forward closure this has no priorities and does not stop early: it needs every
  // position that could lead here, and reaching the body's entry means a match can start at this
  // position.
  nextGeneration();
  closed.clear();
  stack_.clear();
  for (size_t i = 0; i < n; i++) {
    marks_[(size_t)pend[i]] = gen_;
    stack_.push_back(pend[i]);
  }
  bool entry = false;
  while (!stack_.empty()) {
    int32_t x = stack_.back();
    stack_.pop_back();
    closed.push_back(x);
    if (x == re_.bodyEntry_) entry = true;
    for (int32_t y : epsPred_.of(x)) {
      if (marks_[(size_t)y] == gen_) continue;
      int32_t op = prog_[y];
      bool pass = true;
      if (op == 11) pass = prevCtx == CtxEdge || (multiLine_ && prevCtx == CtxLineTerm);
      else if (op == 12) pass = nextCtx == CtxEdge || (multiLine_ && nextCtx == CtxLineTerm);
      else if (op == 13 || op == 14) pass = ((prevCtx == CtxWord) != (nextCtx == CtxWord)) == (op == 13);
      if (!pass) continue;
      marks_[(size_t)y] = gen_;
      stack_.push_back(y);
    }
  }
  return entry;
}

// The step over one character to the left. The state's own context belongs to the character on the
// right of the position and class k to the one on its left, so the closure sees both sides; then
// each instruction that consumes this character and leads into the closure is queued.
int32_t RegexDfa::reverseStep(int32_t s, int32_t k) {
  tmpB_.assign(rev_.pcs.begin() + rev_.begin[(size_t)s], rev_.pcs.begin() + rev_.begin[(size_t)s + 1]);
  int nextCtx = rev_.flags[(size_t)s] & CtxMask;
  int32_t c = rep_[(size_t)k];
  bool entry = reverseClosure(tmpB_.data(), tmpB_.size(), classCtx_[(size_t)k], nextCtx, tmpC_);
  tmpA_.clear();
  ++gen_;
  for (int32_t z : tmpC_) {
    for (int32_t x : charPred_.of(z)) {
      if (marks2_[(size_t)x] == gen_ || !fits(prog_, x, c, ignoreCase_)) continue;
      marks2_[(size_t)x] = gen_;
      tmpA_.push_back(x);
    }
  }
  // Order carries no meaning backwards, so sorting lets equal sets share one state.
  std::sort(tmpA_.begin(), tmpA_.end());
  uint8_t flags = classCtx_[(size_t)k];
  if (entry) flags |= Marked;
  if (tmpA_.empty()) flags |= Dead;
  int32_t t = intern(rev_, flags, tmpA_);
  if (t >= 0) {
    rev_.rows[(size_t)s][k] = encode(rev_, t, Dead);
    return t;
  }
  return internOrFlush(rev_, flags, tmpA_);
}

// The next byte that can begin a match, or null when there is none before end. It is meaningful
// only when the expression's first-byte table is, which search ensures by testing for Fresh in
// fwdAttention_.
const char* RegexDfa::skipAhead(const char* p, const char* end) const {
  if (p >= end) return nullptr;
  if (re_.firstByteCount_ == 1) return (const char*)memchr(p, re_.firstByte_, (size_t)(end - p));
  const bool* set = re_.firstBytes_;
  for (; p < end; ++p)
    if (set[(unsigned char)*p]) return p;
  return nullptr;
}

// The leftmost start of a match ending at matchEnd, no earlier than lower
// (a character start where no thread was pending), or null when it is not
// found cheaply.
const char* RegexDfa::findStart(const char* start, const char* end, const char* lower, const char* matchEnd) {
  const char* p = matchEnd;
  int nextCtx = CtxEdge;
  if (p < end) {
    const char* q = p;
    nextCtx = ctxOf(readSubjectChar(q, end));
  }
  // The backward run starts from the end of the program, with the context of the character after
  // the match, so that a closing $ or \b is judged correctly.
  int32_t s = reverseStartState(nextCtx);
  if (s < 0) return nullptr;
  const intptr_t* row = rev_.rows[(size_t)s];
  const char* best = nullptr;
  bool dead = false;
  const size_t mark = rev_.markColumn, number = rev_.numberColumn;
  for (;;) {
    // ASCII bytes through known transitions to live states.
    {
      const unsigned char* q = (const unsigned char*)p;
      const unsigned char* qLower = (const unsigned char*)lower;
      while (q > qLower) {
        intptr_t v = row[byteClass_[q[-1]]];
        if (v <= 0) break;
        row = (const intptr_t*)v;
        // The mark belongs to the position to the right of the byte just read, so best is set
        // before q moves. Going on after a hit lets an earlier start replace a later one.
        if (row[mark]) best = (const char*)q;
        --q;
      }
      p = (const char*)q;
    }
    if (p <= lower) break;
    const char* prevP = p;
    int32_t k = classOf(readSubjectCharBack(lower, prevP, end));
    intptr_t v = row[k];
    if (v == 0) {
      int32_t t = reverseStep((int32_t)row[number], k);
      if (t < 0) return nullptr;
      v = encode(rev_, t, Dead);
    }
    row = target(v);
    if (row[mark]) best = p;
    p = prevP;
    if (rev_.flags[(size_t)row[number]] & Dead) {
      dead = true;
      break;
    }
  }
  // Marks lag one character behind, so the position where the walk stopped at lower has not been
  // tested yet. Its left context is read from the real subject, which may extend before lower.
  if (!dead) {
    size_t st = (size_t)row[number];
    const int32_t* pend = rev_.pcs.data() + rev_.begin[st];
    size_t n = rev_.begin[st + 1] - rev_.begin[st];
    tmpB_.assign(pend, pend + n);
    int prevCtx = ctxOf(charBefore(start, p));
    if (reverseClosure(tmpB_.data(), tmpB_.size(), prevCtx, rev_.flags[st] & CtxMask, tmpC_)) best = p;
  }
  return best;
}

// Runs the forward automaton for the end of the leftmost match, then findStart for its beginning.
// Unknown says nothing about the subject, only that the automaton was not usable; the outputs are
// written only for Found, and even then the start may be null. With existenceOnly the run stops at
// the first match end seen, which need not be the preferred one.
RegexDfa::Outcome RegexDfa::search(const char* start, const char* end, const char* from, bool existenceOnly,
                                   const char** matchStart, const char** matchEnd, const char** restart,
                                   const char** scanEnd) {
  if (!dfaEnabled || !atBoundary(start, end, from)) return Unknown;
  // Searches modify the shared cache, so only one may run at a time. A second thread does not wait
  // but gets Unknown.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return Unknown;
  if (!prepared_) prepare();
  if (!usable_ || thrashing_) return Unknown;
  flushes_ = 0;
  const bool skips = fwdAttention_ & Fresh;
  const char* p = from;
  const char* lastFresh = from;  // no match starts before it
  const char* mEnd = nullptr;
  int32_t s = startState(ctxOf(charBefore(start, from)));
  if (s < 0) return Unknown;
  bool dead = false;
  bool fresh = true;  // the current state is a fresh one
  intptr_t* row = fwd_.rows[(size_t)s];
  const size_t mark = fwd_.markColumn, number = fwd_.numberColumn;
  const size_t pairs = fwd_.pairClasses, pairColumn = fwd_.pairColumn;
  const uint8_t* cls = byteClass_;
  for (;;) {
    if (fresh && skips && !mEnd) {
      // Only new starts are pending: jump to the next byte that can begin
      // a match (the body never matches the empty string here).
      const char* q = skipAhead(p, end);
      if (!q) return NoMatch;
      if (q != p) {
        // Nothing before q can begin a match, so the run restarts there as if new, with the
        // context of the character before q.
        p = lastFresh = q;
        s = startState(ctxOf(charBefore(start, q)));
        if (s < 0) return Unknown;
        row = fwd_.rows[(size_t)s];
      }
    }
    // ASCII bytes through known transitions to states needing no closer
    // look: two at a time where the pair's transition is known (filled in
    // from the single ones when the state between is unmarked), else one.
    bool stop = false;
    {
      const unsigned char* q = (const unsigned char*)p;
      const unsigned char* qEnd = (const unsigned char*)end;
      while (q < qEnd) {
        if (pairs && qEnd - q >= 2) {
          intptr_t* slot = row + pairColumn + cls[q[0]] * pairs + cls[q[1]];
          intptr_t v = *slot;
          if (v <= 0) {
            intptr_t a = row[cls[q[0]]];
            // A marked state in between would record a match end that a double step jumps over, so
            // such pairs are left to single steps. The copied entry may itself be 0 or negative,
            // in which case the single step below takes over.
            if (a > 0 && !((const intptr_t*)a)[mark]) v = *slot = ((const intptr_t*)a)[cls[q[1]]];
          }
          if (v > 0) {
            row = (intptr_t*)v;
            q += 2;
            if (row[mark]) {
              mEnd = (const char*)q - 1;
              if (existenceOnly) {
                stop = true;
                break;
              }
            }
            continue;
          }
        }
        intptr_t v = row[cls[*q]];
        if (v <= 0) break;
        row = (intptr_t*)v;
        ++q;
        if (row[mark]) {
          mEnd = (const char*)q - 1;
          if (existenceOnly) {
            stop = true;
            break;
          }
        }
      }
      p = (const char*)q;
    }
    if (stop || p >= end) break;
    const char* at = p;
    int32_t k;
    if ((unsigned char)*p < 0x80) {
      k = cls[(unsigned char)*p++];
    } else {
      k = classOf(readSubjectChar(p, end));
    }
    intptr_t v = row[k];
    if (v == 0) {
      int32_t t = forwardStep((int32_t)row[number], k);
      if (t < 0) return Unknown;
      v = encode(fwd_, t, fwdAttention_);
    }
    row = (intptr_t*)target(v);
    uint8_t f = fwd_.flags[(size_t)row[number]];
    // The match ended before the character just read. Searching "ab" in "xabc", the mark appears
    // on reading 'c' at offset 3, so the end is 3. Later marks overwrite earlier ones, since only
    // threads of higher priority survive a match.
    if (f & Marked) {
      mEnd = at;
      if (existenceOnly) break;
    }
    fresh = f & Fresh;
    // A match cannot begin earlier than here, because every attempt begun before has failed. This
    // bounds how far back findStart must go.
    if (fresh) lastFresh = p;
    if (f & Dead) {
      dead = true;
      break;
    }
  }
  // The last position has had no following character to trigger its closure, so it is tested here
  // against the edge. This is how "ab" is found at the end of "xab", or a final $ is satisfied.
  if (!dead && !(existenceOnly && mEnd)) {
    size_t st = (size_t)row[number];
    const int32_t* pend = fwd_.pcs.data() + fwd_.begin[st];
    size_t n = fwd_.begin[st + 1] - fwd_.begin[st];
    tmpB_.assign(pend, pend + n);
    if (forwardClosure(tmpB_.data(), tmpB_.size(), fwd_.flags[st] & CtxMask, CtxEdge, tmpC_)) mEnd = end;
  }
  if (!mEnd) return NoMatch;
  *matchEnd = mEnd;
  *scanEnd = dead ? p : end;
  *restart = lastFresh;
  *matchStart = existenceOnly ? nullptr : findStart(start, end, lastFresh, mEnd);
  return Found;
}

} // namespace plat
