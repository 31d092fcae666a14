// The breadth-first matcher for compiled regular expressions and the
// operations built on it (search, test, whole match, group extraction,
// replace, split).
//
// One thread per program position: each instruction is entered at most once
// per subject position (generation marks), so a search costs at most
// (characters + 1) * (program words) instruction visits. Threads are kept in
// priority order, which gives the leftmost match with the priorities of a
// backtracking engine (earlier alternatives first, greedy and lazy
// quantifiers honoured).

#include "zudadu/base/plat/Regex.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/RegexBacktrack.h"
#include "zudadu/base/plat/RegexDfa.h"
#include "zudadu/base/plat/RegexInternal.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace plat {

namespace {

using namespace regex_detail;

// Copies n capture slots (an even number, usually a few): in fixed-size
// pieces, which compile to plain moves instead of a library call.
inline void copySlots(int32_t* dst, const int32_t* src, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) memcpy(dst + i, src + i, 4 * sizeof(int32_t));
  if (i < n) memcpy(dst + i, src + i, 2 * sizeof(int32_t));
}

// A vector of 32-bit words with inline room for N; grows on the heap.
template <size_t N>
class WordVec {
public:
  WordVec() : data_(inline_), size_(0), cap_(N) {}
  WordVec(const WordVec&) = delete;
  WordVec& operator=(const WordVec&) = delete;
  ~WordVec() {
    if (data_ != inline_) free(data_);
  }
  void reserveMore(size_t n) {
    if (size_ + n > cap_) grow(size_ + n);
  }
  void push(int32_t w) {
    if (size_ == cap_) grow(size_ + 1);
    data_[size_++] = w;
  }
  // Appends a word and n capture slots copied from src (which must not
  // point into this vector).
  void pushWithSlots(int32_t w, const int32_t* src, size_t n) {
    reserveMore(n + 1);
    data_[size_] = w;
    copySlots(data_ + size_ + 1, src, n);
    size_ += n + 1;
  }
  void resize(size_t n, int32_t fill) {
    reserveMore(n > size_ ? n - size_ : 0);
    for (size_t i = size_; i < n; i++) data_[i] = fill;
    size_ = n;
  }
  void fill(int32_t v) {
    for (size_t i = 0; i < size_; i++) data_[i] = v;
  }
  void clear() { size_ = 0; }
  void shrinkBy(size_t n) { size_ -= n; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int32_t* data() { return data_; }
  int32_t& operator[](size_t i) { return data_[i]; }
  int32_t operator[](size_t i) const { return data_[i]; }
private:
  void grow(size_t need) {
    size_t oldCap = cap_;
    size_t newCap = oldCap * 2;
    if (newCap < 16) newCap = 16;
    if (newCap < need) newCap = need;
    PLAT_ASSERT_TEXT(0 < newCap && oldCap <= 0x3fffffffu && newCap <= 0x3fffffffu,
                     "0 < newCapacity && oldCapacity <= 0x3fffffffu");
    int32_t* nd = (int32_t*)safeMalloc(newCap * sizeof(int32_t));
    if (size_) memcpy(nd, data_, size_ * sizeof(int32_t));
    if (data_ != inline_) free(data_);
    data_ = nd;
    cap_ = newCap;
  }

  int32_t inline_[N];
  int32_t* data_;
  size_t size_;
  size_t cap_;
};

} // namespace

class RegexMatcher {
public:
  enum Mode { Search, Test, Whole };

  RegexMatcher(const Regex& re, Mode mode, int numSlots, const char* start, const char* end)
    : prog_(re.program_.data()), len_((int32_t)re.program_.size()), numSlots_(numSlots),
      flags_(re.flags_), mode_(mode), re_(re), start_(start), end_(end) {
    marks_.resize((size_t)len_ + 1, -1);
    cur_.resize((size_t)numSlots_, -1);
    best_.resize((size_t)numSlots_, -1);
  }

