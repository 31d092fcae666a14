#include "zudadu/base/io/ProxyTcpConnector.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/NamedIo.h"
#include "zudadu/base/io/TcpConnector.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/Exceptions.h"

namespace io {

static plat::LogSrc vlog("ProxyTcpConnector");

ProxyTcpConnector::ProxyTcpConnector(const char* host, int port, const char* endpoint,
                                     const char* desc, const char* localisedDesc, Io* existing,
                                     ProxyPasswdPrompt* p)
  : targetHost(stripBrackets(host ? host : "")), proxyEndpoint(endpoint ? endpoint : ""),
    targetPort(port), conn(existing), description(desc),
    localisedDescription(localisedDesc), prompt(p), proxyTimer(this) {}

ProxyTcpConnector::~ProxyTcpConnector() {
  if (destroyed) *destroyed = true;
  proxyTimer.cancel();
  timer.cancel();
  tcp.reset();
  releaseConnection();
}

void ProxyTcpConnector::start(IoConnected* cb) {
  if (conn) {
    IoConnectorBase::start(cb);
    return;
  }
  callback = cb;
  // The endpoint must name its port: "host:port" or "[v6]:port".
  tcp.reset(new TcpConnector(proxyEndpoint.c_str(), -1, 0));
  tcp->start(this);
}

const char* ProxyTcpConnector::methodName(bool localised) {
  return localised ? localisedDescription.c_str() : description.c_str();
}

void ProxyTcpConnector::cancel() {
  tcp.reset();
  releaseConnection();
  proxyTimer.cancel();
}

void ProxyTcpConnector::releaseConnection() {
  in = nullptr;
  out = nullptr;
  if (Io* io = conn) {
    conn = nullptr;
    // Not told: the shutdown completes on a later turn of the loop.
    io->shutdown(false, false);
  }
}

void ProxyTcpConnector::reconnect() {
  releaseConnection();
  start(callback);
}

void ProxyTcpConnector::startProxyTimeout() { proxyTimer.start(handshakeTimeoutMs); }

void ProxyTcpConnector::stopProxyTimeout() { proxyTimer.cancel(); }

void ProxyTcpConnector::takeHandler(bool readNow) {
  if (conn) conn->setHandler(this, readNow);
}

void ProxyTcpConnector::markReadable() {
  if (conn) conn->markReadable();
}

bool ProxyTcpConnector::timerExpired(plat::Timer* t) {
  if (t == &proxyTimer) {
    vlog.debug("Timed out trying to connect to proxyserver %s", proxyEndpoint.c_str());
    timedOut = true;
    // The connection stays held until the caller deletes the connector.
    notifyFailed(ProxyError(ProxyError::BadProtocol, proxyEndpoint.c_str(),
                            "Connecting to Proxy Server timed out"));
    return false;
  }
  return IoConnectorBase::timerExpired(t);
}

void ProxyTcpConnector::connected(IoConnector*, Io* io) {
  tcp.reset();
  releaseConnection();
  conn = io;
  run();
}

void ProxyTcpConnector::failed(IoConnector*, const plat::Exception& e) {
  tcp.reset();
  ProxyError pe(ProxyError::BadConnection, proxyEndpoint.c_str(), nullptr, e);
  char buf[256];
  vlog.debug("%s", plat::formatException(buf, pe));
  notifyFailed(pe);
}

void ProxyTcpConnector::run() {
  try {
    takeHandler(true);
    in = conn->getInStream();
    out = conn->getOutStream();
    startProxyTimeout();
    sendGreeting();
  } catch (ProxyError& e) {
    failWithProxyError(e);
  } catch (plat::Exception& e) {
    failWithError(e);
  }
}

void ProxyTcpConnector::readable(Io*) {
  if (timedOut) return;  // reported once already
  // The caller may delete the connector inside a report (the tunnel's
  // hand-over): after one, nothing here touches it.
  bool gone = false;
  destroyed = &gone;
  bool more = false;
  try {
    budget.begin(in);
    while ((more = conn && processInput()) && !budget.spent()) {
    }
  } catch (rdr::BlockException&) {
    // More input will come, or this turn's share is used up.
    more = false;
  } catch (ProxyError& e) {
    if (!gone) {
      destroyed = nullptr;
      failWithProxyError(e);
    }
    return;
  } catch (rdr::EndOfStream&) {
    // The proxy closed its side.
    if (!gone) {
      destroyed = nullptr;
      failWithError(plat::Exception("ioShutdown"));
    }
    return;
  } catch (plat::Exception& e) {
    if (!gone) {
      destroyed = nullptr;
      failWithError(e);
    }
    return;
  }
  if (gone) return;
  destroyed = nullptr;
  // This turn's share is used up: the rest, buffered or not, on the next.
  if (conn && (more || budget.spent())) markReadable();
}

void ProxyTcpConnector::shutdownComplete(Io* io) {
  // The connection deletes itself after this call.
  if (io == conn) {
    conn = nullptr;
    in = nullptr;
    out = nullptr;
  }
  if (!timedOut) failWithError(plat::Exception("ioShutdown"));
}

void ProxyTcpConnector::failWithError(const plat::Exception& e) {
  char buf[256];
  vlog.debug("%s", plat::formatException(buf, e));
  ProxyError pe(ProxyError::ConnectionError, proxyEndpoint.c_str(), e.message, e);
  cancel();
  notifyFailed(pe);
}

void ProxyTcpConnector::failWithProxyError(const ProxyError& e) {
  char buf[256];
  vlog.debug("%s", plat::formatException(buf, e));
  ProxyError copy(e);  // e may live in the connector's own state
  cancel();
  notifyFailed(copy);
}

void ProxyTcpConnector::tunnelEstablished() {
  proxyTimer.cancel();
  plat::String endpoint = makeEndpointName(targetHost.c_str(), targetPort, -1, -1);
  Io* io = conn;
  conn = nullptr;
  in = nullptr;
  out = nullptr;
  io->setHandler(nullptr, false);
  NamedIo* named = new NamedIo(io, nullptr);
  named->setDisplayName(endpoint.c_str());
  named->setPeerEndpoint(endpoint.c_str());
  named->setPeerAddress(targetHost.c_str());
  vlog.debug("Tunnel to %s via %s established", endpoint.c_str(), proxyEndpoint.c_str());
  notifyConnected(named);
}

} // namespace io
