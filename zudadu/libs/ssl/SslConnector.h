#pragma once
// ssl::SslConnector: turns any asynchronous connector into a TLS
// connector. It starts the inner connector, puts an ssl::SslIo over the
// connection it delivers, acts as the stream's handler while the handshake
// and the verifier's checks run, and hands the stream to its caller only
// when they have succeeded; a failure is reported with the stream's
// recorded error ("SSL handshake failed" when there is none). The caller
// may delete the connector inside either report; cancel() or deletion
// stops everything without a report. There is no synchronous connect.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/libs/ssl/SslEngine.h"

#include <memory>

namespace ssl {

class SslIo;
class SslTrustManager;
class SslVerifier;

class SslConnector : public io::IoConnectorBase, private io::IoConnected, private io::IoHandler {
public:
  // Over an inner connector (owned). host: the server's host followed by
  // ":" or "::" and its port, for SNI and mbedTLS's name check, or null for
  // none (numeric hosts); copied. verifier and trustManager are not owned
  // and must outlive the connection.
  SslConnector(std::unique_ptr<io::IoConnector> inner, SslVerifier* verifier, SslTrustManager* trustManager,
               const char* host, std::unique_ptr<SslClientCert> record);
  // Over a connection that is already made (taken over): the stream is
  // built at once (its failure leaves the constructor, the Io released);
  // the handshake starts when the start timer fires.
  SslConnector(io::Io* connected, SslVerifier* verifier, SslTrustManager* trustManager,
               const char* host, std::unique_ptr<SslClientCert> record);
  ~SslConnector() override;

  void cancel() override;

protected:
  void run() override;

private:
  // io::IoConnected, from the inner connector.
  void connected(io::IoConnector* from, io::Io* io) override;
  void failed(io::IoConnector* from, const plat::Exception& e) override;
  // io::IoHandler, from the stream during the handshake.
  void readable(io::Io* io) override;
  void writable(io::Io* io) override;
  void shutdownComplete(io::Io* io) override;

  SslIo* stream = nullptr;
  bool releaseFlush = false;
  bool releaseTellHandler = false;
  plat::String hostName;
  SslVerifier* verifier;
  SslTrustManager* trustManager;
  std::unique_ptr<SslClientCert> clientCert;
  io::IoConnector* inner = nullptr;
};

} // namespace ssl
