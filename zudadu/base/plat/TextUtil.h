#pragma once
// "&" mnemonic markers in labels, and terminal colours.

#include <cstdint>
#include <cstdio>

namespace plat {

// Works in place: each "&" is removed, "&&" leaves one literal "&", a "&"
// before any other character marks that character (only the first mark
// counts) and a "&" at the very end is dropped. Returns the marked character
// (decoded from UTF-8 when not ASCII; 0 when it is not valid UTF-8) or 0 when
// nothing is marked; mark (optional) receives a pointer to the marked
// character inside the stripped label, or null. Null or empty label: 0.
uint32_t stripMnemonic(char* label, char** mark = nullptr);

// isatty.
bool isTerminal(int fd);
// fd is a terminal and TERM contains "xterm", "ansi" or "color".
bool terminalSupportsColour(int fd);
// Writes "\033[<code>m" (code for example "31;1"), then flushes when asked.
void setTerminalColour(FILE* f, const char* code, bool flush);

} // namespace plat
