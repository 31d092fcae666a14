// Cloud errors: messages, codes and proxy reasons from codes, network and
// proxy failures, HTTP statuses, and copies under a default area.

#include "libs/hosted/HostedBootstrapException.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/io/ProxyError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using hosted::HostedException;

namespace {

// Checks how a HostedException turns its inputs into an area, a code, a message and a proxy
// reason. The inputs are a code with an optional detail, a causing exception, or another
// HostedException that is copied under a default area. Messages start with a prefix chosen by the
// area, followed by the detail or a standard text. Codes and messages have fixed maximum lengths,
// so several cases overrun them on purpose. httpFailure supplies causes with an HTTP status, where
// -1 counts as having none.
http::HttpError httpFailure(int status) { return http::HttpError(status); }

} // namespace

TEST(HostedExceptionTest, CodesAndDetails) {
  struct Case {
    int area;
    const char* code;
    const char* detail;
    const char* message;
    const char* wantCode;
  };
  // A given detail replaces the code's standard text, and a code without one leaves the bare
  // prefix. A null code becomes GeneralError. The last row's code is cut to its first 31
  // characters.
  const Case cases[] = {
    {2, nullptr, nullptr, "Hosted Bootstrap error", "GeneralError"},
    {0, nullptr, nullptr, "Hosted NoError error", "GeneralError"},
    {1, HostedException::ConfigPkg, nullptr, "Hosted Configuration error: Invalid Bootstrap package",
     "ConfigPkg"},
    {1, HostedException::ConfigPkg, "bad file", "Hosted Configuration error: bad file", "ConfigPkg"},
    {3, HostedException::BED, nullptr, "Hosted Discovery error: Invalid BED", "BED"},
    {4, HostedException::JSON, nullptr, "Hosted Connection-Broker error: Invalid JSON", "JSON"},
    {5, HostedException::AppData, nullptr,
     "Hosted Rendezvous error: Handshake could not be started", "AppData"},
    {6, HostedException::PeerAppData, nullptr, "Hosted Data-Relay error: Peer sent invalid handshake",
     "PeerAppData"},
    {7, "BTPNoBootstrap", "x", "Hosted Peer-to-Peer error: x", "BTPNoBootstrap"},
    {8, "A-code-of-far-more-than-thirty-one-bytes", nullptr, "Hosted Application error",
     "A-code-of-far-more-than-thirty-"},
  };
  for (const Case& c : cases) {
    HostedException e(c.area, c.code, c.detail);
    EXPECT_STREQ(c.message, e.message);
    EXPECT_STREQ(c.wantCode, e.code);
    EXPECT_STREQ("Hosted", e.typeName);
    EXPECT_STREQ("", e.proxyReason);
    EXPECT_EQ(c.area, e.area);
  }
  // A long detail is cut, never overflowed.
  std::string longDetail(400, 'x');
  // The prefix "Hosted Bootstrap error: " takes 24 characters, so 231 of the 400 fit into the
  // limit of 255.
  HostedException e(2, "Network", longDetail.c_str());
  EXPECT_EQ(255u, strlen(e.message));
}

