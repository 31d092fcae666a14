#pragma once
// io::Ipc: holds one connection (io::Io) and turns its readiness into
// callbacks. Without a connection the out-stream is a null stream (writes
// are discarded) and the in-stream is null.
//
// Logging goes to the source "Ipc"; each line starts with the channel name.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/rdr/BufferedOutStream.h"

namespace plat {
class LogSrc;
}

namespace io {

// The log source shared by io::Ipc and io::MsgIpc.
plat::LogSrc& ipcLog();

class Ipc : public IoAcceptor, public IoHandler {
public:
  class Callback {
  public:
    virtual ~Callback();
    // Bytes can be read from getInStream().
    virtual void dataReady(Ipc* ipc) = 0;
    // The connection is gone.
    virtual void closed(Ipc* ipc) = 0;
  };

  // paused: the connection's readiness is not listened to until
  // setPaused(false).
  Ipc(const char* name, Callback* callback, bool paused);
  // close().
  ~Ipc() override;

  // Takes the connection (one at a time: a second is the fatal assertion
  // "!io") and applies the paused setting.
  void accept(Io* io) override;
  void setPaused(bool paused);
  bool isPaused() const { return paused; }
  // Forgets the connection without shutting it down and returns it (null
  // when there is none); the caller owns it.
  Io* detach();
  // Detaches and shuts the connection down (flushing first when
  // flush-on-close is set); the handler is not told.
  void close();
  void setFlushOnClose(bool f) { flushOnClose = f; }

  Io* getIo() const { return io; }
  bool isOpen() const { return io != nullptr; }
  rdr::InStream* getInStream() const { return in; }
  rdr::OutStream* getOutStream() const { return out; }
  const char* getName() const { return name.c_str(); }

  void readable(Io* io) override;
  void shutdownComplete(Io* io) override;

private:
  plat::String name;
  Callback* callback;
  Io* io = nullptr;
  rdr::InStream* in = nullptr;
  rdr::OutStream* out;
  rdr::NullOutStream nullOut;
  bool paused;
  bool flushOnClose = false;
};

} // namespace io
