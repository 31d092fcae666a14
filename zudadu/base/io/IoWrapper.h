#pragma once
// io::IoWrapper: another face on an existing io::Io. It shares the inner
// connection's streams and flags, forwards the queries and passes the
// inner connection's callbacks to its own handler. It lives until the
// inner connection's shutdown completes, then deletes itself (the inner Io
// deletes itself as always).

#include "zudadu/base/io/Io.h"

namespace io {

class IoWrapper : public Io, public IoHandler {
public:
  // With a handler the wrapper becomes the inner Io's handler (reading on);
  // otherwise the inner Io is left without handler.
  IoWrapper(Io* inner, IoHandler* handler);

  void setHandler(IoHandler* handler, bool startReading) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  void* getExtension() override;
  plat::String displayName() override;
  plat::String peerEndpoint() override;
  plat::String resolvedPeerEndpoint() override;
  plat::String peerAddress() override;
  plat::String myEndpoint() override;
  void setTimeout(int ms) override;

  void readable(Io* io) override;
  void writable(Io* io) override;
  void shutdownComplete(Io* io) override;

  Io* getInner() const { return inner; }

protected:
  ~IoWrapper() override;

  Io* inner;
  IoHandler* handler;
};

} // namespace io