TEST(HostedExceptionTest, HttpStatusCodes) {
  struct Case {
    int status;
    const char* code;
  };
  // Codes are the status name without spaces after "HTTP". A status without a known name, such as
  // 418, gets HTTPUnknownError. The full name for 416 has 32 characters and loses its final "e" to
  // the limit of 31.
  const Case cases[] = {
    {404, "HTTPNotFound"},
    {201, "HTTPCreated"},
    {308, "HTTPPermanentRedirect"},
    {413, "HTTPRequestTooLarge"},
    {503, "HTTPServiceUnavailable"},
    {406, "HTTPNotAcceptable"},
    {416, "HTTPRequestedRangeNotSatisfiabl"},
    {418, "HTTPUnknownError"},
    {-1, "Network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The caller provides the buffer, which must have room for CodeSize characters.
    char code[HostedException::CodeSize];
    HostedException::httpStatusCode(c.status, code);
    EXPECT_STREQ(c.code, code);
    // The exception must derive the same code as the static function. The temporary lives until
    // the comparison is done, so its code can be read directly.
    EXPECT_STREQ(c.code, HostedException(8, httpFailure(c.status), nullptr).code);
  }
  HostedException notFound(8, httpFailure(404), nullptr);
  // The message keeps the spaces that the code leaves out.
  EXPECT_STREQ("Hosted Application error: HTTP Not Found", notFound.message);
  EXPECT_EQ(31u, strlen(HostedException(2, httpFailure(416), nullptr).code));
  // A detail wins; the HTTP failure's own message is never appended.
  EXPECT_STREQ("Hosted Bootstrap error: fetching",
               HostedException(2, httpFailure(500), "fetching").message);
  // The tag alone does not make an HTTP failure.
  plat::Exception tagged("HTTP status 404 (Not Found)");
  tagged.setTypeName("HttpStatus404");
  EXPECT_STREQ("Network", HostedException(8, tagged, nullptr).code);
  // No status: a network failure.
  EXPECT_STREQ("Hosted Bootstrap error: Network failure",
               HostedException(2, httpFailure(-1), nullptr).message);
}

TEST(HostedExceptionTest, NetworkAndProxyCauses) {
  plat::Exception refused("Connection refused");
  HostedException net(2, refused, nullptr);
  // With no detail, "Network failure" stands in for it and the cause's own message follows.
  EXPECT_STREQ("Hosted Bootstrap error: Network failure: Connection refused", net.message);
  EXPECT_STREQ("Network", net.code);
  EXPECT_STREQ("", net.proxyReason);
  // A detail replaces only "Network failure"; the cause is still appended, unlike with an HTTP
  // failure.
  EXPECT_STREQ("Hosted Bootstrap error: fetching: Connection refused",
               HostedException(2, refused, "fetching").message);

  io::ProxyError proxy(io::ProxyError::AuthenticationRequired, "proxy.example:3128");
  HostedException viaProxy(2, proxy, nullptr);
  // The kind of proxy failure shows only in proxyReason; the code stays the general Network.
  EXPECT_STREQ("AuthenticationRequired", viaProxy.proxyReason);
  EXPECT_STREQ("Network", viaProxy.code);
  EXPECT_EQ("Hosted Bootstrap error: Network failure: " + std::string(proxy.message),
            viaProxy.message);
  // A message close to the limit is cut on a character boundary.
  std::string wide;
  // Each round adds one two-byte UTF-8 character, 400 bytes in all. The prefix takes 41 bytes, so
  // at most 214 bytes, or 107 whole characters, can remain.
  for (int i = 0; i < 200; i++) wide += "\xC3\xA9";
  HostedException cut(2, plat::Exception(wide.c_str()), nullptr);
  std::string m = cut.message;
  EXPECT_LE(m.size(), 255u);
  // An even number of bytes after the prefix means that no character was cut in half.
  EXPECT_EQ(0, (int)(m.size() - strlen("Hosted Bootstrap error: Network failure: ")) % 2);
}

TEST(HostedExceptionTest, CopiesUnderADefaultArea) {
  HostedException none(0, "Whatever", "detail");
  // A source with area 0 counts as no error: its code and detail are dropped and a general error
  // is made under the default area.
  HostedException fresh(2, none);
  EXPECT_STREQ("Hosted Bootstrap error", fresh.message);
  EXPECT_STREQ("GeneralError", fresh.code);
  EXPECT_EQ(2, fresh.area);

  io::ProxyError proxy(io::ProxyError::ConnectDenied, "p:1");
  HostedException kept(8, proxy, "caps");
  // The source already has area 8, so the default of 2 is ignored and message, code and proxy
  // reason are carried over.
  HostedException copy(2, kept);
  EXPECT_EQ(8, copy.area);
  EXPECT_STREQ(kept.message, copy.message);
  EXPECT_STREQ("ConnectDenied", copy.proxyReason);
  EXPECT_STREQ("Network", copy.code);
}

TEST(HostedExceptionTest, BootstrapErrorsCarryTheirOwnMessages) {
  struct Case {
    const char* code;
    const char* message;
    const char* want;
  };
  // The two bootstrap codes have standard texts of their own, which a given message replaces. An
  // unknown code without a message leaves only the prefix.
  const Case cases[] = {
    {"BTPNoBootstrap", nullptr, "Hosted Bootstrap error: No more Bootstrap servers"},
    {"BTPBootstrapLimit", nullptr, "Hosted Bootstrap error: Gave up after too many attempts"},
    {"BTPNoBootstrap", "Invalid Bootstrap config for product",
     "Hosted Bootstrap error: Invalid Bootstrap config for product"},
    {"Other", nullptr, "Hosted Bootstrap error"},
  };
  for (const Case& c : cases) {
    hosted::HostedBootstrapException e(c.code, c.message);
    EXPECT_EQ(e.area, HostedException::AreaBootstrap);
    EXPECT_STREQ(e.code, c.code);
    EXPECT_STREQ(e.message, c.want);
  }
  // This constructor takes no area: it is fixed to Bootstrap, while the code still comes from the
  // HTTP status.
  hosted::HostedBootstrapException fromCause(httpFailure(403));
  EXPECT_EQ(fromCause.area, HostedException::AreaBootstrap);
  EXPECT_STREQ(fromCause.code, "HTTPForbidden");
}
