// Regular-expression syntax and compiler: pattern text to a flat program of
// 32-bit words (see the opcode list below), plus literal quoting and the
// '/'-delimited forms.

#include "zudadu/base/plat/Regex.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/RegexDfa.h"
#include "zudadu/base/plat/Utf8.h"

#include <cstring>
#include <string>

namespace plat {

// Opcodes. A word <= 0 is a jump to index -word.
enum RegexOp : int32_t {
  // Opcodes are positive, so none can be taken for a jump. The words after an opcode are its
  // operands and may hold a value of zero: \0 compiles to OpChar followed by 0, which is no jump.
  OpAnyButLineTerm = 1,
  OpAny = 2,
  OpChar = 3,
  OpCharNoCase = 4,
  OpClass = 5,
  OpNotClass = 6,
  OpLineStart = 11,
  OpLineEnd = 12,
  OpWordBoundary = 13,
  OpNotWordBoundary = 14,
  // The operand is the index of one way on, and the word after it begins the other. OpSplit
  // prefers the operand and OpLazySplit the following word, which is what makes a quantifier
  // greedy or lazy.
  OpSplit = 21,
  OpLazySplit = 22,
  OpSave = 23,
  // Both group openers carry three operands: a first capture slot, a count of slots, and a jump to
  // the group's entry. See group() for how they are worked out.
  OpCaptureStart = 24,
  OpGroupStart = 25,
};

namespace {

// Programs are indexed with signed 32-bit words.
constexpr size_t MaxProgramWords = 0x3FFFFFFF;
// Bounds the recursion from group() through alternation(), sequence(), term() and atom() back to
// group().
constexpr int MaxDepth = 16;

struct Range {
  int32_t lo, hi;
};
const Range digitRanges[] = {{0x30, 0x39}};
// The not-sets are exact complements over 0 to 0x10FFFF and must change together with their
// positive sets. They are needed inside brackets, where \D is one part of a larger union and
// cannot negate the whole class; outside brackets escape() uses OpNotClass with the positive set.
const Range notDigitRanges[] = {{0x00, 0x2F}, {0x3A, 0x10FFFF}};
const Range spaceRanges[] = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                             {0x180E, 0x180E}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                             {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const Range notSpaceRanges[] = {{0x00, 0x08},     {0x0E, 0x1F},     {0x21, 0x9F},     {0xA1, 0x167F},
                                {0x1681, 0x180D}, {0x180F, 0x1FFF}, {0x200B, 0x2027}, {0x202A, 0x202E},
                                {0x2030, 0x205E}, {0x2060, 0x2FFF}, {0x3001, 0xFEFE}, {0xFF00, 0x10FFFF}};
// These ranges are not in ascending order, and charClass() also writes its pairs as they come in
// the pattern, so code reading a class cannot count on sorted or distinct pairs.
const Range wordRanges[] = {{0x30, 0x39}, {0x61, 0x7A}, {0x41, 0x5A}, {0x5F, 0x5F}};
const Range notWordRanges[] = {{0x00, 0x2F}, {0x3A, 0x40}, {0x5B, 0x5E}, {0x60, 0x60}, {0x7B, 0x10FFFF}};

struct RangeSet {
  const Range* ranges;
  int count;
};
template <size_t N>
RangeSet rangeSet(const Range (&r)[N]) {
  return RangeSet{r, (int)N};
}

const char metaChars[] = "^$\\.*+?()[]{}|";

// Zero is excluded because strchr would find the terminating NUL. The 0x80 bound is needed because
// strchr narrows its argument to a char: U+012E would otherwise be taken for '.' (0x2E).
bool isMeta(uint32_t c) { return c != 0 && c < 0x80 && strchr(metaChars, (int)c) != nullptr; }
bool isLineTerm(uint32_t c) { return c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029; }
bool isAsciiLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads one character of a pattern at p (p < end); invalid UTF-8 throws.
uint32_t readChar(const char*& p, const char* end) {
  unsigned char c = (unsigned char)*p++;
  if (c < 0x80) return c;
  // The lead byte is already consumed, so the 1 counts it back into the length given to the
  // decoder.
  uint32_t cp = utf8Decode(c, &p, (int)(end - p + 1));
  if (cp == kInvalidCodePoint) throw BadUtf8("Bad UTF-8 string");
  return cp;
}

// The escape letters shared by patterns, classes and replacements:
// \n \r \t \v \f \cX \xHH \uHHHH. p points after the letter. Returns
// false when the letter is none of them.
bool readCommonEscape(uint32_t letter, const char*& p, const char* end, uint32_t& out) {
  switch (letter) {
  case 'n': out = '\n'; return true;
  case 'r': out = '\r'; return true;
  case 't': out = '\t'; return true;
  case 'v': out = 0x0B; return true;
  case 'f': out = 0x0C; return true;
  case 'c':
    if (p >= end || !isAsciiLetter((unsigned char)*p)) throw Exception("expected control letter after '\\c'");
    // Keeping the low five bits maps either case to the same control character: J (0x4A) and j
    // (0x6A) both give 10, a line feed.
    out = (unsigned char)*p++ & 31;
    return true;
  case 'x': {
    // The second digit is looked at only when the first is valid and two bytes remain, so testing
    // h2 alone covers a short or malformed escape.
    int h1 = p < end ? hexDigitValue((unsigned char)p[0]) : -1;
    int h2 = h1 >= 0 && end - p >= 2 ? hexDigitValue((unsigned char)p[1]) : -1;
    if (h2 < 0) throw Exception("expected hex escape after '\\x'");
    p += 2;
    out = (uint32_t)(h1 << 4 | h2);
    return true;
  }
  case 'u': {
    // Reads exactly four hex digits and moves p only when all of them are valid.
    auto hex4 = [&](uint32_t& v) {
      if (end - p < 4) return false;
      v = 0;
      for (int i = 0; i < 4; i++) {
        int h = hexDigitValue((unsigned char)p[i]);
        if (h < 0) return false;
        v = v << 4 | (uint32_t)h;
      }
      p += 4;
      return true;
    };
    uint32_t code;
    if (!hex4(code)) throw Exception("expected Unicode escape after '\\u'");
    if (code >= 0xDC00 && code <= 0xDFFF) throw Exception("unexpected low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      uint32_t low;
      if (end - p < 2 || p[0] != '\\' || p[1] != 'u') throw Exception("expected low surrogate after high surrogate");
      p += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) throw Exception("expected low surrogate after high surrogate");
      code = 0x10000 + ((code & 0x3FF) << 10 | (low & 0x3FF));
    }
    out = code;
    return true;
  }
  default: return false;
  }
}

// Finds the closing '/' of a delimited body starting at p; throws on a
// missing end.
const char* scanDelimitedBody(const char* p, const char* end) {
  while (p < end) {
    const char* at = p;
    uint32_t c = readChar(p, end);
    if (c == '/') return at;
    if (c == '\\') {
      if (p >= end) throw Exception("unterminated escape sequence");
      // Skips the escaped character whole, so that neither \/ ends the body nor \[ opens a class.
      readChar(p, end);
    } else if (c == '[') {
      // Inside a class a '/' does not end the body, so [/] needs no backslash. The first unescaped
      // ']' closes the class, even directly after '[' or '[^', as charClass() also has it.
      for (;;) {
        if (p >= end) throw Exception("expected terminating ']'");
        uint32_t d = readChar(p, end);
        if (d == ']') break;
        if (d == '\\') {
          if (p >= end) throw Exception("unterminated escape sequence");
          readChar(p, end);
        }
      }
    }
  }
  throw Exception("expected terminating '/'");
}

// Reads flags from NUL-terminated text and leaves p at the first character that is no letter,
// digit or underscore, so a caller can go on parsing there: "im, x" stops at the comma. A repeated
// flag throws.
uint32_t readFlags(const char*& p) {
  uint32_t flags = 0;
  for (;; ++p) {
    char c = *p;
    uint32_t bit = c == 'm'   ? (uint32_t)Regex::MultiLine
                   : c == 's' ? (uint32_t)Regex::DotAll
                   : c == 'i' ? (uint32_t)Regex::IgnoreCase
                              : 0u;
    if (bit) {
      if (flags & bit) throw ExceptionFmt("invalid flag '%c'", c);
      flags |= bit;
    } else if (c == 'g' || c == 'y') {
      throw ExceptionFmt("unsupported flag '%c'", c);
    } else if (isAsciiLetter((unsigned char)c) || (c >= '0' && c <= '9') || c == '_') {
      throw ExceptionFmt("invalid flag '%c'", c);
    } else {
      return flags;
    }
  }
}

} // namespace

// A recursive-descent compiler that writes straight into the Regex it is given. Each parsing
// method returns the entry index of its piece, which need not be the first word it emitted: for a*
// the split comes after the body. Whoever joins pieces must therefore jump to the returned index;
// a finished piece leaves by falling through to the next word emitted.
class RegexCompiler {
public:
  RegexCompiler(Regex& re, const char* p, const char* end, bool delimited)
    : re_(re), prog_(re.program_), p_(p), end_(end), delimited_(delimited) {}