  // Runs from `from` (start_ <= from <= end_). True when a match was found;
  // slot(i) then gives its offsets. With anchorEnd, a search looks only
  // for a match starting at `from` and ends once it has one ending at
  // anchorEnd (known to be the final one).
  bool run(const char* from, const char* anchorEnd = nullptr) {
    pos_ = from;
    prev_ = from == start_ ? -1 : charBefore(start_, from);
    gen_ = 0;
    found_ = false;
    cur_.fill(-1);
    int32_t entry = mode_ == Whole ? re_.bodyEntry_ : anchorEnd ? AnchoredEntry : re_.startIndex_;
    const bool canSkip = mode_ != Whole && !anchorEnd && re_.canSkip_;
    const int32_t stopAt = anchorEnd ? (int32_t)(anchorEnd - start_) : -1;
    addThread(entry);
    if (done_ || (found_ && numSlots_ > 1 && best_[1] == stopAt)) return true;
    std::swap(clist_, nlist_);
    nlist_->clear();
    fresh_ = true;
    while (pos_ < end_ && !clist_->empty()) {
      if (canSkip && fresh_ && !re_.firstBytes_[(unsigned char)*pos_]) {
        // Every queued thread began at this position and needs a byte that
        // is not here: jump to the next byte that can begin a match.
        const char* q = skipTo(pos_ + 1);
        if (!q) break;
        pos_ = q;
        prev_ = charBefore(start_, q);
        ++gen_;
        clist_->clear();
        cur_.fill(-1);
        addThread(entry);
        if (done_) return true;
        std::swap(clist_, nlist_);
        nlist_->clear();
        if (clist_->empty()) break;
      }
      ++gen_;
      step();
      if (done_) return true;
      if (found_ && numSlots_ > 1 && best_[1] == stopAt) return true;
    }
    return found_;
  }

  int32_t slot(int i) const { return best_[(size_t)i]; }
  int32_t& bestSlot(int i) { return best_[(size_t)i]; }

private:
  const char* skipTo(const char* p) const {
    if (p >= end_) return nullptr;
    if (re_.firstByteCount_ == 1)
      return (const char*)memchr(p, re_.firstByte_, (size_t)(end_ - p));
    const bool* set = re_.firstBytes_;
    for (; p < end_; ++p)
      if (set[(unsigned char)*p]) return p;
    return nullptr;
  }

  int32_t peekChar() const {
    if (pos_ >= end_) return -1;
    const char* q = pos_;
    return readSubjectChar(q, end_);
  }

  // Follows the non-consuming instructions from pc for the current slots,
  // queueing consuming ones on the next list in priority order.
  void addThread(int32_t pc) {
    const size_t stride = 1 + (size_t)numSlots_;
    size_t stackBase = stack_.size();
    int32_t* slots = cur_.data();
    for (;;) {
      bool drop = false;
      if (marks_[(size_t)pc] == gen_) {
        drop = true;
      } else {
        marks_[(size_t)pc] = gen_;
        if (pc >= len_) {
          if (mode_ == Whole) {
            if (pos_ == end_) {
              done_ = true;
              stack_.shrinkBy(stack_.size() - stackBase);
              return;
            }
            drop = true;
          } else {
            found_ = matched_ = true;
            if (mode_ == Test) done_ = true;
            for (int i = 0; i < numSlots_; i++) best_[(size_t)i] = slots[i];
            stack_.shrinkBy(stack_.size() - stackBase);
            return;
          }
        } else {
          int32_t op = prog_[pc];
          if (op <= 0) {
            pc = -op;
            continue;
          }
          switch (op) {
          case 1:
          case 2:
          case 3:
          case 4:
          case 5:
          case 6:
            nlist_->pushWithSlots(pc, slots, (size_t)numSlots_);
            drop = true;
            break;
          case 11:
            if (pos_ == start_ || ((flags_ & Regex::MultiLine) && isLineTerm(prev_)))
              pc++;
            else
              drop = true;
            break;
          case 12:
            if (pos_ == end_ || ((flags_ & Regex::MultiLine) && isLineTerm(peekChar())))
              pc++;
            else
              drop = true;
            break;
          case 13:
          case 14: {
            bool boundary = isWordChar(prev_) != isWordChar(peekChar());
            if (boundary == (op == 13))
              pc++;
            else
              drop = true;
            break;
          }
          case 21:
          case 22: {
            int32_t target = prog_[pc + 1];
            int32_t later = op == 21 ? pc + 2 : target;
            int32_t now = op == 21 ? target : pc + 2;
            stack_.pushWithSlots(later, slots, (size_t)numSlots_);
            pc = now;
            break;
          }
          case 23: {
            int32_t s = prog_[pc + 1];
            if (s < numSlots_) slots[s] = (int32_t)(pos_ - start_);
            pc += 2;
            break;
          }
          case 24:
          case 25: {
            int32_t s = prog_[pc + 1], n = prog_[pc + 2];
            int32_t from = s, to = s + n;  // slots set to -1: [from, to)
            if (op == 24) {
              if (s < numSlots_) slots[s] = (int32_t)(pos_ - start_);
              from = s + 1;
              to = s + 1 + n;
            }
            for (int32_t i = from; i < to && i < numSlots_; i++) slots[i] = -1;
            pc += 3;
            break;
          }
          default: PLAT_ASSERT(!"bad regex opcode");
          }
        }
      }
      if (!drop) continue;
      if (stack_.size() == stackBase) return;
      stack_.shrinkBy(stride);
      int32_t* top = stack_.data() + stack_.size();
      pc = top[0];
      copySlots(slots, top + 1, (size_t)numSlots_);
    }
  }

