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

namespace {
// Sets the bits of l's descriptors that select() can take in *set, raising
// *nfds past them; null (the set left alone) when there is none.
fd_set* fillSet(const std::vector<FdHandler*>& l, fd_set* set, int* nfds) {
  fd_set* used = nullptr;
  for (FdHandler* h : l) {
    int fd = h->getFd();
    if ((unsigned)fd >= (unsigned)SelectLimit) continue;
    if (!used) {
      FD_ZERO(set);
      used = set;
    }
    FD_SET(fd, set);
    if (fd >= *nfds) *nfds = fd + 1;
  }
  return used;
}
} // namespace

bool FdSelectManager::wait(int timeoutMs) {
  startServing();
  // Only the sets some handler is interested in are filled and passed:
  // a loop that only reads leaves the write and exception sets out of the
  // call (the kernel copies and scans each set it is given) and out of the
  // scan afterwards.
  fd_set rfds, wfds, efds;
  int nfds = 0;
  fd_set* r = fillSet(readInterest, &rfds, &nfds);
  fd_set* w = fillSet(writeInterest, &wfds, &nfds);
  fd_set* e = fillSet(exceptInterest, &efds, &nfds);

  int t = timeoutMs;
  bool timerLimited = false;
  plat::TimerManager& tm = getTimerManager();
  int toTimer = tm.empty() ? -1 : tm.msToNextTimer();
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

  int n = selectFds(nfds, r, w, e, tvp);
  if (n < 0) {
    int err = errno;
    if (err != EINTR) throw plat::SystemException("select", err);
  } else if (n > 0) {
    for (FdHandler* h : handlers) {
      int fd = h->getFd();
      if ((unsigned)fd >= (unsigned)nfds) continue;
      if ((r && FD_ISSET(fd, r)) || (e && FD_ISSET(fd, e))) listAdd(readyRead, h);
      if (w && FD_ISSET(fd, w)) listAdd(readyWrite, h);
    }
  }
  dispatch();
  return n != 0 || timerLimited;
}

} // namespace io