  void compile() {
    // Only a first estimate, skipped when it exceeds the limit; emit() enforces the limit itself.
    size_t reserve = 4 * ((size_t)(end_ - p_) + 14);
    if (reserve <= MaxProgramWords) prog_.reserve(reserve);
    // Search prefix: try every start position, earliest first.
    emit(OpAny);
    // This is word 1. It first falls through to try the body at the current position, and only
    // then goes back to word 0, which consumes a character and comes round again. OpAny there lets
    // a search cross line ends whatever the flags say.
    emit(OpLazySplit);
    emit(0);
    emit(OpSave);
    emit(0);
    // The body's entry is known only after parsing, so a placeholder is kept here. For a|b the
    // body starts at word 6 but is entered at 9, and this word becomes -9.
    size_t jumpToBody = emit(0);
    // Starting at the split rather than at word 0 lets a match begin before any character is
    // consumed.
    re_.startIndex_ = 1;
    int32_t body = alternation();
    // The parse stops early at an unmatched ')' or, in delimited form, at an unescaped '/'.
    if (p_ < end_) throw ExceptionFmt("trailing characters: \"%.*s\"", (int)(end_ - p_), p_);
    re_.bodyEntry_ = body;
    patch(jumpToBody, -body);
    emit(OpSave);
    emit(1);
  }

private:
  // Appends a word; returns its index. The program grows as needed.
  size_t emit(int32_t w) {
    // Keeps every index, and its negation as a jump, within a signed 32-bit word.
    if (prog_.size() >= MaxProgramWords) throw Exception("regular expression too large");
    prog_.push_back(w);
    return prog_.size() - 1;
  }
  void patch(size_t at, int32_t w) {
    PLAT_ASSERT(at < prog_.size());
    prog_[at] = w;
  }
  int32_t here() const { return (int32_t)prog_.size(); }

