#include "zudadu/base/plat/CommandLine.h"

#include <cstring>

namespace plat {

void appendQuotedArg(DString& cmdLine, const char* arg) {
  if (!arg) arg = "";
  if (!cmdLine.empty()) cmdLine.append(" ");
  if (*arg && !strpbrk(arg, " \t\n\"")) {
    cmdLine.append(arg);
    return;
  }
  DString q;
  q.reserve((int)strlen(arg) + 3);
  q.append("\"");
  for (const char* p = arg;;) {
    int n = 0;
    while (p[n] == '\\') n++;
    if (p[n] == '"') {
      q.appendChars('\\', 2 * n + 1);
      q.append("\"");
      p += n + 1;
    } else if (!p[n]) {
      q.appendChars('\\', 2 * n);
      break;
    } else {
      q.append(p, n + 1);  // the backslashes and the character after them
      p += n + 1;
    }
  }
  q.append("\"");
  cmdLine.append(q.get());
}

void splitCommandLine(const char* text, std::vector<String>& out) {
  out.clear();
  if (!text) return;
  DString arg;
  bool inArg = false, quoted = false;
  for (const char* p = text; *p;) {
    char c = *p;
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) {
        out.push_back(String(arg.get()));
        arg.clear();
        inArg = false;
      }
      p++;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      int n = 0;
      while (p[n] == '\\') n++;
      if (p[n] == '"') {
        arg.appendChars('\\', n / 2);
        if (n % 2) arg.append("\"");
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
      arg.append(p, 1);
      p++;
    }
  }
  if (inArg) out.push_back(String(arg.get()));
}

} // namespace plat
