#pragma once
// io::Socks5Connector: a TCP tunnel through a SOCKS 5 proxy (CONNECT only),
// with the methods "no authentication" (00) and user name and password
// (02). The proxy endpoint, time-out, error paths and the hand-over are
// io::ProxyTcpConnector's.
//
// The greeting offers 02 and 00 when credentials (or a prompt) are there,
// else 00 alone; a proxy that refuses 00 alone (METHOD FF, or REP 02 to the
// connect request) is tried once more on a new connection offering 02.
// User name, password and a target name go out with one length byte and
// are cut at 255 bytes.

#include "zudadu/base/io/ProxyTcpConnector.h"

namespace io {

class Socks5Connector : public ProxyTcpConnector, private ProxyPasswdPrompt::Callback {
public:
  // proxyEndpoint: "host:port"; existing: a connection to the proxy to
  // take over, or null.
  Socks5Connector(const char* targetHost, int targetPort, const char* proxyEndpoint,
                  Io* existing, ProxyPasswdPrompt* prompt);
  // Withdraws an open password question.
  ~Socks5Connector() override;

protected:
  void sendGreeting() override;
  bool processInput() override;

private:
  void passwordEntered(const char* user, const char* password) override;

  bool readMethodReply();
  bool sendUserPass();
  bool readUserPassReply();
  bool sendConnect();
  bool readConnectReply();
  bool unexpectedData();
  void retryOfferingAuth(const char* kind);
  [[noreturn]] void fail(const char* kind, const char* detail = nullptr);

  bool (Socks5Connector::*state)() = &Socks5Connector::readMethodReply;
  bool offeredUserPass = false;
  bool retried = false;
};

} // namespace io
