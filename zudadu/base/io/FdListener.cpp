/*
 * Accepts connections from an event loop and passes each, flagged "incoming", to the acceptor.
 * setAcceptor() registers the descriptor, setAccepting() switches its accept interest, and
 * readable() takes at most one connection per call. A failed accept switches the interest off
 * until backoffTimer turns it on again.
 */
#include "zudadu/base/io/FdListener.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/FdInStream.h"

#include <cerrno>

namespace io {

static plat::LogSrc vlog("FdListener");

Listener::~Listener() = default;

FdListener::FdListener(int fd_) : FdHandler(fd_, true), backoffTimer(this) {
  os::capFdLimitOnce();
}

FdListener::~FdListener() {
  setAcceptor(nullptr);
  backoffTimer.cancel();
  // FdHandler closes an owned descriptor.
}

void FdListener::setAcceptor(IoAcceptor* a) {
  // Null on top of null returns early, so the destructor needs no current manager once
  // managerGone() has cleared both fields.
  if (!acceptor && !a) return;
  if (!mgr) {
    mgr = FdManager::current();
    PLAT_ASSERT_TEXT(mgr, "fdMgr");
  }
  acceptor = a;
  mgr->registerHandler(this, a != nullptr);
  // Comes after registering, since setInterest() gives an unregistered handler no interest.
  setAccepting(accepting);
  if (!a) {
    mgr = nullptr;
    backoffTimer.cancel();
  }
  if (fd >= 0) {
    try {
      os::setBlocking(fd, a == nullptr);
    } catch (plat::Exception&) {
    }
  }
}

void FdListener::setAccepting(bool on) {
  accepting = on;
  if (!mgr || !acceptor) return;
  mgr->setInterest(this, false, false, false, on, false);
  if (on) {
    mgr->markReadable(this);  // also starts the wake timer
  }
}

void FdListener::pauseAccepting() {
  setAccepting(false);
  // Restarting the timer makes a second pause, 60 ms after the first, last until 160 ms and not
  // 100.
  backoffTimer.cancel();
  backoffTimer.start(PauseMs);
}

bool FdListener::timerExpired(plat::Timer*) {
  // managerGone() leaves the timer running, so the acceptor may be gone by now.
  if (acceptor) setAccepting(true);
  return false;
}

void FdListener::readable() {
  if (!acceptor || !accepting) return;
  Io* io;
  try {
    io = acceptIo();
  } catch (plat::Exception& e) {
    // A failed accept (a network error handed on by the kernel, memory
    // running short) is no reason to stop listening: try again shortly.
    char buf[256];
    vlog.error("accept failed: %s", plat::formatException(buf, e));
    pauseAccepting();
    return;
  }
  if (!io) return;
  io->addFlag("incoming");
  acceptor->accept(io);
}

void FdListener::managerGone() {
  acceptor = nullptr;
  mgr = nullptr;
}

bool FdListener::waitForConnection(int ms) { return rdr::waitFd(fd, false, ms); }

} // namespace io
