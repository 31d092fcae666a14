#pragma once
// io::TcpAddrConnector: connects to one resolved address, asynchronously
// (start: the result arrives from the thread's loop as connected() or
// failed()) or synchronously (connect). The connections it makes are
// io::TcpIo objects carrying the host name they were made for.

#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IpInfo.h"

namespace io {

class TcpIo;

class TcpAddrConnector : public IoConnectorBase, public IoHandler {
public:
  TcpAddrConnector(const IpInfo& address, const char* hostName);
  // Shuts down a connection still being made (no flush, handler not told).
  ~TcpAddrConnector() override;

  // Blocking connect; throws plat::SystemException ("socket", "connect").
  Io* connect() override;
  // Shuts down the connection being made, if any, and forgets it.
  void cancel() override;

  // The connection being made completes as writable.
  void readable(Io* io) override;
  void writable(Io* io) override;

  const IpInfo& getAddress() const { return address; }

protected:
  void run() override;
  void fail(const plat::Exception& e);

  IpInfo address;
  plat::String hostName;
  TcpIo* io_ = nullptr;
};

// A stream socket of the address's family connected (blocking) or with the
// connect under way (non-blocking) to address. Throws plat::SystemException
// "socket" or "connect".
int connectTcpSocket(const IpInfo& address, bool blocking);

} // namespace io