  // Consumes one subject character with every queued thread.
  void step() {
    const size_t stride = 1 + (size_t)numSlots_;
    int32_t c = readSubjectChar(pos_, end_);
    prev_ = c;
    matched_ = false;
    fresh_ = false;
    const bool ignoreCase = flags_ & Regex::IgnoreCase;
    size_t n = clist_->size();
    for (size_t i = 0; i < n; i += stride) {
      int32_t pc = (*clist_)[i];
      if (!fits(prog_, pc, c, ignoreCase)) continue;
      copySlots(cur_.data(), clist_->data() + i + 1, (size_t)numSlots_);
      // The start-position loop comes last; with nothing queued before it
      // the next list holds only threads that begin at the new position.
      if (pc == 0 && nlist_->empty()) fresh_ = true;
      addThread(pc + consumingLength(prog_, pc));
      if (done_ || matched_) break;
    }
    std::swap(clist_, nlist_);
    nlist_->clear();
  }

  const int32_t* prog_;
  int32_t len_;
  int numSlots_;
  uint32_t flags_;
  Mode mode_;
  const Regex& re_;
  const char* start_;
  const char* end_;
  const char* pos_ = nullptr;
  int32_t prev_ = -1;
  int32_t gen_ = 0;
  bool found_ = false;
  bool matched_ = false;
  bool done_ = false;
  bool fresh_ = false;  // every queued thread began at the current position
  WordVec<128> marks_;
  WordVec<20> cur_;
  WordVec<20> best_;
  // The current and next thread lists; a step exchanges the pointers, so
  // the inline buffers never move.
  WordVec<336> listA_;
  WordVec<336> listB_;
  WordVec<336>* clist_ = &listA_;
  WordVec<336>* nlist_ = &listB_;
  WordVec<336> stack_;
};

void Regex::analyse() {
  analyseFirstBytes();
  dfa_.reset(new RegexDfa(*this));
}

// Finds which bytes can begin a match, for skipping ahead between start
// positions. Assertions are taken as passing.
void Regex::analyseFirstBytes() {
  canSkip_ = false;
  const int32_t* prog = program_.data();
  const int32_t len = (int32_t)program_.size();
  std::vector<char> seen((size_t)len + 1, 0);
  std::vector<int32_t> todo{bodyEntry_};
  bool set[256] = {};
  const bool ignoreCase = flags_ & IgnoreCase;
  while (!todo.empty()) {
    int32_t pc = todo.back();
    todo.pop_back();
    if (seen[(size_t)pc]) continue;
    seen[(size_t)pc] = 1;
    if (pc >= len) return;  // can match the empty string
    int32_t op = prog[pc];
    if (op <= 0) {
      todo.push_back(-op);
      continue;
    }
    switch (op) {
    case 1:
    case 2:
    case 6: return;  // takes (nearly) any character
    case 3:
    case 4:
    case 5: {
      AsciiSet taken = asciiTaken(prog, pc, ignoreCase);
      for (int32_t b = 0; b < 0x80; b++)
        if (taken.has(b)) set[b] = true;
      bool nonAscii = false;
      if (op == 5) {
        for (int32_t i = 0; i < prog[pc + 1]; i++)
          if (prog[pc + 3 + 2 * i] >= 0x80) nonAscii = true;
      } else if (prog[pc + 1] >= 0x80) {
        nonAscii = true;
      }
      // Any lead byte of a multi-byte character (continuation bytes never
      // begin a character).
      if (nonAscii)
        for (int b = 0xC2; b <= 0xF4; b++) set[b] = true;
      break;
    }
    case 11:
    case 12:
    case 13:
    case 14: todo.push_back(pc + 1); break;
    case 21:
    case 22:
      todo.push_back(pc + 2);
      todo.push_back(prog[pc + 1]);
      break;
    case 23: todo.push_back(pc + 2); break;
    default: todo.push_back(pc + 3); break;  // 24, 25
    }
  }
  int count = 0;
  for (int b = 0; b < 256; b++) {
    firstBytes_[b] = set[b];
    if (set[b]) {
      count++;
      firstByte_ = (unsigned char)b;
    }
  }
  firstByteCount_ = count;
  canSkip_ = count < 256;
}

// ---------------------------------------------------------------- operations

