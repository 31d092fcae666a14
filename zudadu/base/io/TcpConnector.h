#pragma once
// io::TcpConnector: a direct TCP connection to a host name (or address
// text) and port.
//
// start resolves the name on a pooled resolver (io::IpResolverMgr) and
// races the addresses through an io::IoConnectorMulti, one
// io::TcpAddrConnector per address, 10 ms apart; the first to connect wins.
// connect resolves on the calling thread and tries the addresses one after
// another. Failures pass on unchanged: the resolver's, or the TCP failure of
// the last address.
//
// Log lines go to the source "TcpConnector".

#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/io/IpResolver.h"
#include "zudadu/base/plat/String.h"

#include <memory>

namespace io {

class TcpConnector : public IoConnector, public IpResolver::Callback, public IoConnected {
public:
  // The delay between starting one address's attempt and the next.
  enum { AttemptDelayMs = 10 };

  // host: a name or address text; one pair of enclosing brackets is
  // removed (io::EndpointInvalid for an unbalanced one).
  TcpConnector(const char* host, int port);
  // An endpoint name as io::parseEndpointName reads it ("host", "host:N",
  // "host::port", "[v6]::port"); io::EndpointInvalid when malformed.
  TcpConnector(const char* endpoint, int defaultPort, int portBase);
  // Withdraws an outstanding resolver request and abandons the attempts.
  ~TcpConnector() override;

  // callback must not be null. A second start abandons everything the
  // first began.
  void start(IoConnected* callback) override;
  Io* connect() override;
  // "Direct TCP", or its translation.
  const char* methodName(bool localised) override;

  void ipResolved(IpResolver* resolver, const std::vector<IpInfo>& addresses) override;
  void ipResolveFailed(IpResolver* resolver, const plat::Exception& e) override;
  void resolverDeleted(IpResolver* resolver) override;

  void connected(IoConnector* from, Io* io) override;
  void failed(IoConnector* from, const plat::Exception& e) override;

  const char* getHost() const { return host.c_str(); }
  int getPort() const { return port; }

private:
  IoConnected* cb = nullptr;
  plat::String host;
  int port;
  IpResolver* resolver = nullptr;
  std::unique_ptr<IoConnector> inner;
};

} // namespace io
