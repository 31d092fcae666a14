#include "zudadu/base/io/FdSelectManager.h"

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <climits>

namespace io {

namespace {
constexpr int SelectLimit = 1024;
static_assert(SelectLimit <= FD_SETSIZE, "descriptor sets too small");
} // namespace

FdSelectManager::FdSelectManager(bool nested) : FdManager(nested) {}

FdSelectManager::~FdSelectManager() {
  readInterest.clear();
  writeInterest.clear();
  exceptInterest.clear();
}

bool FdSelectManager::updateInterest(FdHandler* h, bool read, bool write, bool except,
                                     bool accept, bool other) {
  if (read || accept)
    listAdd(readInterest, h);
  else
    listRemove(readInterest, h);
  if (write)
    listAdd(writeInterest, h);
  else
    listRemove(writeInterest, h);
  if (except)
    listAdd(exceptInterest, h);
  else
    listRemove(exceptInterest, h);
  return !other;
}

int FdSelectManager::selectFds(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
  return select(nfds, r, w, e, tv);
}

bool FdSelectManager::wait(int timeoutMs) {
  startServing();
  fd_set rfds, wfds, efds;
  FD_ZERO(&rfds);
  FD_ZERO(&wfds);
  FD_ZERO(&efds);
  int nfds = 0;
  struct Src {
    List* list;
    fd_set* set;
  } srcs[] = {{&readInterest, &rfds}, {&writeInterest, &wfds}, {&exceptInterest, &efds}};
  for (const Src& s : srcs) {
    for (FdHandler* h : *s.list) {
      int fd = h->getFd();
      if (fd < 0 || fd >= SelectLimit) continue;
      FD_SET(fd, s.set);
      if (fd + 1 > nfds) nfds = fd + 1;
    }
  }

  int t = timeoutMs;
  bool timerLimited = false;
  int toTimer = getTimerManager().msToNextTimer();
  if (toTimer >= 0) {
    if (t < 0 || toTimer < t) {
      t = toTimer;
      timerLimited = true;
    } else if (toTimer == t) {
      timerLimited = true;
    }
  }

  struct timeval tv;
  struct timeval* tvp = nullptr;
  if (t >= 0) {
    if (t >= 1 && t <= INT_MAX - 1) t += 1;
    tv.tv_sec = t / 1000;
    tv.tv_usec = (t % 1000) * 1000;
    tvp = &tv;
  }

  int n = selectFds(nfds, &rfds, &wfds, &efds, tvp);
  if (n < 0) {
    int e = errno;
    if (e != EINTR) throw plat::SystemException("select", e);
  } else if (n > 0) {
    for (FdHandler* h : handlers) {
      int fd = h->getFd();
      if (fd < 0 || fd >= SelectLimit) continue;
      if (FD_ISSET(fd, &rfds) || FD_ISSET(fd, &efds)) listAdd(readyRead, h);
      if (FD_ISSET(fd, &wfds)) listAdd(readyWrite, h);
    }
  }
  dispatch();
  return n != 0 || timerLimited;
}

} // namespace io
