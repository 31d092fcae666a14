// Fuzzes the HTTP header-block parser. The first byte picks the start-line
// kind and how the rest arrives: whole, or in pieces of 1-16 bytes with a
// run after each piece. Both must end alike (same error or success, same
// fields, same position). Every field value then goes through the token
// scanner and the date parser; a date that parses must survive writing
// and reading back.

#include "zudadu/base/http/HeaderTokens.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/HttpHeaderParser.h"
#include "zudadu/base/rdr/tests/TrickleInStream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<http::HttpHeaderParser> makeParser(bool request) {
  if (request) return std::make_unique<http::HttpRequestHeaderParser>();
  return std::make_unique<http::HttpResponseHeaderParser>();
}

std::string run(http::HttpHeaderParser& p) {
  try {
    p.parseHeaders();
    return "ok";
  } catch (rdr::BlockException&) {
    return "blocked";
  } catch (http::HttpParseException& e) {
    return e.message;
  }
}

std::string describe(http::HttpHeaderParser& p, const std::string& end, bool request) {
  std::string s = end + "|" + std::to_string(p.lineCount) + "|" + std::to_string(p.in->pos());
  if (request) {
    auto& r = static_cast<http::HttpRequestHeaderParser&>(p);
    s += std::string("|") + r.method + "|" + r.target + "|" + r.version;
  } else {
    auto& r = static_cast<http::HttpResponseHeaderParser&>(p);
    s += std::string("|") + r.version + "|" + std::to_string(r.status);
  }
  for (const auto& [name, value] : p.headers) {
    s += "|";
    s += name.c_str();
    s += "=";
    s += value.c_str();
  }
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool request = data[0] & 1;
  uint32_t seed = data[0] >> 1;
  std::vector<uint8_t> body(data + 1, data + size);

  TrickleInStream whole(body);
  whole.feedAll();
  std::unique_ptr<http::HttpHeaderParser> a = makeParser(request);
  a->in = &whole;
  std::string wholeResult = describe(*a, run(*a), request);

  TrickleInStream pieces(body);
  std::unique_ptr<http::HttpHeaderParser> b = makeParser(request);
  b->in = &pieces;
  std::string end = "blocked";
  for (size_t fed = 0; end == "blocked" && fed < body.size();) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 16;
    pieces.feed(n);
    fed += n;
    end = run(*b);
  }
  if (describe(*b, end, request) != wholeResult) abort();

  for (const auto& [name, value] : a->headers) {
    http::HeaderTokens tokens(value.c_str());
    try {
      while (tokens.next()) {
      }
      (void)http::connectionHasClose(value.c_str());
    } catch (http::HttpParseException&) {
    }
    int64_t t;
    if (http::parseHttpDate(&t, value.c_str())) {
      int64_t back;
      if (!http::parseHttpDate(&back, http::formatHttpDate(t).c_str()) || back != t) abort();
    }
  }
  return 0;
}
