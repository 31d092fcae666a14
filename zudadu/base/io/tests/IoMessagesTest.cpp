/*
 * Pins down the texts shown for endpoint, TCP and proxy failures. Texts are looked up by key, by
 * errno value or from an exception, and tests of translated texts first put a LocaleSetter on the
 * stack, as the same lookup reads differently under en_US and de_DE. ProxyError builds its message
 * from the proxy's name, a detail and its kind; proxyFailureText then turns it, or another
 * exception, into one sentence for the user.
 */
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace {

TEST(IoMessages, EnglishTexts) {
  loc::LocaleSetter en("en_US");
  EXPECT_STREQ("Invalid endpoint: incorrect % escape", io::ioText("io_error_endpoint_badescape"));
  EXPECT_STREQ("Invalid endpoint: unmatched \"[\" in host", io::ioText("io_error_endpoint_bracket"));
  try {
    plat::String host;
    int port;
    // Has to throw on port 0; reaching the line after it fails the test.
    io::parseEndpointName("h::0", host, &port, 5900, 100);
    ADD_FAILURE();
  } catch (io::EndpointInvalid& e) {
    EXPECT_STREQ("Invalid endpoint: port not correctly specified", e.message);
  }
  EXPECT_STREQ("The connection was closed remotely", io::tcpErrorText(EPIPE));
  EXPECT_STREQ("Timed out waiting for a response from the computer", io::tcpErrorText(ETIMEDOUT));
  // An errno value without a text of its own yields null, so callers need a fallback.
  EXPECT_EQ(nullptr, io::tcpErrorText(EINVAL));
}

TEST(IoMessages, GermanTextsKeepTheirDirectives) {
  loc::LocaleSetter de("de_DE");
  EXPECT_STREQ("Ungültiger Endpunkt: fehlerhafte %-Escape-Sequenz",
               io::ioText("io_error_endpoint_badescape"));
  EXPECT_STREQ("Verbindung über p nicht möglich: vom Proxy getrennt",
               io::proxyFailureText("p", rdr::EndOfStream()).get());
}

TEST(ProxyError, MessageAndKinds) {
  io::ProxyError a(io::ProxyError::ConnectDenied, "proxy.example:1080");
  EXPECT_STREQ("ProxyError", a.typeName);
  // Without a detail the kind stands in for it and appears twice. A kind that is not known, like
  // "Bogus" below, gives "invalid" there instead.
  EXPECT_STREQ("Proxy error via proxy.example:1080: ConnectDenied (ConnectDenied)", a.message);
  io::ProxyError b(io::ProxyError::BadProtocol, "p", "bad reply");
  EXPECT_STREQ("Proxy error via p: bad reply (BadProtocol)", b.message);
  io::ProxyError c("Bogus", "p");
  EXPECT_STREQ("Proxy error via p: invalid (Bogus)", c.message);
  EXPECT_TRUE(b.isKind("BadProtocol"));
}

TEST(ProxyError, FailureTexts) {
  loc::LocaleSetter en("en_US");
  // The references bind to temporaries in the braces, which live as long as the array itself.
  struct {
    const plat::Exception& e;
    const char* detail;
    const char* want;
  } cases[] = {
    {rdr::EndOfStream(), nullptr, "Unable to connect via P: disconnected by proxy"},
    {io::ProxyError(io::ProxyError::BadConnection, "x", nullptr, ECONNREFUSED), nullptr,
     "Unable to connect via P: The connection was refused by the computer"},
    {io::ProxyError(io::ProxyError::BadConnection, "x", nullptr, EHOSTUNREACH), nullptr,
     "Unable to connect via P: No route to the host is known"},
    {io::ProxyError(io::ProxyError::BadConnection, "x", nullptr, ECONNABORTED), nullptr,
     "Unable to connect via P: The connection was refused during establishment"},
    {io::ProxyError(io::ProxyError::BadConnection, "x", "d", ETIMEDOUT), "ignored",
     "Unable to connect via P: Timed out waiting for a response from the computer"},
    {io::GetAddrInfoException("getaddrinfo", EAI_NONAME), nullptr,
     "Unable to connect via P: No such host is known"},
    {io::ProxyError(io::ProxyError::ConnectDenied, "x"), "the detail",
     "Unable to connect via P: the detail"},
    {plat::Exception("own text"), nullptr, "Unable to connect via P: own text"},
  };
  // A BadConnection with an error code is worded from that code, even when a detail is given:
  // "ignored" does not show up. ConnectDenied without a code uses the detail.
  for (auto& c : cases)
    EXPECT_STREQ(c.want, io::proxyFailureText("P", c.e, c.detail).get()) << c.want;
}

} // namespace
