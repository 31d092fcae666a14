#pragma once
// io::FdIo: the connection over one descriptor. Buffered non-blocking
// streams, registration with the thread's io::FdManager, lazy flushing with
// a give-up time ("LazyFlushTimeout") and an orderly shutdown after which
// the object deletes itself.
//
// Read and write errors, and any other exception of the handler's calls,
// never reach the manager: they end in a shutdown with the handler told
// (shutdownComplete). A peer that takes no data for
// "LazyFlushTimeout" seconds makes the next read fail with "Timed out".

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/FdInStream.h"

namespace io {

class FdManager;

class FdIo : public Io, public plat::Timer::Callback, public rdr::FdOutStream::Callback,
             public FdHandler {
public:
  // connecting: a connect is under way and its completion must come from
  // the descriptor (writable). Time-outs in ms (-1: none). An owned
  // descriptor is closed when construction fails.
  FdIo(int fd, bool ownFd, bool connecting = false, int inTimeoutMs = -1, int outTimeoutMs = -1,
       bool nonBlocking = true);

  // Takes a descriptor (the object must hold none yet) and builds the
  // streams on it.
  void setFd(int fd, bool ownFd, int inTimeoutMs, int outTimeoutMs, bool nonBlocking);

  void setHandler(IoHandler* handler, bool startReading) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  plat::String displayName() override;
  void setTimeout(int ms) override;

  bool timerExpired(plat::Timer* timer) override;
  void writeDone(rdr::FdOutStream* stream, bool blocked) override;
  void writeClosed(rdr::FdOutStream* stream) override;
  void readable() override;
  void writable() override;
  void errorCode(int code) override;
  void managerGone() override;

  // The flags, then the in-stream's unread bytes (u32 length and bytes).
  void saveState(rdr::OutStream* os);
  // Reads what saveState wrote: adds the flags, appends the bytes to the
  // in-stream's buffer.
  void loadState(rdr::InStream* is);

  // The stored error, else SO_ERROR of the socket (then stored). Throws
  // plat::SystemException "getsockopt".
  int socketError();

  rdr::FdInStream* getFdInStream() const;
  rdr::FdOutStream* getFdOutStream() const { return outStream; }
  bool isShuttingDown() const { return state == StateShuttingDown; }

protected:
  // The handler's shutdownComplete, its plat::Exception logged.
  void tellShutdownComplete();

  enum State { StateOpen, StateCloseWritePending, StateShuttingDown };

  ~FdIo() override;

  void updateInterest(bool read, bool write);
  // Reports an exception from a handler call as the given log line and
  // shuts down (no flush, handler told).
  void failAndShutdown(const char* what, const plat::Exception& e);

  class InStream;
  InStream* inStream = nullptr;
  rdr::FdOutStream* outStream = nullptr;
  bool writeWanted;
  FdManager* mgr = nullptr;
  int sockErr = 0;
  plat::String dispName;
  IoHandler* handler = nullptr;
  plat::Timer lazyFlushTimer;
  plat::Timer shutdownTimer;
  bool readInterest = false;
  bool writeInterest = false;
  State state = StateOpen;
};

// "LazyFlushTimeout" in ms (seconds * 1000, capped at 2147483647).
int lazyFlushTimeoutMs();

} // namespace io