  bool atEnd() const { return p_ >= end_; }
  // Requires that the end is not reached, since readChar() reads a byte unconditionally. term() is
  // called only after sequenceEnds() has returned false, which ensures this for atom().
  uint32_t peek() const {
    const char* q = p_;
    return readChar(q, end_);
  }
  uint32_t next() { return readChar(p_, end_); }
  bool accept(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // Joins the branches from the left, each new split trying what came before it first. For a|b,
  // 'a' is at 6 and 7, word 8 is the jump out, the split at 9 has operand 6, word 11 jumps to 'b'
  // at 12, and word 8 is patched to -14, just past 'b'. With a third branch, the next split's
  // operand is 9.
  int32_t alternation() {
    int32_t entry = sequence();
    while (accept('|')) {
      size_t k = emit(0);
      emit(OpSplit);
      emit(entry);
      size_t k3 = emit(0);
      int32_t second = sequence();
      patch(k, -here());
      patch(k3, -second);
      entry = (int32_t)k + 1;
    }
    return entry;
  }

  bool sequenceEnds() const {
    if (atEnd()) return true;
    char c = *p_;
    return c == '|' || c == ')' || (delimited_ && c == '/');
  }

  int32_t sequence() {
    // An empty sequence emits nothing; its entry is whatever word comes next, which is how a| and
    // () work.
    if (sequenceEnds()) return here();
    int32_t entry = term();
    while (!sequenceEnds()) {
      // The next term may be entered in its middle, so a jump links the two. In ab* the word at 8
      // leads to the split at 11, not to 'b' at 9.
      size_t j = emit(0);
      int32_t t = term();
      patch(j, -t);
    }
    return entry;
  }

  int32_t term() {
    // Returns before quantifiers are looked at, so in ^* the star reaches atom() as a bare
    // metacharacter and throws. A second quantifier, as in a**, ends the same way.
    if (accept('^')) return (int32_t)emit(OpLineStart);
    if (accept('$')) return (int32_t)emit(OpLineEnd);
    int32_t s = atom();
    if (atEnd()) return s;
    char q = *p_;
    if (q == '{') throw Exception("unsupported UNSAFE counted quantifier");
    if (q != '*' && q != '+' && q != '?') return s;
    ++p_;
    int32_t op = accept('?') ? OpLazySplit : OpSplit;
    // The split sits after the body and leads back to it. Entering at the split allows zero
    // rounds; '+' below emits the same words but enters at the body, forcing one.
    if (q == '*') {
      int32_t k = (int32_t)emit(op);
      emit(s);
      return k;
    }
    if (q == '+') {
      emit(op);
      emit(s);
      return s;
    }
    int32_t k = here();
    // Runs after the body and skips the split, so the body is not repeated. For a? the body is at
    // 6 and 7, this word at 8 is -11, and the split at 9 and 10 is the entry.
    emit(-(k + 3));
    emit(op);
    emit(s);
    return k + 1;
  }

  int32_t atom() {
    uint32_t c = peek();
    if (c == '(') return group();
    if (c == '.') {
      ++p_;
      return (int32_t)emit((re_.flags_ & Regex::DotAll) ? OpAny : OpAnyButLineTerm);
    }
    if (c == '[') return charClass();
    if (c == '\\') {
      // Word boundaries are handled before escape(), which would reject the letters b and B.
      // Inside a class \b means backspace instead.
      if (end_ - p_ >= 2 && p_[1] == 'b') {
        p_ += 2;
        return (int32_t)emit(OpWordBoundary);
      }
      if (end_ - p_ >= 2 && p_[1] == 'B') {
        p_ += 2;
        return (int32_t)emit(OpNotWordBoundary);
      }
      ++p_;
      return escape();
    }
    if (isMeta(c)) throw ExceptionFmt("unexpected metacharacter '%c'", (char)c);
    if (delimited_ && isLineTerm(c)) throw Exception("illegal line break in literal");
    next();
    return emitChar(c);
  }

  int32_t emitChar(uint32_t c) {
    int32_t k = (int32_t)emit((re_.flags_ & Regex::IgnoreCase) ? OpCharNoCase : OpChar);
    emit((int32_t)c);
    return k;
  }

  // Layout of a class: opcode, number of pairs, then lo and hi of each pair, both inclusive. \d
  // gives OpClass, 1, 0x30, 0x39.
  int32_t emitRanges(int32_t op, RangeSet rs) {
    int32_t k = (int32_t)emit(op);
    emit(rs.count);
    for (int i = 0; i < rs.count; i++) {
      emit(rs.ranges[i].lo);
      emit(rs.ranges[i].hi);
    }
    return k;
  }

  // Group depth, restored however the group ends.
  struct DepthGuard {
    explicit DepthGuard(int32_t& d) : depth(d) {
      if (++depth > MaxDepth) {
        // A destructor does not run for an object whose constructor throws, so the count is taken
        // back by hand.
        --depth;
        throw Exception("unsupported depth of nested expressions");
      }
    }
    ~DepthGuard() { --depth; }
    int32_t& depth;
  };

  int32_t group() {
    ++p_;  // '('
    bool capture = true;
    // Any other character after "(?" leaves the '?' in place, and atom() then throws on it as a
    // metacharacter.
    if (end_ - p_ >= 2 && p_[0] == '?') {
      char c = p_[1];
      if (c == ':') {
        capture = false;
        p_ += 2;
      } else if (c == '=' || c == '!') {
        throw ExceptionFmt("unsupported lookahead assertion '(?%c...'", c);
      }
    }
    DepthGuard guard(re_.depth_);
    int32_t before = re_.groupCount_;
    int32_t k = 0;
    // Numbered at the opening parenthesis, before the inside is parsed, so an outer group gets a
    // lower number than those nested in it. Group k uses slots 2k and 2k+1; slots 0 and 1 hold the
    // whole match.
    if (capture) k = ++re_.groupCount_;
    int32_t start = (int32_t)emit(capture ? OpCaptureStart : OpGroupStart);
    emit(capture ? 2 * k : 2 * (before + 1));
    size_t countAt = emit(0);
    size_t jumpAt = emit(0);
    int32_t inner = alternation();
    if (!accept(')')) throw Exception("expected closing ')'");
    // Groups opened inside this one, itself not counted. In ((a)b) the outer group has k = 1 and
    // one nested group: its first slot is 2 and the count is 3, covering slots 3 to 5. For (?:(a))
    // the first slot is 2 and the count is 2, covering slots 2 and 3.
    int32_t nested = re_.groupCount_ - (capture ? k : before);
    if (capture) {
      emit(OpSave);
      emit(2 * k + 1);
      patch(countAt, 2 * nested + 1);
    } else {
      patch(countAt, 2 * nested);
    }
    patch(jumpAt, -inner);
    return start;
  }

  // An escape outside a class; p_ is after the backslash.
  int32_t escape() {
    if (atEnd()) throw Exception("unterminated escape sequence");
    uint32_t c = next();
    switch (c) {
    case 'd': return emitRanges(OpClass, rangeSet(digitRanges));
    case 'D': return emitRanges(OpNotClass, rangeSet(digitRanges));
    case 's': return emitRanges(OpClass, rangeSet(spaceRanges));
    case 'S': return emitRanges(OpNotClass, rangeSet(spaceRanges));
    case 'w': return emitRanges(OpClass, rangeSet(wordRanges));
    case 'W': return emitRanges(OpNotClass, rangeSet(wordRanges));
    default: break;
    }
    uint32_t cp;
    if (readCommonEscape(c, p_, end_, cp)) return emitChar(cp);
    if (c == '0') {
      // A digit after \0 is refused, so \07 is not silently read as a NUL followed by 7.
      if (!atEnd() && *p_ >= '0' && *p_ <= '9') throw Exception("illegal decimal escape sequence");
      return emitChar(0);
    }
    if (c >= '1' && c <= '9') throw Exception("unsupported UNSAFE backreference");
    if (isAsciiLetter(c)) throw ExceptionFmt("invalid escape sequence '\\%c'", (char)c);
    // Punctuation and non-ASCII characters stand for themselves; reserving the remaining letters
    // and digits turns a mistyped escape into an error.
    return emitChar(c);
  }

  // One class atom: a character (returns true) or an inserted escape range
  // set (returns false, ranges appended).
  bool classAtom(uint32_t& cp, int& pairs) {
    uint32_t c = next();
    if (c != '\\') {
      cp = c;
      return true;
    }
    if (atEnd()) throw Exception("unterminated escape sequence");
    c = next();
    RangeSet rs{nullptr, 0};
    switch (c) {
    case 'd': rs = rangeSet(digitRanges); break;
    case 'D': rs = rangeSet(notDigitRanges); break;
    case 's': rs = rangeSet(spaceRanges); break;
    case 'S': rs = rangeSet(notSpaceRanges); break;
    case 'w': rs = rangeSet(wordRanges); break;
    case 'W': rs = rangeSet(notWordRanges); break;
    default: break;
    }
    // The pairs go straight into the program, so the caller must already have emitted the class
    // header and must be writing nothing else in between; pairs keeps the count in step.
    if (rs.ranges) {
      for (int i = 0; i < rs.count; i++) {
        emit(rs.ranges[i].lo);
        emit(rs.ranges[i].hi);
      }
      pairs += rs.count;
      return false;
    }
    if (c == 'b') {
      cp = 0x08;
      return true;
    }
    if (readCommonEscape(c, p_, end_, cp)) return true;
    if (c == '0') {
      if (!atEnd() && *p_ >= '0' && *p_ <= '9') throw Exception("illegal decimal escape sequence");
      cp = 0;
      return true;
    }
    if ((c >= '1' && c <= '9') || isAsciiLetter(c)) throw ExceptionFmt("invalid class escape sequence '\\%c'", (char)c);
    cp = c;
    return true;
  }

  int32_t charClass() {
    ++p_;  // '['
    bool negated = accept('^');
    int32_t k = (int32_t)emit(negated ? OpNotClass : OpClass);
    size_t countAt = emit(0);
    int pairs = 0;
    for (;;) {
      if (atEnd()) throw Exception("expected closing ']'");
      if (accept(']')) break;
      uint32_t first;
      // A set such as \d has no single character to start a range with, so a '-' after it is read
      // as the next atom.
      if (!classAtom(first, pairs)) continue;
      uint32_t last = first;
      // A '-' between two atoms makes a range; before ']' it is literal.
      if (end_ - p_ >= 2 && p_[0] == '-' && p_[1] != ']') {
        ++p_;
        uint32_t second;
        if (classAtom(second, pairs)) {
          last = second;
        } else {
          // An escape range after '-': both are ordinary characters.
          emit((int32_t)first);
          // For [a-\d] the digit pair is already written by classAtom(); a-a is added here and '-'
          // to '-' below, three pairs in all.
          emit((int32_t)first);
          first = last = '-';
          pairs++;
        }
      }
      emit((int32_t)first);
      emit((int32_t)last);
      pairs++;
    }
    // The count is unknown until ']' is reached. An empty [] keeps zero pairs.
    patch(countAt, pairs);
    return k;
  }

  Regex& re_;
  std::vector<int32_t>& prog_;
  const char* p_;
  const char* end_;
  bool delimited_;
};

Regex::Regex() = default;

Regex::Regex(const char* pattern, uint32_t flags) : flags_(flags) {
  // Null is treated as the empty pattern. The length comes from strlen, so a NUL character can be
  // expressed only by an escape.
  if (!pattern) pattern = "";
  RegexCompiler(*this, pattern, pattern + strlen(pattern), false).compile();
  analyse();
}

Regex::~Regex() = default;

// bodyEnd is exclusive and stands at the closing '/'. The delimited mode makes an unescaped '/'
// end a sequence and a raw line break outside a class or escape throw.
std::unique_ptr<Regex> Regex::compileDelimited(const char* body, const char* bodyEnd, uint32_t flags) {
  std::unique_ptr<Regex> re(new Regex());
  re->flags_ = flags;
  re->delimited_ = true;
  RegexCompiler(*re, body, bodyEnd, true).compile();
  re->analyse();
  return re;
}

// The cursor moves only once everything has succeeded, to just past the flags; on an exception it
// still points at the opening '/'.
std::unique_ptr<Regex> Regex::fromDelimited(const char** cursor) {
  const char* p = *cursor;
  if (!p || *p != '/') throw Exception("expected '/'-delimited regex");
  const char* body = p + 1;
  const char* bodyEnd = scanDelimitedBody(body, body + strlen(body));
  const char* q = bodyEnd + 1;
  // Flags stand after the body but must be read first, because the choice of opcodes for '.' and
  // for single characters depends on them.
  uint32_t flags = readFlags(q);
  std::unique_ptr<Regex> re = compileDelimited(body, bodyEnd, flags);
  *cursor = q;
  return re;
}

std::unique_ptr<Regex> Regex::fromSubstitution(const char** cursor, String& replacement) {
  const char* p = *cursor;
  if (!p || p[0] != 's' || p[1] != '/') throw Exception("expected 's/../../' substitution");
  const char* body = p + 2;
  const char* textEnd = body + strlen(body);
  const char* bodyEnd = scanDelimitedBody(body, textEnd);
  const char* q = bodyEnd + 1;
  std::string repl;
  // Unlike in the pattern, a '[' has no meaning here, so a '/' ends the replacement unless it is
  // escaped.
  for (;;) {
    if (q >= textEnd) throw Exception("expected terminating '/'");
    const char* at = q;
    uint32_t c = readChar(q, textEnd);
    if (c == '/') break;
    if (c != '\\') {
      repl.append(at, (size_t)(q - at));
      continue;
    }
    if (q >= textEnd) throw Exception("unterminated escape sequence");
    const char* escAt = q;
    uint32_t e = readChar(q, textEnd);
    uint32_t cp;
    if (readCommonEscape(e, q, textEnd, cp)) {
      if (cp == 0) throw Exception("illegal NUL in replacement");
      // Four bytes hold the longest UTF-8 encoding of a code point.
      char buf[4];
      char* w = buf;
      utf8Encode(cp, &w);
      repl.append(buf, (size_t)(w - buf));
    } else if (isAsciiLetter(e)) {
      throw ExceptionFmt("invalid escape sequence '\\%c'", (char)e);
    } else {
      // Other escapes lose only their backslash: \/ becomes a plain '/'.
      repl.append(escAt, (size_t)(q - escAt));
    }
  }
  uint32_t flags = readFlags(q);
  std::unique_ptr<Regex> re = compileDelimited(body, bodyEnd, flags);
  // Assigned after compilation, so a bad pattern or flag leaves the caller's replacement as it
  // was.
  replacement.assign(repl.c_str(), (int)repl.size());
  *cursor = q;
  return re;
}

String Regex::escape(const char* text, bool delimited) {
  if (!text) text = "";
  const char* p = text;
  const char* end = text + strlen(text);
  std::string out;
  out.reserve((size_t)(end - p) + 8);
  if (p < end && *p >= '0' && *p <= '9') {
    out += "\\u003";
    out += *p++;
  }
  while (p < end) {
    unsigned char c = (unsigned char)*p;
    if (c < 0x80) {
      ++p;
      if (isMeta(c)) {
        out += '\\';
        out += (char)c;
      } else if (delimited && c == '/') {
        out += "\\/";
      } else if (delimited && c == '\r') {
        // Raw line breaks would make a delimited pattern throw in atom(), so they are written as
        // escapes, as are U+2028 and U+2029 below.
        out += "\\r";
      } else if (delimited && c == '\n') {
        out += "\\n";
      } else {
        out += (char)c;
      }
      continue;
    }
    const char* at = p++;
    uint32_t cp = utf8Decode(c, &p, (int)(end - at));
    if (cp == kInvalidCodePoint) {
      // Copying invalid bytes would make the resulting pattern throw when compiled; an empty class
      // compiles and contains no character.
      out += "[]";
    } else if (delimited && (cp == 0x2028 || cp == 0x2029)) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(at, (size_t)(p - at));
    }
  }
  return String(out.c_str(), (int)out.size());
}

} // namespace plat
