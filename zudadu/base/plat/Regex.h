#pragma once
// A regular-expression engine over UTF-8 text with a small, safe syntax: no
// back-references, no counted repetition and no look-around, so that every
// search runs in time proportional to the subject's length times the
// program's length (a breadth-first automaton; see RegexMatcher.cpp). A
// lazily built, size-bounded deterministic automaton (RegexDfa.h) first
// finds where the match lies, so that groups are only looked for over it:
// by a depth-first matcher over short spans (RegexBacktrack.h), else by the
// thread matcher.
//
// Syntax: literals, '.', [classes] with ranges and negation, \d \D \s \S \w
// \W, \b \B, ^ $, groups ( ) and (?: ), alternation |, the quantifiers * + ?
// and their lazy forms *? +? ??, the escapes \n \r \t \v \f \cX \xHH \uHHHH
// (surrogate pairs joined) and \0. Compile errors are plat::Exception with
// an empty tag; invalid UTF-8 in a pattern throws plat::BadUtf8.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class RegexMatcher;
class RegexDfa;

class Regex {
public:
  enum Flag : uint32_t {
    DotAll = 1,      // 's': '.' also matches line terminators
    MultiLine = 2,   // 'm': ^ and $ also at line terminators
    IgnoreCase = 4,  // 'i': ASCII letters without case
  };

  // Compiles the whole pattern (NUL-terminated UTF-8).
  explicit Regex(const char* pattern, uint32_t flags = 0);
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  // "/body/flags" at *cursor; the cursor is left after the flags.
  static std::unique_ptr<Regex> fromDelimited(const char** cursor);
  // "s/body/replacement/flags" at *cursor; the replacement (escapes
  // resolved) goes to replacement, the cursor is left after the flags.
  static std::unique_ptr<Regex> fromSubstitution(const char** cursor, String& replacement);
  // A pattern matching text literally; delimited also quotes '/' and line
  // terminators for use inside "/.../".
  static String escape(const char* text, bool delimited);

  int numGroups() const { return groupCount_; }
  uint32_t flags() const { return flags_; }
  const std::vector<int32_t>& program() const { return program_; }

  // The leftmost match in [start, *end) (end null or *end null: up to the
  // NUL). Returns its start, or null; *end (when given) receives the
  // match's end (null without a match). groupStarts[i] / groupEnds[i]
  // receive group i + 1 (null when it took no part), for i < groupCount
  // (clamped to numGroups()).
  const char* search(const char* start, const char** end, const char** groupStarts, const char** groupEnds,
                     int groupCount) const;
  // True when the expression matches anywhere.
  bool test(const char* start, const char* end = nullptr) const;
  // True when the expression matches the whole subject.
  bool matchesWhole(const char* start, const char* end = nullptr) const;
  // A copy of group 1 of the first match, or a null String.
  String extractGroup(const char* subject) const;

  // Appends to out the template expanded for up to maxCount matches ($$ $&
  // $` $' $n), with the text between matches when copyUnmatched is set.
  void replace(const char* subject, const char* tmpl, DString& out, bool copyUnmatched, int maxCount) const;
  void replaceFirst(const char* subject, const char* tmpl, DString& out, bool copyUnmatched) const {
    replace(subject, tmpl, out, copyUnmatched, 1);
  }
  void replaceAll(const char* subject, const char* tmpl, DString& out, bool copyUnmatched) const {
    replace(subject, tmpl, out, copyUnmatched, 0x7FFFFFFF);
  }
  // Appends the pieces between matches, each followed by the texts of the
  // groups (null entries for groups that took no part).
  void split(const char* subject, std::vector<String>& out) const;

private:
  friend class RegexMatcher;
  friend class RegexCompiler;
  friend class RegexDfa;
  friend struct RegexAccess;
  Regex();
  // Fills the first-byte table and builds the automaton.
  void analyse();
  void analyseFirstBytes();
  // Compiles the body [body, bodyEnd) of a '/'-delimited form.
  static std::unique_ptr<Regex> compileDelimited(const char* body, const char* bodyEnd, uint32_t flags);

  std::vector<int32_t> program_;
  int32_t bodyEntry_ = -1;
  int32_t startIndex_ = -1;
  int32_t groupCount_ = 0;
  uint32_t flags_ = 0;
  int32_t depth_ = 0;
  bool delimited_ = false;
  // Bytes that can begin a match (filled by analyse); when a match can be
  // empty or begin with any character, canSkip_ is false.
  bool canSkip_ = false;
  int firstByteCount_ = 0;
  unsigned char firstByte_ = 0;
  bool firstBytes_[256] = {};
  // Finds where matches lie before the breadth-first matcher runs.
  std::unique_ptr<RegexDfa> dfa_;
};

} // namespace plat
