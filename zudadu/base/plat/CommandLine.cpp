/*
 * Joins arguments into one text and takes such a text apart again; both directions count runs of
 * backslashes, since these have a special meaning only in front of a double quote.
 */
#include "zudadu/base/plat/CommandLine.h"

#include <cstring>

namespace plat {

void appendQuotedArg(DString& cmdLine, const char* arg) {
  if (!arg) arg = "";
  if (!cmdLine.empty()) cmdLine.append(" ");
  // Backslashes alone need no quoting: the splitter halves them only before a quote, so a\b passes
  // through as it is.
  if (*arg && !strpbrk(arg, " \t\n\"")) {
    cmdLine.append(arg);
    return;
  }
  cmdLine.append('"');
  for (const char* p = arg;;) {
    int n = 0;
    while (p[n] == '\\') n++;
    if (p[n] == '"') {
      // One backslash before a quote becomes 2 * 1 + 1 = 3; the splitter reads 3 / 2 = 1 backslash
      // and, 3 being odd, a literal quote.
      cmdLine.appendChars('\\', 2 * n + 1);
      cmdLine.append('"');
      p += n + 1;
    } else if (!p[n]) {
      // An even run keeps the closing quote from being read as a literal one.
      cmdLine.appendChars('\\', 2 * n);
      break;
    } else {
      cmdLine.append(p, n + 1);  // the backslashes and the character after them
      p += n + 1;
    }
  }
  cmdLine.append('"');
}

void splitCommandLine(const char* text, std::vector<String>& out) {
  out.clear();
  if (!text) return;
  DString arg;
  bool inArg = false, quoted = false;
  auto takeArg = [&] {
    arg.reserve(1);  // an empty argument ("") is "", not null
    out.push_back(arg.toString());
    inArg = false;
  };
  for (const char* p = text; *p;) {
    char c = *p;
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) takeArg();
      p++;
      continue;
    }
    // Set by a quote too, so that "" yields an argument.
    inArg = true;
    if (c == '\\') {
      int n = 0;
      while (p[n] == '\\') n++;
      if (p[n] == '"') {
        arg.appendChars('\\', n / 2);
        if (n % 2) arg.append('"');
        else quoted = !quoted;
        p += n + 1;
      } else {
        arg.append(p, n);
        p += n;
      }
    } else if (c == '"') {
      quoted = !quoted;
      p++;
    } else {
      arg.append(c);
      p++;
    }
  }
  if (inArg) takeArg();
}

} // namespace plat
