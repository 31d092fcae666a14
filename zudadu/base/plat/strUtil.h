#pragma once
// C-string helpers used instead of the system library's: null-safe lengths
// and comparisons, bounded copies and appends that never split a UTF-8
// character, tokenisers on writable strings, trimming, string vectors,
// globbing, secret wiping, and the program's one allocation routine.
//
// Unless a comment says otherwise a null string is treated as absent (as
// the empty string), never as an error.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plat {

class String;

// The program's allocation routine: never returns null (throws
// std::bad_alloc on exhaustion); release with free().
void* safeMalloc(size_t n);
void* safeRealloc(void* p, size_t n);

// Null-safe length (signed 32-bit).
int strLen(const char* str);
// maxLen < 0: strLen; otherwise the length up to the first NUL but at most
// maxLen; null or maxLen 0 gives 0.
int strLenMax(const char* str, int maxLen);

// New heap copy of strLenMax(str, len) bytes plus a NUL; null gives a null
// String.
String strDup(const char* str, int len = -1);
// A copy of the whole string in a block from the system's malloc (so it may
// be handed to code that releases it with free()); null gives a null String.
String strDupMalloc(const char* str);

// strcmp order; null equals null and orders before any string.
int strCmpNullSafe(const char* a, const char* b);

// Null or empty prefix: true; null str: true only for an empty prefix.
bool strStartsWith(const char* str, const char* prefix);
bool strStartsWithNoCase(const char* str, const char* prefix);
// Null suffix: true; null str: true only for an empty suffix.
bool strEndsWith(const char* str, const char* suffix);
bool strEndsWithNoCase(const char* str, const char* suffix);

// Case-insensitive search; a null or empty needle gives haystack, a null
// haystack gives null.
const char* strCaseFind(const char* haystack, const char* needle);
char* strCaseFind(char* haystack, const char* needle);

// True when ch occurs in str before end (null end: no limit) and before the
// NUL.
bool strHasChar(const char* str, const char* end, char ch);
// Removes in place every byte that occurs in set.
void strRemoveChars(char* str, const char* set);
// Space, tab, LF or CR: the blanks of every text format here.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// True when any byte is other than space, tab, LF or CR; null gives false.
bool strHasNonBlank(const char* str);
// Remove leading / trailing space, tab, CR and LF in place.
void strTrimLeft(char* str);
void strTrimRight(char* str);

// Splits text into lines: the line of data[pos, len) up to the next LF
// (without the LF nor a CR just before it); pos moves past the LF. False,
// with line and pos untouched, once pos has reached len.
bool nextLine(const char* data, size_t len, size_t& pos, std::string_view& line);

// 64-bit FNV-1a over the bytes of the text (null hashes like "").
uint64_t strHashFnv1a(const char* str);

// Copies min(size - 1, length(src)) bytes and a NUL (no UTF-8 care);
// returns length(src). A size of 0 writes nothing.
int strCopyBounded(char* dst, const char* src, size_t size);

// Appends srcLen bytes (-1: to the NUL) of src to the text in a buffer of
// dstSize bytes; a multi-byte character cut by the limit is dropped whole.
void strCatBounded(char* dst, size_t dstSize, const char* src, int srcLen = -1);
// Appends a text for people (a message) to the text in a buffer of dstSize
// bytes. What does not fit whole is cut after the last word that fits with
// the mark "\u2026" (three bytes) after it, the blanks before the cut
// dropped; a single word longer than the room is cut on a character
// boundary and marked. Without room for the mark the cut is
// strCatBounded's. dst[dstSize - 1] is always NUL; the result is valid
// UTF-8 when both texts are.
void strCatCutAtWord(char* dst, size_t dstSize, const char* src);

// Appends printf-style output to the text in a fixed buffer; a cut output
// never ends inside a UTF-8 character. dst[size - 1] is always NUL.
void strCatVPrintf(char* dst, size_t size, const char* fmt, va_list ap)
  __attribute__((format(printf, 3, 0)));
void strCatPrintf(char* dst, size_t size, const char* fmt, ...)
  __attribute__((format(printf, 3, 4)));

// Appends count copies of a code point (1-4 UTF-8 bytes each); when they do
// not all fit, only as many whole copies as fit with the terminator. A code
// point above U+10FFFF throws plat::Exception "Unicode out of range".
void strCatChars(char* dst, size_t dstSize, uint32_t codePoint, int count);

// After a byte-limited copy into p[0..n) whose last byte p[n-1] is the
// terminator: removes a multi-byte character cut short by the limit.
void utf8FixTruncation(char* p, size_t n);

// Appends to a fixed character array whose size is part of its type.
template <size_t N>
void strCatFixed(char (&dst)[N], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
void strCatFixed(char (&dst)[N], const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(dst, N, fmt, ap);
  va_end(ap);
}

// Tokenisers. The cursor is a char* inside a writable string; the delimiter
// that ends a token is overwritten by a NUL and the token returned.
// Without skipRepeats empty tokens are returned and the last token leaves
// the cursor null; with it, runs of delimiters count as one, leading and
// trailing ones produce nothing, and null is returned when no token is left.
char* strToken(char** cursor, char delim, bool skipRepeats = false);
// Any byte of delimSet is a delimiter; foundDelim (optional) receives the
// one that ended the token, 0 when none.
char* strTokenAny(char** cursor, const char* delimSet, char* foundDelim = nullptr,
                  bool skipRepeats = false);
// The delimiter is a whole string (an empty one never matches).
char* strTokenStr(char** cursor, const char* delimStr, bool skipRepeats = false);
// Cuts at the last ch: returns the part after it and leaves the cursor on
// the part before (the ch becomes NUL); no ch: returns the whole text and
// sets the cursor null; null cursor text gives null.
char* strSplitLast(char** cursor, char ch);
// Advances past bytes that occur in set; the cursor becomes null when the
// text ends.
void strSkipChars(char** cursor, const char* set);
// Advances past repeated occurrences of delimStr (delimLen bytes, -1: to its
// NUL); the cursor becomes null when the text ends.
void strSkipStr(char** cursor, const char* delimStr, int delimLen = -1);

// String vectors: each entry an owned copy.
// Appends a copy of str unless an equal string (null-safe) is present.
void addUniqueString(std::vector<String>& vec, const char* str);
// Copies of n given strings (null entries stay null).
std::vector<String> strVectorFromArray(int n, const char* const* strs);

// '*' matches any run of bytes (including none); every other pattern byte
// matches itself, ASCII letters in either case when not case-sensitive.
// Null pattern or text count as empty. Iterative, O(pattern x text).
bool globMatch(const char* pattern, const char* text, bool caseSensitive = true);

// Writes n zero bytes in a way the compiler does not remove.
void secureZero(void* p, size_t n);

// Compares n bytes examining all of them whatever the contents; n = 0 gives
// true.
bool memEqualConstTime(const void* a, const void* b, size_t n);

} // namespace plat
