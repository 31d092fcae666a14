/*
 * Turns endpoint texts into a host and a port and back. Parsing first splits the text into a host
 * part and a port part, then works out the port from the default and the short range; building
 * picks the form that parses back to the same port with the same default and range. Normalising
 * runs both with range 0.
 */
#include "zudadu/base/io/Endpoint.h"

#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/plat/DString.h"

#include <cstring>

namespace io {

EndpointInvalid::EndpointInvalid(const char* key) : plat::Exception(ioText(key)) {
  setTypeName("EndpointInvalid");
}

// Same tag and text as EndpointInvalid, but a handler that catches that class does not catch this
// one.
void throwEndpointInvalidPlain(const char* key) {
  plat::Exception e(ioText(key));
  e.setTypeName("EndpointInvalid");
  throw e;
}

// A whole decimal number that fits in 32 bits (unsigned); false otherwise.
static bool parsePortNumber(const char* s, size_t len, uint32_t* out) {
  if (len == 0) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < len; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (uint64_t)(s[i] - '0');
    // Tested after each digit, so v is at most 0xffffffff before the next multiplication and the
    // 64-bit sum cannot wrap.
    if (v > 0xffffffffULL) return false;
  }
  *out = (uint32_t)v;
  return true;
}

void parseEndpointName(const char* text, plat::String& host, int* port, int defaultPort,
                       int range) {
  host = plat::String();
  if (!text || !*text) {
    if (defaultPort < 0) throw EndpointInvalid("io_error_endpoint_empty");
    host = plat::String("localhost");
    if (port) *port = defaultPort;
    return;
  }
  size_t len = strlen(text);
  size_t hostEnd;    // end of the host part (exclusive)
  size_t portStart;  // start of the port part (== len when none)
  // The port is looked for after the bracket, so the address's own colons don't count:
  // "[::1]::5901" splits into "[::1]" and "::5901".
  if (text[0] == '[') {
    const char* close = strchr(text, ']');
    if (!close) throw EndpointInvalid("io_error_endpoint_bracket");
    if (close == text + 1) throw EndpointInvalid("io_error_endpoint_empty");
    hostEnd = (size_t)(close - text) + 1;
    portStart = hostEnd;
  } else {
    // The first colon ends an unbracketed host, so a bare "::1" is port 1 on localhost, not an
    // address.
    const char* colon = strchr(text, ':');
    hostEnd = colon ? (size_t)(colon - text) : len;
    portStart = hostEnd;
  }
  // The host part may hold brackets only as its enclosing pair.
  size_t inner0 = text[0] == '[' ? 1 : 0;
  size_t inner1 = text[0] == '[' ? hostEnd - 1 : hostEnd;
  for (size_t i = inner0; i < inner1; i++)
    if (text[i] == '[' || text[i] == ']') throw EndpointInvalid("io_error_endpoint_general");

  const char* pp = text + portStart;
  size_t plen = len - portStart;
  if (plen > 0 && pp[0] != ':') throw EndpointInvalid("io_error_endpoint_general");

  bool havePort = false;
  long long value = 0;
  if (plen > 0) {
    bool absolute = plen >= 2 && pp[1] == ':';
    const char* num = pp + (absolute ? 2 : 1);
    size_t numLen = plen - (absolute ? 2 : 1);
    // A colon with no digits after it, as in "host:", counts as no port and takes the default.
    if (numLen > 0) {
      if (!port) throw EndpointInvalid("io_error_endpoint_badport");
      uint32_t n;
      if (!parsePortNumber(num, numLen, &n)) throw EndpointInvalid("io_error_endpoint_badport");
      // With default 5900 and range 100, ":1" gives 5901 but ":100" gives port 100.
      if (!absolute && defaultPort >= 0 && (long long)n < (long long)range)
        value = (long long)defaultPort + n;
      else
        value = n;
      havePort = true;
    }
  }
  if (!havePort && port) {
    if (defaultPort < 0) throw EndpointInvalid("io_error_endpoint_badport");
    value = defaultPort;
  }
  if (port) {
    if (value < 1 || value > 65535) throw EndpointInvalid("io_error_endpoint_badport");
    *port = (int)value;
  }
  if (hostEnd == 0)
    host = plat::String("localhost");
  else
    host = plat::String(text, (int)hostEnd);
}

plat::String makeEndpointName(const char* host, int port, int defaultPort, int range) {
  if (!host) host = "";
  plat::DString out;
  // Unbracketed, the address's first colon would be read as the start of the port.
  if (strchr(host, ':') && host[0] != '[')
    out.format("[%s]", host);
  else
    out.append(host);
  // The default port is left out. With default 5900 and range 100, 5901 becomes ":1" and 80
  // becomes "::80", because ":80" would be read as 5980.
  if (port != defaultPort) {
    if (range == 0)
      out.format(":%d", port);
    else if (defaultPort <= port && (long long)port < (long long)defaultPort + range)
      out.format(":%d", port - defaultPort);
    else
      out.format("::%d", port);
  }
  return plat::String(out.get());
}

plat::String normaliseEndpointName(const char* text, int defaultPort) {
  plat::String host;
  int port = 0;
  parseEndpointName(text, host, &port, defaultPort, 0);
  // Brackets come back only for a host with a colon, so "[host]" becomes "host".
  plat::String bare = stripBrackets(host.c_str());
  return makeEndpointName(bare.c_str(), port, defaultPort, 0);
}

plat::String stripBrackets(const char* text) {
  if (!text) return plat::String();
  size_t len = strlen(text);
  if (text[0] != '[') return plat::String(text);
  if (len < 2 || text[len - 1] != ']') throw EndpointInvalid("io_error_endpoint_bracket");
  return plat::String(text + 1, (int)len - 2);
}

} // namespace io
