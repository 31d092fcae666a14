#include "zudadu/base/io/Uri.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/PercentCoding.h"
#include "zudadu/base/plat/DString.h"

#include <cstring>

namespace io {

static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decoding failures inside a URI surface as plain tagged exceptions.
static plat::String decodePart(const char* s, size_t len, bool plusIsSpace) {
  try {
    return percentDecode(s, plusIsSpace, (int)len);
  } catch (EndpointInvalid& e) {
    plat::Exception plain(e.message);
    plain.setTypeName("EndpointInvalid");
    throw plain;
  }
}

EndpointUri::EndpointUri(const char* text) {
  if (!text) return;
  const char* p = text;

  // Scheme: a letter, then letters, digits, '+', '-', '.', then "://".
  if (isAlpha(*p)) {
    const char* q = p + 1;
    while (isAlpha(*q) || (*q >= '0' && *q <= '9') || *q == '+' || *q == '-' || *q == '.') q++;
    if (strncmp(q, "://", 3) == 0) {
      scheme = plat::String(p, (int)(q - p));
      scheme.toLowerAscii();
      p = q + 3;
    }
  }

  // User information, when the first of "/?#[]@" is '@'.
  const char* stop = p + strcspn(p, "/?#[]@");
  if (*stop == '@') {
    const char* colon = (const char*)memchr(p, ':', (size_t)(stop - p));
    if (colon) {
      if (memchr(colon + 1, ':', (size_t)(stop - colon - 1)))
        throwEndpointInvalidPlain("io_error_endpoint_general");
      user = decodePart(p, (size_t)(colon - p), false);
      password = decodePart(colon + 1, (size_t)(stop - colon - 1), false);
    } else {
      user = decodePart(p, (size_t)(stop - p), false);
    }
    p = stop + 1;
  }

  // Host and port, unparsed.
  const char* searchFrom = p;
  if (*p == '[') {
    const char* close = strchr(p, ']');
    if (!close) throwEndpointInvalidPlain("io_error_endpoint_bracket");
    searchFrom = close + 1;
  }
  const char* hostEnd = searchFrom + strcspn(searchFrom, "/?#");
  hostAndPort = plat::String(p, (int)(hostEnd - p));
  p = hostEnd;

  // Path, without its leading slashes.
  if (*p == '/') {
    while (*p == '/') p++;
    const char* pathEnd = p + strcspn(p, "?#");
    path = plat::String(p, (int)(pathEnd - p));
    p = pathEnd;
  } else {
    path = plat::String("");
  }

  if (*p == '?') {
    p++;
    const char* qEnd = p + strcspn(p, "#");
    query = plat::String(p, (int)(qEnd - p));
    p = qEnd;
  }
  if (*p == '#') fragment = plat::String(p + 1);
}

plat::String EndpointUri::makePathAndQuery(const char* path, const char* query) {
  plat::DString out;
  if (!path || path[0] != '/') out.append("/");
  out.append(path);
  if (query && *query) {
    out.append("?");
    out.append(query);
  }
  return plat::String(out.get());
}

EndpointUri::Query EndpointUri::parseQuery(const char* text, bool plusIsSpace) {
  Query result;
  // No text at all holds no pieces; an empty piece among others is an error.
  if (!text || !*text) return result;
  const char* p = text;
  for (;;) {
    size_t n = strcspn(p, "&;");
    const char* eq = (const char*)memchr(p, '=', n);
    if (n == 0 || !eq || eq == p) throwEndpointInvalidPlain("io_error_endpoint_general");
    plat::String name = decodePart(p, (size_t)(eq - p), plusIsSpace);
    plat::String value = decodePart(eq + 1, (size_t)(p + n - eq - 1), plusIsSpace);
    result[name.c_str()] = std::move(value);
    if (!p[n]) break;
    p += n + 1;
  }
  return result;
}

} // namespace io
