#pragma once
// io::ProxyTcpConnector: the base of the connectors that tunnel through a
// proxy (SOCKS 5, HTTP CONNECT).
//
// It opens a TCP connection to the proxy (or takes over one it was given),
// runs the subclass's handshake over it as a state machine driven by
// readability, bounds the handshake with a time-out (10000 ms), and on
// success hands the caller an io::NamedIo around the connection that names
// the target, not the proxy. Every failure reaches the caller as an
// io::ProxyError via the proxy endpoint:
//
//   TCP connection to the proxy failed   BadConnection (cause attached)
//   handshake took too long              BadProtocol "Connecting to Proxy
//                                        Server timed out"
//   proxy closed during the handshake    ConnectionError "ioShutdown"
//   other plat::Exception                ConnectionError (its message)
//
// One readable() call handles at most one rdr::ReadBudget of the proxy's
// input; the rest is read on a later turn of the loop, so a proxy that keeps
// sending cannot hold the loop or the time-out.
//
// Log lines go to the source "ProxyTcpConnector" at level 100.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/io/ProxyPasswdPrompt.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/ReadBudget.h"

#include <memory>

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace io {

class ProxyTcpConnector : public IoConnectorBase, private IoConnected, private IoHandler {
public:
  // The default limit of the handshake.
  enum { HandshakeTimeoutMs = 10000 };

  // Releases the connection and the TCP connector; wipes the credentials.
  ~ProxyTcpConnector() override;

  // With a connection held: runs the handshake from the 0 ms timer.
  // Otherwise connects to the proxy endpoint first.
  void start(IoConnected* callback) override;
  // The localised description when localised, else the English one.
  const char* methodName(bool localised) override;
  // Drops the TCP connector and the connection, stops the time-out.
  void cancel() override;
  bool timerExpired(plat::Timer* timer) override;

  void setUserName(const char* user) { userName = plat::String(user); }
  void setPassword(const char* pass) { password = plat::String(pass); }
  // The limit of the handshake in ms (HandshakeTimeoutMs unless changed).
  void setHandshakeTimeout(int ms) { handshakeTimeoutMs = ms; }

  const char* getProxyEndpoint() const { return proxyEndpoint.c_str(); }
  const char* getTargetHost() const { return targetHost.c_str(); }
  int getTargetPort() const { return targetPort; }

protected:
  // targetHost: one pair of enclosing brackets is removed. proxyEndpoint:
  // "host:port". existing: a connection to the proxy to take over (owned
  // from now on), or null.
  ProxyTcpConnector(const char* targetHost, int targetPort, const char* proxyEndpoint,
                    const char* description, const char* localisedDescription, Io* existing,
                    ProxyPasswdPrompt* prompt);

  // Writes the first message of the handshake (the connection is held).
  virtual void sendGreeting() = 0;
  // Runs one step of the handshake on the input; true: run the next step
  // at once; false: wait for more input. May throw rdr::BlockException,
  // io::ProxyError or another plat::Exception.
  virtual bool processInput() = 0;

  // The handshake is done: the caller receives the tunnelled connection.
  void tunnelEstablished();
  // Drops the connection to the proxy and connects anew, keeping the
  // caller's callback.
  void reconnect();
  // Shuts the connection to the proxy down (no flush, handler not told).
  void releaseConnection();
  void startProxyTimeout();
  void stopProxyTimeout();
  // The connector's time-out expired or another failure: see above.
  void failWithError(const plat::Exception& e);
  void failWithProxyError(const ProxyError& e);

  // The connector becomes the handler of the held connection; with
  // readNow the buffered input is reported at once.
  void takeHandler(bool readNow);
  // Asks for a readable() notice on a later turn of the loop.
  void markReadable();

  // The connector's 0 ms step: takes over the connection and greets.
  void run() override;

  plat::String targetHost;
  plat::String proxyEndpoint;
  plat::String userName;
  plat::String password;
  int targetPort;
  Io* conn = nullptr;
  rdr::InStream* in = nullptr;
  rdr::OutStream* out = nullptr;
  plat::String description;
  plat::String localisedDescription;
  ProxyPasswdPrompt* prompt;
  // This turn's share of the input (begun by readable()); a subclass's
  // long reads ask it too.
  rdr::ReadBudget budget;

private:
  void connected(IoConnector* from, Io* io) override;
  void failed(IoConnector* from, const plat::Exception& e) override;
  void readable(Io* io) override;
  void shutdownComplete(Io* io) override;

  std::unique_ptr<IoConnector> tcp;
  plat::Timer proxyTimer;
  // Set while readable() runs: the destructor marks it, so that readable()
  // touches nothing once a report inside it has deleted the connector.
  bool* destroyed = nullptr;
  // The time-out was reported: later input on the held connection is
  // ignored.
  bool timedOut = false;
  int handshakeTimeoutMs = HandshakeTimeoutMs;
};

} // namespace io
