/*
 * Hides secrets in text bound for the log. A setting is judged by its name alone, and a secret one
 * shows just its length. An address is copied piece by piece into a new string, with user
 * information and parameter values replaced on the way.
 */
#include "zudadu/base/plat/LogRedact.h"

#include "zudadu/base/plat/DString.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace plat {

namespace {

bool endsWithNoCase(const char* s, const char* tail) {
  // The length test keeps s + n - t from pointing before the string.
  size_t n = strlen(s), t = strlen(tail);
  return n >= t && strcasecmp(s + n - t, tail) == 0;
}

// The parameters of a query or fragment with their values hidden.
void appendParams(std::string& out, const char* p, const char* end) {
  while (p < end) {
    const char* sep = p;
    while (sep < end && *sep != '&' && *sep != ';') sep++;
    // The first '=' ends the name, so "a=b=c" gives "a=***".
    const char* eq = (const char*)memchr(p, '=', (size_t)(sep - p));
    out.append(p, (size_t)((eq ? eq : sep) - p));
    if (eq) out += "=***";
    if (sep < end) out += *sep++;
    p = sep;
  }
}

} // namespace

bool isSecretSettingName(const char* name) {
  if (!name) return false;
  return endsWithNoCase(name, "password") || endsWithNoCase(name, "token") ||
         endsWithNoCase(name, "tokens");
}

String redactedValue(const char* value) {
  DString s("*** (%zu bytes)", value ? strlen(value) : (size_t)0);
  return String(s.c_str());
}

String loggableSettingValue(const char* name, const char* value) {
  if (isSecretSettingName(name)) return redactedValue(value);
  return String(value ? value : "");
}

String redactUri(const char* text) {
  if (!text) text = "";
  const char* end = text + strlen(text);
  std::string out;
  const char* p = text;
  const char* sep = strstr(text, "://");
  if (sep && (size_t)(sep - text) == strcspn(text, ":/?#")) {
    // Scheme, then the authority with any user information hidden.
    out.append(text, (size_t)(sep + 3 - text));
    p = sep + 3;
    const char* authEnd = p + strcspn(p, "/?#");
    const char* at = nullptr;
    // The last '@' counts: "u:p@q@h" becomes "***@h".
    for (const char* q = p; q < authEnd; q++)
      if (*q == '@') at = q;
    if (at) {
      out += "***";
      p = at;
    }
    out.append(p, (size_t)(authEnd - p));
    p = authEnd;
  }
  const char* query = p + strcspn(p, "?#");
  out.append(p, (size_t)(query - p));
  if (*query == '?') {
    const char* hash = strchr(query, '#');
    const char* qEnd = hash ? hash : end;
    out += '?';
    appendParams(out, query + 1, qEnd);
    query = qEnd;
  }
  if (*query == '#') {
    out += '#';
    appendParams(out, query + 1, end);
  }
  return String(out.c_str());
}

} // namespace plat
