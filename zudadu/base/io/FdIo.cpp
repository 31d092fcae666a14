/*
 * Drives one connection from its thread's event loop. Readiness from the manager goes through
 * readable and writable to the handler, while the out-stream reports back through writeDone and
 * writeClosed, which set the write interest and the state. Errors caught on the way turn into a
 * shutdown. The object deletes itself when the shutdown timer fires, when the manager goes during
 * a shutdown, or directly in shutdown when it has no manager, so a caller must not count on it
 * after calling shutdown.
 */
#include "zudadu/base/io/FdIo.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <climits>
#include <sys/socket.h>
#include <unistd.h>

namespace io {

static plat::LogSrc vlog("FdIo");

static plat::IntParameter lazyFlushTimeout(
  "LazyFlushTimeout",
  "Maximum number of seconds for which attempts should be made to flush data to an "
  "unresponsive client (maximum 49 days)",
  60, false, nullptr, 0, 2147483647);

int lazyFlushTimeoutMs() {
  int s = lazyFlushTimeout;
  // 2147483 seconds still fit in an int as milliseconds; 2147484 would give 2147484000, above
  // INT_MAX.
  if (s >= 2147484) return INT_MAX;
  return s * 1000;
}

// The descriptor in-stream with a way to mark it timed out from outside.
// Its buffer takes 64 KiB in one read: a stream of TLS records (up to
// 16 KiB each) then costs one read() per four records rather than one per
// record; bulk readers of 64 KiB or more skip the buffer (readSome).
class FdIo::InStream : public rdr::FdInStream {
public:
  explicit InStream(int fd) : rdr::FdInStream(fd, 65536) {}
  void markTimedOut() { timedOut = true; }
};

static const char* tf(bool b) { return b ? "true" : "false"; }

FdIo::FdIo(int fd_, bool ownFd, bool connecting, int inTimeoutMs, int outTimeoutMs,
           bool nonBlocking)
  : FdHandler(-1, false), writeWanted(connecting), lazyFlushTimer(this), shutdownTimer(this) {
  try {
    os::capFdLimitOnce();
    if (fd_ >= 0) setFd(fd_, ownFd, inTimeoutMs, outTimeoutMs, nonBlocking);
  } catch (...) {
    // Once setFd has stored the descriptor, the base destructor closes it during unwinding;
    // closing it here too would close it twice.
    if (ownFd && fd_ >= 0 && fd != fd_) close(fd_);
    throw;
  }
}

FdIo::~FdIo() {
  // Must come before the streams are deleted, since setHandler uses them to unregister. With no
  // handler it returns at once.
  setHandler(nullptr, false);
  delete inStream;
  delete outStream;
  lazyFlushTimer.cancel();
  shutdownTimer.cancel();
  // FdHandler closes the descriptor when owned.
}

void FdIo::setFd(int fd_, bool ownFd, int inTimeoutMs, int outTimeoutMs, bool nonBlocking) {
  PLAT_ASSERT_TEXT(fd < 0, "fd < 0");
  // Owned from here on: the base destructor closes it even if the rest
  // fails.
  fd = fd_;
  ownsFd = ownFd;
  inStream = new InStream(fd_);
  inStream->setTimeout(inTimeoutMs);
  outStream = new rdr::FdOutStream(fd_);
  outStream->setWriteTimeout(outTimeoutMs);
  outStream->setCallback(this);
  in = inStream;
  out = outStream;
  if (nonBlocking) os::setBlocking(fd_, false);
}

void FdIo::updateInterest(bool read, bool write) {
  if (read == readInterest && write == writeInterest) return;
  readInterest = read;
  writeInterest = write;
  if (mgr) mgr->setInterest(this, read, write);
}

void FdIo::setHandler(IoHandler* h, bool startReading) {
  if (!handler && !h) return;
  // The manager is taken from the calling thread and let go when the handler is removed, so a
  // later handler can join another loop.
  if (!mgr) {
    mgr = FdManager::current();
    PLAT_ASSERT_TEXT(mgr, "fdMgr");
  }
  handler = h;
  mgr->registerHandler(this, h != nullptr);
  if (state != StateShuttingDown) updateInterest(startReading && h, writeWanted && h);
  if (!h) {
    lazyFlushTimer.cancel();
    mgr = nullptr;
  } else {
    // Bytes already in the buffer, or a time-out already marked, cause no readiness on the
    // descriptor, so the handler is woken by hand.
    if (startReading && (inStream->nUnread() > 0 || inStream->isTimedOut()))
      mgr->markReadable(this);
    // While a connect is under way the first writable call has to come from the descriptor itself.
    if (!writeWanted) mgr->markWritable(this);
    mgr->wake();
  }
  inStream->setNonBlocking(h != nullptr);
  try {
    outStream->setLazy(h != nullptr);
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("setHandler: %s", plat::formatException(buf, e));
  }
}

void FdIo::failAndShutdown(const char* what, const plat::Exception& e) {
  char buf[256];
  vlog.info("%s: %s", what, plat::formatException(buf, e));
  if (state == StateShuttingDown)
    shutdownTimer.start(0);  // the flush cannot finish: complete now
  else
    shutdown(false, true);
}

void FdIo::readable() {
  PLAT_ASSERT_TEXT(handler, "handler");
  try {
    // A BlockException only means that the input ran out: the interest stays as it was and the
    // next readiness calls the handler again.
    handler->readable(this);
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    failAndShutdown("Read error", e);
  } catch (std::exception& e) {
    failAndShutdown("Read error", plat::Exception(e.what()));
  }
}

void FdIo::writable() {
  try {
    // Cleared before the flush, because a flush that blocks asks for write readiness again through
    // writeDone.
    writeWanted = false;
    updateInterest(readInterest, false);
    // Buffered bytes go out before a shutdown completes, the write side closes or the handler may
    // write more.
    if (outStream->bufferedLength() > 0) {
      outStream->flushBuffer(false);
      return;
    }
    if (state == StateShuttingDown) {
      shutdownTimer.start(0);
      return;
    }
    if (state == StateCloseWritePending) {
      outStream->closeWrite();
      if (mgr) mgr->setInterest(this, readInterest, false);
      return;
    }
    PLAT_ASSERT_TEXT(handler, "handler");
    handler->writable(this);
  } catch (plat::Exception& e) {
    failAndShutdown("Write error", e);
  } catch (std::exception& e) {
    failAndShutdown("Write error", plat::Exception(e.what()));
  }
}

void FdIo::writeDone(rdr::FdOutStream*, bool blocked) {
  if (!mgr) return;
  if (blocked) {
    updateInterest(readInterest, true);
    // The give-up time counts from the first write that made no progress.
    if (!lazyFlushTimer.isStarted()) lazyFlushTimer.start(lazyFlushTimeoutMs());
  } else {
    lazyFlushTimer.cancel();
    // Brings control back to writable, which then takes the next step: finish a shutdown, close
    // the write side or call the handler.
    mgr->markWritable(this);
  }
}

void FdIo::writeClosed(rdr::FdOutStream*) {
  // A shutdown already under way keeps its state.
  if (state == StateOpen) state = StateCloseWritePending;
}

bool FdIo::timerExpired(plat::Timer* t) {
  if (t == &lazyFlushTimer) {
    vlog.debug("flush timer");
    // A shutdown gives up on the unsent bytes and completes; otherwise the time-out is passed to
    // the reader, which is woken if it wants to read.
    if (state == StateShuttingDown) {
      shutdownTimer.start(0);
    } else {
      inStream->markTimedOut();
      if (readInterest && mgr) mgr->markReadable(this);
    }
    return false;
  }
  if (t == &shutdownTimer) {
    vlog.debug("shutdown complete %p (fd=%d)", (void*)this, fd);
    tellShutdownComplete();
    if (mgr) mgr->registerHandler(this, false);
    // With the handler cleared, the destructor's setHandler call does nothing. No member may be
    // touched after the delete.
    handler = nullptr;
    mgr = nullptr;
    delete this;
  }
  return false;
}

void FdIo::tellShutdownComplete() {
  if (!handler) return;
  try {
    handler->shutdownComplete(this);
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.info("Shutdown error: %s", plat::formatException(buf, e));
  }
}

void FdIo::shutdown(bool flush, bool tellHandler) {
  vlog.debug("shutdown %p (fd=%d), flush %s (tellHandler %s)", (void*)this, fd, tf(flush),
             tf(tellHandler));
  if (!mgr) {
    PLAT_ASSERT_TEXT(!tellHandler, "!tellHandler");
    vlog.debug("immediate shutdown %p (fd=%d)", (void*)this, fd);
    delete this;
    return;
  }
  state = StateShuttingDown;
  updateInterest(false, false);
  if (!tellHandler) handler = nullptr;
  // Even without a flush the end waits for the timer, so that readable or writable, which may be
  // on the stack, return into a live object.
  if (!flush) {
    shutdownTimer.start(0);
  } else {
    mgr->markWritable(this);
  }
}

void FdIo::managerGone() {
  // No loop is left to finish the flush or fire the timer, so the shutdown ends here. An open
  // connection lives on without a manager.
  if (state == StateShuttingDown) {
    tellShutdownComplete();
    vlog.debug("shutdown completed by FdManager dtor %p (fd=%d)", (void*)this, fd);
    handler = nullptr;
    mgr = nullptr;
    delete this;
    return;
  }
  mgr = nullptr;
  handler = nullptr;
  readInterest = writeInterest = false;
}

void FdIo::markReadable() {
  if (mgr && state != StateShuttingDown) mgr->markReadable(this);
}

plat::String FdIo::displayName() {
  // Made on the first call and kept, so it shows the descriptor held then.
  if (dispName.isNull()) dispName = plat::strFormat("<fd%d>", fd);
  return dispName;
}

void FdIo::setTimeout(int ms) {
  inStream->setTimeout(ms);
  outStream->setWriteTimeout(ms);
}

rdr::FdInStream* FdIo::getFdInStream() const { return inStream; }

void FdIo::errorCode(int code) { sockErr = code; }

int FdIo::socketError() {
  // Reading SO_ERROR clears it in the socket, so a non-zero code is kept for later calls; after
  // zero the socket is asked again.
  if (sockErr) return sockErr;
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
    throw plat::SystemException("getsockopt", errno);
  sockErr = err;
  return err;
}

void FdIo::saveState(rdr::OutStream* os) {
  writeFlags(os);
  inStream->exportUnread(os);
}

void FdIo::loadState(rdr::InStream* is) {
  readFlags(is);
  inStream->importUnread(is);
}

} // namespace io
