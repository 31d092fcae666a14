#pragma once
// Quoting of arguments into one command-line text and splitting such a text
// back into arguments; splitCommandLine undoes appendQuotedArg.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <vector>

namespace plat {

// Appends one argument (a blank first when the text is not empty). An
// argument that is empty or holds a blank, tab, newline or double quote is
// put in double quotes, with backslashes before a quote and at the end
// doubled and quotes escaped; any other argument is appended unchanged. A
// null argument counts as empty.
void appendQuotedArg(DString& cmdLine, const char* arg);

// Replaces out's contents with the arguments of text: blanks and tabs
// outside quotes separate; a double quote toggles quoting (a "" pair gives
// an empty argument); n backslashes before a quote give n / 2 backslashes
// and, for odd n, a literal quote; other backslashes are kept. An open quote
// ends at the end of the text.
void splitCommandLine(const char* text, std::vector<String>& out);

} // namespace plat
