#pragma once
// http::HttpConnectConnector: a TCP tunnel through an HTTP proxy with the
// CONNECT method, answering one 407 challenge with Basic proxy
// authorisation. The proxy endpoint, time-out, error paths and hand-over
// are io::ProxyTcpConnector's.
//
// Replies: any 2xx hands the tunnel over once its body (Content-Length, at
// most 1000000 bytes) is skipped; bytes after it are the tunnel's. A 407
// offering Basic is answered with the credentials on the same connection,
// or on a new one when the proxy said "Connection: close"; a second 407
// fails. Other statuses fail: 403 ConnectDenied (AuthenticationFailed once
// credentials were sent), 404, 502, 503 and 504 ConnectFailed, the rest
// BadProtocol, with "HTTP status %d (%s)" as the detail.

#include "zudadu/base/io/ProxyTcpConnector.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/rdr/ByteReader.h"

#include <memory>

namespace http {

class HttpResponseHeaderParser;

class HttpConnectConnector : public io::ProxyTcpConnector,
                             private io::ProxyPasswdPrompt::Callback {
public:
  // The largest body of a CONNECT reply that is skipped.
  static constexpr unsigned MaxBodyLength = 1000000;

  // targetHost: a name or address (an IPv6 literal with or without
  // brackets); proxyEndpoint: "host:port"; existing: a connection to the
  // proxy to take over, or null.
  HttpConnectConnector(const char* targetHost, int targetPort, const char* proxyEndpoint,
                       io::Io* existing, io::ProxyPasswdPrompt* prompt);
  // Withdraws an open password question.
  ~HttpConnectConnector() override;

protected:
  void sendGreeting() override;
  bool processInput() override;

private:
  void passwordEntered(const char* user, const char* password) override;

  void sendRequest();
  bool startResponse();
  bool readHeaders();
  bool readBody();
  bool proxyAuthRequired();
  bool awaitCredentials();
  [[noreturn]] void failStatus(int status);

  rdr::ByteSkipper body;
  bool bodyStarted = false;
  plat::String authLine;
  std::unique_ptr<HttpResponseHeaderParser> parser;
  bool (HttpConnectConnector::*state)() = nullptr;
  bool credentialsSent = false;
  bool answering407 = false;
};

} // namespace http
