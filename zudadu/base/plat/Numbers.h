#pragma once
// Integer parsing that never disturbs errno and reports failures as a false
// result or plat::BadNum; hexadecimal digits and hex decoding.
//
// All parsers are base-parameterised like strtol (leading blanks and a "+"
// accepted; a "-" by the signed forms only). The cursor forms advance the
// cursor past the digits on success and accept trailing text; on failure the
// output and the cursor are left as they were.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"

#include <cstdint>

namespace plat {

class BadNum : public Exception {
public:
  explicit BadNum(const char* text) : Exception(text) {}
};

bool parseInt(int& out, const char** cursor, int base);
bool parseInt(int& out, char** cursor, int base);
// No "-" anywhere in the consumed text.
bool parseUInt(unsigned& out, const char** cursor, int base);
bool parseUInt(unsigned& out, char** cursor, int base);
bool parseS64(int64_t& out, const char** cursor, int base);
bool parseS64(int64_t& out, char** cursor, int base);
bool parseU64(uint64_t& out, const char** cursor, int base);
bool parseU64(uint64_t& out, char** cursor, int base);

// Failure throws BadNum "Failed to parse integer" (int and unsigned),
// "Failed to parse S64 integer" or "Failed to parse U64 integer".
int parseIntOrThrow(const char** cursor, int base);
int parseIntOrThrow(char** cursor, int base);
unsigned parseUIntOrThrow(const char** cursor, int base);
unsigned parseUIntOrThrow(char** cursor, int base);
int64_t parseS64OrThrow(const char** cursor, int base);
int64_t parseS64OrThrow(char** cursor, int base);
uint64_t parseU64OrThrow(const char** cursor, int base);
uint64_t parseU64OrThrow(char** cursor, int base);

// The whole text must be consumed; same messages.
int64_t parseS64Whole(const char* text, int base);
uint64_t parseU64Whole(const char* text, int base);

// The whole text must be consumed and min <= value <= max; failure throws
// BadNum with message, or "Failed to parse integer" when it is null.
int parseIntRange(const char* text, int base, const char* message, int min, int max);
unsigned parseUIntRange(const char* text, int base, const char* message, unsigned min,
                        unsigned max);
unsigned parseUIntRange(const char* text, int base, unsigned min, unsigned max);

// The run of decimal digits at p (no blanks, no sign), up to end (null: up
// to the NUL). Returns the first byte after the run, p itself when there is
// no digit; out gets the run's value, saturating at UINT64_MAX.
const char* scanDecimal(const char* p, const char* end, uint64_t& out);

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other character
// (also for values outside 0..255).
int hexDigitValue(int ch);
// For 0-9, a-f, A-F: acc = acc * 16 + digit value and true; otherwise false
// with acc unchanged.
bool hexDigitAccumulate(char ch, unsigned& acc);
// Decodes n bytes from 2n hex digits; false at the first bad digit, with
// bytes left untouched.
bool hexDecode(const char* text, int n, unsigned char* bytes);
// Decodes a whole hex text into the buffer: on success the buffer takes the
// new bytes and is no longer marked secure (its old data wiped first when it
// was); false for a null text, an odd length or a bad digit, the buffer then
// keeping its old data.
bool hexToBin(const char* text, MBuf<unsigned char>& out);

} // namespace plat
