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

std::atomic<bool> dfaEnabled{true};

// Context of a position's neighbouring character.
enum Ctx : int { CtxEdge = 0, CtxLineTerm = 1, CtxWord = 2, CtxOther = 3 };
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
// Longest non-ASCII span decoded for the reverse run.
constexpr ptrdiff_t MaxReverseDecode = 1 << 16;

bool atBoundary(const char* start, const char* end, const char* p) {
  return p == start || p >= end || ((unsigned char)*p & 0xC0) != 0x80;
}

} // namespace

void setRegexDfaEnabled(bool enabled) { dfaEnabled = enabled; }
bool regexDfaEnabled() { return dfaEnabled; }

void RegexDfa::Cache::clear() {
  trans.clear();
  flags.clear();
  begin.assign(1, 0);
  pcs.clear();
  index.clear();
  bytes = 0;
  for (int32_t& s : startState) s = -1;
}

RegexDfa::RegexDfa(const Regex& re)
  : re_(re), prog_(re.program_.data()), len_((int32_t)re.program_.size()) {
  ignoreCase_ = re.flags_ & Regex::IgnoreCase;
  multiLine_ = re.flags_ & Regex::MultiLine;
  // Very large programs keep to the thread matcher: the tables below cost
  // several times the program's size.
  if (len_ > MaxProgramWords) return;
  // Non-ASCII characters fall into classes that every instruction treats
  // alike; ASCII characters are classes of their own.
  std::vector<int32_t> b{0x80, 0x2028, 0x202A, 0x110000};
  epsPred_.resize((size_t)len_ + 1);
  charPred_.resize((size_t)len_ + 1);
  for (int32_t pc = 0; pc < len_; pc += instructionLength(prog_, pc)) {
    int32_t op = prog_[pc];
    bool body = pc >= PrefixWords;
    auto edge = [&](int32_t to) {
      if (body && to >= 0 && to <= len_) epsPred_[(size_t)to].push_back(pc);
    };
    if (op <= 0) {
      edge(-op);
    } else if (isConsuming(op)) {
      int32_t to = pc + consumingLength(prog_, pc);
      if (body && to <= len_) charPred_[(size_t)to].push_back(pc);
      if (op == 3 || op == 4) {
        int32_t v = prog_[pc + 1];
        if (v >= 0x80) {
          b.push_back(v);
          b.push_back(v + 1);
        }
      } else if (op == 5 || op == 6) {
        for (int32_t i = 0; i < prog_[pc + 1]; i++) {
          int32_t lo = prog_[pc + 2 + 2 * i], hi = prog_[pc + 3 + 2 * i];
          if (hi < 0x80 || hi < lo) continue;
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
  breaks_ = b;
  stride_ = 128 + (int32_t)b.size();
  rep_.resize((size_t)stride_);
  classCtx_.resize((size_t)stride_);
  for (int32_t k = 0; k < stride_; k++) {
    rep_[(size_t)k] = k < 128 ? k : breaks_[(size_t)(k - 128)];
    classCtx_[(size_t)k] = (uint8_t)ctxOf(rep_[(size_t)k]);
  }
  marks_.assign((size_t)len_ + 1, 0);
  marks2_.assign((size_t)len_ + 1, 0);
  fwd_.clear();
  rev_.clear();
  usable_ = true;
}

int32_t RegexDfa::classOf(int32_t c) const {
  if (c < 0x80) return c;
  auto it = std::upper_bound(breaks_.begin(), breaks_.end(), c);
  return 128 + (int32_t)(it - breaks_.begin()) - 1;
}

int RegexDfa::ctxOf(int32_t c) const {
  if (c < 0) return CtxEdge;
  if (isLineTerm(c)) return CtxLineTerm;
  if (isWordChar(c)) return CtxWord;
  return CtxOther;
}

int32_t RegexDfa::intern(Cache& cache, uint8_t flags, const std::vector<int32_t>& pcs) {
  std::string key(1 + pcs.size() * sizeof(int32_t), '\0');
  key[0] = (char)flags;
  if (!pcs.empty()) memcpy(&key[1], pcs.data(), pcs.size() * sizeof(int32_t));
  auto it = cache.index.find(key);
  if (it != cache.index.end()) return it->second;
  size_t cost = (size_t)stride_ * 4 + key.size() * 2 + pcs.size() * 4 + 96;
  if (cache.bytes + cost > MaxCacheBytes) return -1;
  int32_t s = (int32_t)cache.flags.size();
  cache.bytes += cost;
  cache.flags.push_back(flags);
  cache.pcs.insert(cache.pcs.end(), pcs.begin(), pcs.end());
  cache.begin.push_back((uint32_t)cache.pcs.size());
  cache.trans.resize(cache.trans.size() + (size_t)stride_, -1);
  cache.index.emplace(std::move(key), s);
  return s;
}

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

int32_t RegexDfa::startState(int ctx) {
  int32_t& s = fwd_.startState[ctx];
  if (s < 0) {
    tmpA_.assign(1, re_.startIndex_);
    s = internOrFlush(fwd_, (uint8_t)(ctx | Fresh), tmpA_);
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
    stack_.assign(1, pend[i]);
    while (!stack_.empty()) {
      int32_t pc = stack_.back();
      stack_.pop_back();
      for (;;) {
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
    if (marks2_[(size_t)to] == gen_) continue;
    marks2_[(size_t)to] = gen_;
    tmpA_.push_back(to);
  }
  uint8_t flags = classCtx_[(size_t)k];
  if (matched) flags |= Marked;
  if (tmpA_.empty()) flags |= Dead;
  if (tmpA_.size() == 1 && tmpA_[0] == re_.startIndex_) flags |= Fresh;
  int32_t t = intern(fwd_, flags, tmpA_);
  if (t >= 0) {
    fwd_.trans[(size_t)s * (size_t)stride_ + (size_t)k] = t;
    return t;
  }
  return internOrFlush(fwd_, flags, tmpA_);
}

// Every position from which the queued ones can be reached without
// consuming, at a position between characters of the given contexts.
// True when the body's entry is among them.
bool RegexDfa::reverseClosure(const int32_t* pend, size_t n, int prevCtx, int nextCtx, std::vector<int32_t>& closed) {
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
    for (int32_t y : epsPred_[(size_t)x]) {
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

int32_t RegexDfa::reverseStep(int32_t s, int32_t k) {
  tmpB_.assign(rev_.pcs.begin() + rev_.begin[(size_t)s], rev_.pcs.begin() + rev_.begin[(size_t)s + 1]);
  int nextCtx = rev_.flags[(size_t)s] & CtxMask;
  int32_t c = rep_[(size_t)k];
  bool entry = reverseClosure(tmpB_.data(), tmpB_.size(), classCtx_[(size_t)k], nextCtx, tmpC_);
  tmpA_.clear();
  ++gen_;
  for (int32_t z : tmpC_) {
    for (int32_t x : charPred_[(size_t)z]) {
      if (marks2_[(size_t)x] == gen_ || !fits(prog_, x, c, ignoreCase_)) continue;
      marks2_[(size_t)x] = gen_;
      tmpA_.push_back(x);
    }
  }
  std::sort(tmpA_.begin(), tmpA_.end());
  uint8_t flags = classCtx_[(size_t)k];
  if (entry) flags |= Marked;
  if (tmpA_.empty()) flags |= Dead;
  int32_t t = intern(rev_, flags, tmpA_);
  if (t >= 0) {
    rev_.trans[(size_t)s * (size_t)stride_ + (size_t)k] = t;
    return t;
  }
  return internOrFlush(rev_, flags, tmpA_);
}

// The leftmost start of a match ending at matchEnd, no earlier than lower
// (where no thread was pending), or null when it is not found cheaply.
const char* RegexDfa::findStart(const char* start, const char* end, const char* lower, const char* matchEnd) {
  const char* p = matchEnd;
  int nextCtx = CtxEdge;
  if (p < end) {
    const char* q = p;
    nextCtx = ctxOf(readSubjectChar(q, end));
  }
  tmpA_.assign(1, len_);
  int32_t s = internOrFlush(rev_, (uint8_t)nextCtx, tmpA_);
  if (s < 0) return nullptr;
  // Character starts and classes of a span with non-ASCII bytes, decoded
  // forwards as the matcher did.
  std::vector<std::pair<const char*, int32_t>> chars;
  bool ascii = true;
  for (const char* q = lower; q < matchEnd; ++q)
    if ((unsigned char)*q >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) {
    if (matchEnd - lower > MaxReverseDecode) return nullptr;
    for (const char* q = lower; q < matchEnd;) {
      const char* at = q;
      int32_t c = readSubjectChar(q, end);
      chars.emplace_back(at, classOf(c));
    }
  }
  const char* best = nullptr;
  bool dead = false;
  size_t ci = chars.size();
  while (p > lower) {
    const char* prevP;
    int32_t k;
    if (ascii) {
      prevP = p - 1;
      k = (unsigned char)*prevP;
    } else {
      --ci;
      prevP = chars[ci].first;
      k = chars[ci].second;
    }
    int32_t t = rev_.trans[(size_t)s * (size_t)stride_ + (size_t)k];
    if (t < 0) {
      t = reverseStep(s, k);
      if (t < 0) return nullptr;
    }
    s = t;
    uint8_t f = rev_.flags[(size_t)s];
    if (f & Marked) best = p;
    p = prevP;
    if (f & Dead) {
      dead = true;
      break;
    }
  }
  if (!dead) {
    const int32_t* pend = rev_.pcs.data() + rev_.begin[(size_t)s];
    size_t n = rev_.begin[(size_t)s + 1] - rev_.begin[(size_t)s];
    tmpB_.assign(pend, pend + n);
    int prevCtx = ctxOf(charBefore(start, p));
    if (reverseClosure(tmpB_.data(), tmpB_.size(), prevCtx, rev_.flags[(size_t)s] & CtxMask, tmpC_)) best = p;
  }
  return best;
}

RegexDfa::Outcome RegexDfa::search(const char* start, const char* end, const char* from, bool existenceOnly,
                                   bool wantStart, const char** matchStart, const char** matchEnd,
                                   const char** restart) {
  if (!usable_ || !dfaEnabled || !atBoundary(start, end, from)) return Unknown;
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || thrashing_) return Unknown;
  flushes_ = 0;
  const bool canSkip = re_.canSkip_;
  const bool* firstBytes = re_.firstBytes_;
  const char* p = from;
  int32_t s = startState(ctxOf(charBefore(start, from)));
  if (s < 0) return Unknown;
  const char* lastFresh = from;
  const char* mEnd = nullptr;
  bool dead = false;
  // The cache's tables in locals: the loop stores nothing else, so they
  // stay in registers. They are taken again after every call that may
  // grow or flush the cache.
  const int32_t* trans = fwd_.trans.data();
  const uint8_t* flags = fwd_.flags.data();
  const size_t stride = (size_t)stride_;
  uint8_t sf = flags[(size_t)s];
  while (p < end) {
    if (canSkip && (sf & Fresh) && !firstBytes[(unsigned char)*p]) {
      // Only new starts are pending and none can begin here: jump to the
      // next byte that can begin a match.
      const char* q = p + 1;
      if (re_.firstByteCount_ == 1) {
        q = q < end ? (const char*)memchr(q, re_.firstByte_, (size_t)(end - q)) : nullptr;
      } else {
        while (q < end && !firstBytes[(unsigned char)*q]) ++q;
        if (q == end) q = nullptr;
      }
      if (!q) return NoMatch;  // nothing can match the empty string here
      p = lastFresh = q;
      s = startState(ctxOf(charBefore(start, q)));
      if (s < 0) return Unknown;
      trans = fwd_.trans.data();
      flags = fwd_.flags.data();
    }
    const char* at = p;
    unsigned char b = (unsigned char)*p;
    int32_t k;
    if (b < 0x80) {
      k = b;
      ++p;
    } else {
      k = classOf(readSubjectChar(p, end));
    }
    int32_t t = trans[(size_t)s * stride + (size_t)k];
    if (t < 0) {
      t = forwardStep(s, k);
      if (t < 0) return Unknown;
      trans = fwd_.trans.data();
      flags = fwd_.flags.data();
    }
    s = t;
    uint8_t f = sf = flags[(size_t)s];
    if (f & (Marked | Fresh | Dead)) {
      if (f & Marked) {
        mEnd = at;
        if (existenceOnly) break;
      }
      if (f & Fresh) lastFresh = p;
      if (f & Dead) {
        dead = true;
        break;
      }
    }
  }
  if (!dead && !(existenceOnly && mEnd)) {
    const int32_t* pend = fwd_.pcs.data() + fwd_.begin[(size_t)s];
    size_t n = fwd_.begin[(size_t)s + 1] - fwd_.begin[(size_t)s];
    tmpB_.assign(pend, pend + n);
    if (forwardClosure(tmpB_.data(), tmpB_.size(), fwd_.flags[(size_t)s] & CtxMask, CtxEdge, tmpC_)) mEnd = end;
  }
  if (!mEnd) return NoMatch;
  *matchEnd = mEnd;
  *restart = lastFresh;
  *matchStart = nullptr;
  if (wantStart && !existenceOnly) *matchStart = findStart(start, end, lastFresh, mEnd);
  return Found;
}

} // namespace plat
