/*
 * Table tests for splitting a header value into tokens and for finding close in a Connection
 * value. The scan() helper turns a whole token walk, errors included, into one string, so that a
 * table row can state its expected result as text.
 */
#include "zudadu/base/http/HeaderTokens.h"
#include "zudadu/base/http/HttpHeaderParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tokens joined with "|", or "!" and the error text.
std::string scan(const char* value) {
  http::HeaderTokens t(value);
  std::string out;
  try {
    bool first = true;
    while (const char* tok = t.next()) {
      out += (first ? "" : "|") + std::string(tok);
      first = false;
    }
    // Once null has come back, another call must return null again instead of starting over or
    // reading past the end.
    if (t.next()) return "token after the end";
  } catch (http::HttpParseException& e) {
    // Tokens gathered before the error are dropped, so the row shows the error text alone.
    return "!" + std::string(e.message);
  }
  return out;
}

// An empty token after another shows as a trailing bar: "a," gives a and then an empty token,
// hence "a|", while leading and doubled commas add nothing.
TEST(HeaderTokens, Scan) {
  struct {
    const char* value;
    const char* tokens;
  } cases[] = {
      {"Keep-Alive, close", "Keep-Alive|close"},
      {"close", "close"},
      {"", ""},
      {nullptr, ""},
      {", ,a,,b", "a|b"},
      {"a\tb", "a|b"},
      {"a, ", "a|"},
      {"a,", "a|"},
      {"a\r\n b", "a|b"},
      {"a,\r\n\tb", "a|b"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"close\"", "!sep/CTRL in token"},
      {"\"close\"", "!sep/CTRL in token"},
      {"a;q=1", "!sep/CTRL in token"},
      {"a\x01", "!sep/CTRL in token"},
      {"a\x7f", "!sep/CTRL in token"},
      {"a\nb", "!sep/CTRL in token"},
      {"a,\r\nb", "!parse error: SP|HT must follow CRLF in LWS"},
      {"a\r\nb", "!CR in field must introduce LWS"},
      {"a\r b", "!CR in field must introduce LWS"},
      {"a, \rb", "!CR in field must introduce LWS"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan(c.value), c.tokens) << (c.value ? c.value : "(null)");
}

TEST(HeaderTokens, ConnectionHasClose) {
  EXPECT_TRUE(http::connectionHasClose("Keep-Alive, close"));
  EXPECT_TRUE(http::connectionHasClose("CLOSE"));
  EXPECT_TRUE(http::connectionHasClose("upgrade,Close"));
  // Whole tokens are compared, in any case, so a longer token that begins with close does not
  // count.
  EXPECT_FALSE(http::connectionHasClose("closed"));
  EXPECT_FALSE(http::connectionHasClose("close-x"));
  EXPECT_FALSE(http::connectionHasClose("keep-alive"));
  EXPECT_FALSE(http::connectionHasClose(nullptr));
  try {
    http::connectionHasClose("close\"");
    ADD_FAILURE() << "a quote inside a token was accepted";
  } catch (http::HttpParseException& e) {
    EXPECT_STREQ(e.message, "sep/CTRL in token");
    EXPECT_STREQ(e.typeName, "HttpParse");
  }
}

} // namespace
