#pragma once
// C-string helpers used instead of the system library's: null-safe lengths,
// bounded copies and appends that never split a UTF-8 character, and the
// program's one allocation routine.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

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

// New heap copy of strLenMax(str, len) bytes plus a NUL; null gives an
// empty (null) String.
String strDup(const char* str, int len = -1);

// Copies min(size - 1, length(src)) bytes and a NUL (no UTF-8 care);
// returns length(src). size must be at least 1.
int strCopyBounded(char* dst, const char* src, size_t size);

// Appends srcLen bytes (-1: to the NUL) of src to the text in a buffer of
// dstSize bytes; a multi-byte character cut by the limit is dropped whole.
void strCatBounded(char* dst, size_t dstSize, const char* src, int srcLen = -1);

// Appends printf-style output to the text in a fixed buffer; a cut output
// never ends inside a UTF-8 character. dst[size - 1] is always NUL.
void strCatVPrintf(char* dst, size_t size, const char* fmt, va_list ap)
  __attribute__((format(printf, 3, 0)));
void strCatPrintf(char* dst, size_t size, const char* fmt, ...)
  __attribute__((format(printf, 3, 4)));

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

// Writes n zero bytes in a way the compiler does not remove.
void secureZero(void* p, size_t n);

// Compares n bytes examining all of them whatever the contents.
bool memEqualConstTime(const void* a, const void* b, size_t n);

} // namespace plat
