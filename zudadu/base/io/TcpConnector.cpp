/*
 * Connects to a host and port by resolving the name first and then trying each address through an
 * IoConnectorMulti. In the asynchronous path start() leaves a request with a resolver,
 * ipResolved() builds and starts the inner connector, and its result is relayed to cb. At most one
 * of resolver and inner is in use at a time, which is what the destructor and a repeated start()
 * rely on to abandon work.
 */
#include "zudadu/base/io/TcpConnector.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IoConnectorMulti.h"
#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/io/IpResolverMgr.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/plat/Log.h"

namespace io {

static plat::LogSrc vlog("TcpConnector");

TcpConnector::TcpConnector(const char* h, int p) : host(stripBrackets(h ? h : "")), port(p) {}

TcpConnector::TcpConnector(const char* endpoint, int defaultPort, int portBase) : port(0) {
  plat::String parsed;
  parseEndpointName(endpoint, parsed, &port, defaultPort, portBase);
  host = stripBrackets(parsed.c_str());
}

TcpConnector::~TcpConnector() {
  if (resolver) resolver->cancel(this);
  resolver = nullptr;
  inner.reset();
}

void TcpConnector::start(IoConnected* callback) {
  PLAT_ASSERT_TEXT(callback, "cb");
  cb = callback;
  // Whatever an earlier start began is abandoned: one start, one report.
  inner.reset();
  IpResolver* r = IpResolverMgr::getResolver();
  if (resolver) resolver->cancel(this);
  resolver = r;
  r->resolve(this, host.c_str(), port, 0);
}

void TcpConnector::ipResolved(IpResolver*, const std::vector<IpInfo>& addresses) {
  // The request is finished, so a later start() or the destructor must not cancel it.
  resolver = nullptr;
  auto multi = std::make_unique<IoConnectorMulti>((int)AttemptDelayMs);
  for (const IpInfo& a : addresses) multi->add(new TcpAddrConnector(a, host.c_str()));
  // Owned before it starts, so that deleting this connector also abandons the attempts.
  inner = std::move(multi);
  inner->start(this);
}

void TcpConnector::ipResolveFailed(IpResolver*, const plat::Exception& e) {
  resolver = nullptr;
  cb->failed(this, e);
}

void TcpConnector::resolverDeleted(IpResolver*) { resolver = nullptr; }

// The caller is given this connector as the source, not the inner one it knows nothing of.
void TcpConnector::connected(IoConnector*, Io* io) { cb->connected(this, io); }

void TcpConnector::failed(IoConnector*, const plat::Exception& e) { cb->failed(this, e); }

Io* TcpConnector::connect() {
  vlog.debug("connect to %s:%d", host.c_str(), port);
  std::vector<IpInfo> addresses;
  ipResolve(addresses, host.c_str(), port, 0);
  IoConnectorMulti multi(-1);
  for (const IpInfo& a : addresses) multi.add(new TcpAddrConnector(a, host.c_str()));
  return multi.connect();
}

const char* TcpConnector::methodName(bool localised) {
  return localised ? ioText("io_tcp_connection_type") : "Direct TCP";
}

} // namespace io
