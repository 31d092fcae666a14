/*
 * Strips "&" markers from labels and handles colour output to terminals.
 */
#include "zudadu/base/plat/TextUtil.h"

#include "zudadu/base/plat/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace plat {

// The write position never passes the read position, which makes the in-place edit work. "&Save &&
// &Exit" becomes "Save & Exit" and returns 'S'.
uint32_t stripMnemonic(char* label, char** mark) {
  if (mark) *mark = nullptr;
  if (!label) return 0;
  char* o = label;
  char* marked = nullptr;
  for (const char* p = label; *p;) {
    if (*p != '&') {
      *o++ = *p++;
      continue;
    }
    p++;  // the "&" itself
    if (!*p) break;
    if (*p == '&') {
      *o++ = *p++;
      continue;
    }
    // The marked character has not been copied yet; o is where the next pass will put it.
    if (!marked) marked = o;
  }
  *o = 0;
  if (!marked || !*marked) return 0;
  uint32_t ch = (unsigned char)*marked;
  if (ch >= 0x80) {
    const char* q = marked + 1;
    ch = utf8Decode((unsigned char)*marked, &q, -1);
    if (ch == kInvalidCodePoint) return 0;
  }
  if (mark) *mark = marked;
  return ch;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool terminalSupportsColour(int fd) {
  if (!isTerminal(fd)) return false;
  const char* term = getenv("TERM");
  return term && (strstr(term, "xterm") || strstr(term, "ansi") || strstr(term, "color"));
}

void setTerminalColour(FILE* f, const char* code, bool flush) {
  if (!f) return;
  // A null code sends "\033[m", which resets the attributes.
  fprintf(f, "\033[%sm", code ? code : "");
  if (flush) fflush(f);
}

} // namespace plat
