#include "zudadu/base/io/FdListener.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <sys/select.h>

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
  if (!acceptor && !a) return;
  if (!mgr) {
    mgr = FdManager::current();
    PLAT_ASSERT_TEXT(mgr, "fdMgr");
  }
  acceptor = a;
  mgr->registerHandler(this, a != nullptr);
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
  backoffTimer.cancel();
  backoffTimer.start(PauseMs);
}

bool FdListener::timerExpired(plat::Timer*) {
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

bool FdListener::waitForConnection(int ms) { return waitForFd(fd, true, false, ms); }

bool waitForFd(int fd, bool read, bool write, int ms) {
  if (fd >= FD_SETSIZE) throw plat::SystemException("select", EMFILE);
  // One more millisecond, so a wait never ends just before the time.
  int t = ms;
  if (t >= 1 && t <= 2147483646) t++;
  const int total = t;
  int64_t start = plat::monotonicNow();
  for (;;) {
    fd_set rs, ws;
    FD_ZERO(&rs);
    FD_ZERO(&ws);
    if (read) FD_SET(fd, &rs);
    if (write) FD_SET(fd, &ws);
    struct timeval tv;
    struct timeval* tvp = nullptr;
    if (t >= 0) {
      tv.tv_sec = t / 1000;
      tv.tv_usec = (t % 1000) * 1000;
      tvp = &tv;
    }
    int n = select(fd + 1, read ? &rs : nullptr, write ? &ws : nullptr, nullptr, tvp);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) throw plat::SystemException("select", errno);
    if (total >= 0) {
      int64_t leftTicks = (int64_t)total * 10000 - (plat::monotonicNow() - start);
      t = leftTicks <= 0 ? 0 : (int)((leftTicks + 9999) / 10000);
    }
  }
}

} // namespace io