namespace {

const char* subjectEnd(const char* start, const char* end) { return end ? end : start + strlen(start); }

// Slot offsets of the latest match.
struct MatchSlots {
  WordVec<20> s;
  int32_t start(int g) const { return s[(size_t)(2 * g)]; }
  int32_t end(int g) const { return s[(size_t)(2 * g + 1)]; }
  int groups() const { return (int)s.size() / 2; }
};

} // namespace

// Private members the operations below need.
struct RegexAccess {
  static RegexDfa* dfa(const Regex& re) { return re.dfa_.get(); }
};

namespace {

bool searchFrom(const Regex& re, const char* start, const char* end, const char* from, int numSlots,
                MatchSlots& out) {
  if (RegexDfa* dfa = RegexAccess::dfa(re)) {
    const char* ms = nullptr;
    const char* me = nullptr;
    const char* restart = nullptr;
    const char* scanEnd = nullptr;
    RegexDfa::Outcome r = dfa->search(start, end, from, false, &ms, &me, &restart, &scanEnd);
    if (r == RegexDfa::NoMatch) return false;
    if (r == RegexDfa::Found) {
      if (ms && numSlots <= 2) {
        out.s.resize((size_t)numSlots, -1);
        out.s[0] = (int32_t)(ms - start);
        out.s[1] = (int32_t)(me - start);
        return true;
      }
      // The groups: over a short span depth first, else the breadth-first
      // matcher over the match alone.
      if (ms && RegexBacktracker::suits(re, ms, scanEnd)) {
        out.s.resize((size_t)numSlots, -1);
        if (RegexBacktracker::match(re, start, end, ms, scanEnd, numSlots, out.s.data())) return true;
      }
      if (ms) {
        RegexMatcher m(re, RegexMatcher::Search, numSlots, start, end);
        if (m.run(ms, me)) {
          out.s.resize((size_t)numSlots, -1);
          for (int i = 0; i < numSlots; i++) out.s[(size_t)i] = m.slot(i);
          return true;
        }
      }
      // The breadth-first matcher from where only new starts were pending
      // finds the same match (and its groups).
      from = restart;
    }
  }
  RegexMatcher m(re, RegexMatcher::Search, numSlots, start, end);
  if (!m.run(from)) return false;
  out.s.resize((size_t)numSlots, -1);
  for (int i = 0; i < numSlots; i++) out.s[(size_t)i] = m.slot(i);
  return true;
}

// The position after an empty match at p: one whole character later.
const char* afterEmptyMatch(const char* p, const char* end) {
  readSubjectChar(p, end);
  return p;
}

void expandReplacement(DString& out, const char* tmpl, const char* subject, const char* end, const MatchSlots& m) {
  int32_t ms = m.start(0), me = m.end(0);
  PLAT_ASSERT_TEXT(ms != -1 && me != -1, "matchStart != -1 && matchEnd != -1");
  const char* p = tmpl;
  while (*p) {
    const char* dollar = strchr(p, '$');
    if (!dollar) {
      out.append(p);
      return;
    }
    out.append(p, (int)(dollar - p));
    char c = dollar[1];
    p = dollar + 2;
    if (c == '$') {
      out.append("$", 1);
    } else if (c == '&') {
      out.append(subject + ms, (int)(me - ms));
    } else if (c == '`') {
      out.append(subject, (int)ms);
    } else if (c == '\'') {
      out.append(subject + me, (int)((end - subject) - me));
    } else if (c >= '0' && c <= '9') {
      const char* q = dollar + 1;
      long n = 0;
      while (*q >= '0' && *q <= '9' && n < 1000000) n = n * 10 + (*q++ - '0');
      if (n > 0 && n < m.groups()) {
        int32_t gs = m.start((int)n), ge = m.end((int)n);
        if (gs != -1) out.append(subject + gs, (int)(ge - gs));
        p = q;
      } else {
        out.append("$", 1);
        p = dollar + 1;
      }
    } else {
      out.append("$", 1);
      p = dollar + 1;
    }
  }
}

} // namespace

const char* Regex::search(const char* start, const char** end, const char** groupStarts, const char** groupEnds,
                          int groupCount) const {
  const char* subjEnd = subjectEnd(start, end ? *end : nullptr);
  if (groupCount < 0) groupCount = 0;
  if (groupCount > groupCount_) groupCount = groupCount_;
  MatchSlots m;
  if (!searchFrom(*this, start, subjEnd, start, 2 * (groupCount + 1), m)) {
    if (end) *end = nullptr;
    for (int i = 0; i < groupCount; i++) {
      if (groupStarts) groupStarts[i] = nullptr;
      if (groupEnds) groupEnds[i] = nullptr;
    }
    return nullptr;
  }
  for (int i = 0; i < groupCount; i++) {
    int32_t gs = m.start(i + 1), ge = m.end(i + 1);
    PLAT_ASSERT_TEXT((ge != -1) == (gs != -1), "(end != -1) == (start != -1)");
    if (groupStarts) groupStarts[i] = gs == -1 ? nullptr : start + gs;
    if (groupEnds) groupEnds[i] = ge == -1 ? nullptr : start + ge;
  }
  if (end) *end = start + m.end(0);
  return start + m.start(0);
}

