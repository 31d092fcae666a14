// Status texts and query strings.

#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/http/HttpStatus.h"
#include "zudadu/base/http/UriBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpStatus, Texts) {
  struct {
    int status;
    const char* text;
  } cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {203, "Non-Authoritative Information"},
      {304, "Not Modified"},
      {308, "Permanent Redirect"},
      {407, "Proxy Authentication Required"},
      {414, "Request-URI Too Long"},
      {416, "Requested Range Not Satisfiable"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {505, "HTTP Version Not Supported"},
      {306, "Unknown Error"},
      {418, "Unknown Error"},
      {427, "Unknown Error"},
      {430, "Unknown Error"},
      {0, "Unknown Error"},
      {-1, "Unknown Error"},
      {999, "Unknown Error"},
  };
  for (const auto& c : cases) EXPECT_STREQ(http::httpStatusText(c.status), c.text) << c.status;
}

TEST(HttpError, MessageTypeAndStatus) {
  http::HttpError e(302);
  EXPECT_STREQ("HTTP status 302 (Found)", e.message);
  EXPECT_STREQ("HttpStatus302", e.typeName);
  EXPECT_EQ(302, e.status);
  // Copied as the base, message and tag stay.
  plat::Exception copy = e;
  EXPECT_STREQ("HTTP status 302 (Found)", copy.message);
  EXPECT_TRUE(copy.hasTag("HttpStatus302"));
  EXPECT_STREQ("HTTP status 418 (Unknown Error)", http::HttpError(418).message);
}

TEST(UriBuilder, Parameters) {
  http::UriBuilder uri("https://portal.example/auth/download_first");
  uri.addParam("state", "a b");
  uri.addParam("x/y", "\xc3\xa9&=?*-._~");
  EXPECT_STREQ(uri.text.c_str(),
               "https://portal.example/auth/download_first?state=a%20b"
               "&x%2Fy=%C3%A9%26%3D%3F*-._%7E");

  http::UriParamAdder list;
  list.addParam("a", "1");
  list.addParam("b", "");
  list.addParam("c", nullptr);
  EXPECT_STREQ(list.text.c_str(), "a=1&b=&c=");
  EXPECT_TRUE(list.hasParams);

  http::UriBuilder bare("/p");
  EXPECT_STREQ(bare.text.c_str(), "/p");
  EXPECT_FALSE(bare.hasParams);
}

} // namespace
