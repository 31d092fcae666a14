#pragma once
// UTF-8 decoding, encoding, validation, repair and width; conversion to and
// from Latin-1; escaping of control characters. Invalid input never throws
// here: it is reported (false, kInvalidCodePoint), replaced (U+FFFD, "?")
// or escaped.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace plat {

constexpr uint32_t kInvalidCodePoint = 0xFFFFFFFFu;

// Thrown for malformed UTF-8 by the users of these routines. When the
// parameter "_BadUtf8Assert" is on, constructing one is a fatal assertion
// carrying the text instead.
class BadUtf8 : public Exception {
public:
  explicit BadUtf8(const char* text);
  // printf-style; the int selects this form and carries no data.
  BadUtf8(int fmtTag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
};

// The current value of "_BadUtf8Assert" (default off).
bool badUtf8Assert();

// Decodes one multi-byte character. cursor points just after the lead byte
// and is advanced over the continuation bytes consumed. available is the
// number of readable bytes counted from the lead byte (a negative value: the
// text is NUL-terminated, which no continuation byte can be).
// Returns kInvalidCodePoint for an ASCII lead byte, a lead byte with 1 or
// more than 4 leading one-bits, a truncated sequence, a bad continuation
// byte, a value above U+10FFFF, a surrogate, U+FDD0-U+FDEF, a value ending
// in FFFE or FFFF, or an over-long form. On failure the cursor is left after
// the bytes that belong to the bad sequence (at least the lead byte), so a
// caller stepping on treats each bad sequence once.
uint32_t utf8Decode(unsigned char lead, const char** cursor, int available);
uint32_t utf8Decode(unsigned char lead, char** cursor, int available);

// Writes a code point as UTF-8 (1 byte below 0x80, else 2-4 bytes) and
// advances the cursor; above U+10FFFF throws plat::Exception "Unicode out of
// range". The caller provides room for 4 bytes.
void utf8Encode(uint32_t codePoint, char** cursor);
// Number of bytes utf8Encode writes (0 above U+10FFFF).
int utf8EncodedLength(uint32_t codePoint);

// Moves back to the start of the previous character (over continuation
// bytes), never below limit; a null limit allows at most 4 bytes back.
void utf8Prev(const char** cursor, const char* limit);
void utf8Prev(char** cursor, const char* limit);

// Display columns: the sum of wcwidth over the characters (a negative width
// counts 1); stops at a NUL, at end (when not null) or at an invalid
// sequence.
int utf8Width(const char* begin, const char* end = nullptr);

// True when every character up to end (null: the NUL) decodes.
bool isValidUtf8(const char* begin, const char* end = nullptr);

// Clamps *start into [0, length] and moves it forward off continuation
// bytes; clamps *len (-1: to the end) to the rest and extends it so the range
// ends on a whole character. len may be null. Returns the length of str.
int utf8AlignRange(const char* str, int* start, int* len);

// A copy with each invalid sequence replaced by U+FFFD; stops at a NUL or at
// end; with maxBytes >= 0 stops before a character that would make the
// output longer than maxBytes bytes.
String utf8Sanitize(const char* begin, const char* end = nullptr, int maxBytes = -1);

// Each character below 256 becomes that byte, U+20AC becomes 0x80, every
// other character and every invalid sequence becomes "?"; stops at a NUL or
// after len bytes (-1: to the NUL). outLen (optional) receives the length.
String utf8ToLatin1(const char* text, int len = -1, int* outLen = nullptr);
// Byte 0x80 becomes U+20AC, other bytes from 0x80 become the code point of
// the same value; the rest is copied. len -1: to the NUL.
String latin1ToUtf8(const char* bytes, int len = -1);
// The same conversions into a byte buffer that takes the result.
void latin1BufFromUtf8(MBuf<unsigned char>& out, int len, const char* data);
void utf8BufFromLatin1(MBuf<unsigned char>& out, int len, const unsigned char* data);

// For log output: the escape byte is doubled, valid non-ASCII characters are
// kept, and control bytes (below 32, or 127) and the bytes of invalid
// sequences are written in caret notation: the escape byte, "M" when the top
// bit is set (then dropped), then "^" and (v XOR 64) for v < 33 or 127, else
// "-" and v.
String escapeControlChars(const char* text, char escapeChar);

// A text from another's hands (a path, a link's target, a reason that
// names one) as shown to the user, so that it cannot pose as text of the
// page's own, nor reorder or hide characters: every character that could
// do so is written visibly as an escape and the rest is kept. A backslash
// is doubled; LF, CR and tab are written "\n", "\r", "\t", other C0
// controls and DEL "\x" and two upper-case hexadecimal digits ("\x1B");
// C1 controls (NEL too), the line and paragraph separators, the format
// characters (Unicode category Cf: the bidirectional controls U+061C,
// U+200E, U+200F, U+202A-U+202E and U+2066-U+2069, the zero-width space and
// joiners, the word joiner, U+FEFF, the soft hyphen, the tags, ...) and the
// other characters drawn as nothing (the Hangul fillers, the combining
// grapheme joiner, ...; not the variation selectors of emoji) "\u" and
// four digits ("\u202E"), or "\U" and eight above U+FFFF; each byte
// of an invalid sequence (utf8Decode) "\x" and its two digits ("\xFF",
// never below 80, so unlike a control). Null gives "". Nothing else is
// changed: no "/" is added or taken, so a path stays a path of the same
// names.
String escapeForDisplay(const char* text);

// The length of the longest prefix of s of at most maxBytes bytes that does
// not end inside a UTF-8 character.
int utf8PrefixLength(const char* s, int maxBytes);

} // namespace plat