bool Regex::test(const char* start, const char* end) const {
  if (dfa_) {
    const char *ms, *me, *restart, *scanEnd;
    RegexDfa::Outcome r = dfa_->search(start, subjectEnd(start, end), start, true, &ms, &me, &restart, &scanEnd);
    if (r != RegexDfa::Unknown) return r == RegexDfa::Found;
  }
  RegexMatcher m(*this, RegexMatcher::Test, 0, start, subjectEnd(start, end));
  return m.run(start);
}

bool Regex::matchesWhole(const char* start, const char* end) const {
  RegexMatcher m(*this, RegexMatcher::Whole, 0, start, subjectEnd(start, end));
  return m.run(start);
}

String Regex::extractGroup(const char* subject) const {
  if (groupCount_ < 1) return String();
  const char* gs = nullptr;
  const char* ge = nullptr;
  if (!search(subject, nullptr, &gs, &ge, 1) || !gs) return String();
  return strDup(gs, (int)(ge - gs));
}

void Regex::replace(const char* subject, const char* tmpl, DString& out, bool copyUnmatched, int maxCount) const {
  const char* end = subjectEnd(subject, nullptr);
  bool allGroups = false;
  for (const char* d = strchr(tmpl, '$'); d; d = strchr(d + 1, '$'))
    if (d[1] >= '0' && d[1] <= '9') allGroups = true;
  int numSlots = 2 * ((allGroups ? groupCount_ : 0) + 1);
  const char* from = subject;
  const char* copied = subject;  // end of the previous match
  // The subject or the template may lie in out's own buffer, which
  // appending moves: work from copies then.
  String subjectCopy, tmplCopy;
  const char* outBuf = out.get();
  auto inOut = [&](const char* p) { return p >= outBuf && p < outBuf + out.capacity(); };
  if (out.hasBuffer() && inOut(subject)) {
    subjectCopy.assign(subject, (int)(end - subject));
    end = subjectCopy.get() + (end - subject);
    from = copied = subject = subjectCopy.get();
  }
  if (out.hasBuffer() && inOut(tmpl)) {
    tmplCopy.assign(tmpl);
    tmpl = tmplCopy.get();
  }
  MatchSlots m;
  while (maxCount > 0 && searchFrom(*this, subject, end, from, numSlots, m)) {
    const char* ms = subject + m.start(0);
    const char* me = subject + m.end(0);
    if (copyUnmatched) out.append(copied, (int)(ms - copied));
    expandReplacement(out, tmpl, subject, end, m);
    copied = me;
    --maxCount;
    if (me == ms) {
      if (me >= end) break;
      from = afterEmptyMatch(me, end);
    } else {
      from = me;
    }
  }
  if (copyUnmatched) out.append(copied, (int)(end - copied));
}

void Regex::split(const char* subject, std::vector<String>& out) const {
  const char* end = subjectEnd(subject, nullptr);
  int numSlots = 2 * (groupCount_ + 1);
  const char* from = subject;
  const char* piece = subject;
  MatchSlots m;
  while (searchFrom(*this, subject, end, from, numSlots, m)) {
    const char* ms = subject + m.start(0);
    const char* me = subject + m.end(0);
    if (ms == me) {
      if (subject == end) return;  // empty subject: no pieces at all
      bool skip = ms == subject || ms == end || ms == piece;
      if (!skip) {
        out.push_back(strDup(piece, (int)(ms - piece)));
        for (int g = 1; g <= groupCount_; g++)
          out.push_back(m.start(g) == -1 ? String() : strDup(subject + m.start(g), m.end(g) - m.start(g)));
        piece = me;
      }
      if (me >= end) break;
      from = afterEmptyMatch(me, end);
      continue;
    }
    out.push_back(strDup(piece, (int)(ms - piece)));
    for (int g = 1; g <= groupCount_; g++)
      out.push_back(m.start(g) == -1 ? String() : strDup(subject + m.start(g), m.end(g) - m.start(g)));
    piece = me;
    from = me;
    if (from > end) break;
  }
  out.push_back(strDup(piece, (int)(end - piece)));
}

} // namespace plat
