#pragma once
// io::FdSelectManager: the descriptor manager that waits with select().
// Descriptors of 1024 or more are never waited on: their handlers are only
// called after marking themselves ready.

#include "zudadu/base/io/FdManager.h"

#include <sys/select.h>

namespace io {

class FdSelectManager : public FdManager {
public:
  explicit FdSelectManager(bool nested = false);
  ~FdSelectManager() override;

  // read/accept -> read list, write -> write list, except -> except list.
  // False when `other` is asked for.
  bool updateInterest(FdHandler* h, bool read, bool write, bool except, bool accept,
                      bool other) override;

  // One turn: select() on the interest lists until the next timer or the
  // time-out (ms, negative: none of the caller's own), then dispatch. True
  // when select() reported anything (an interrupted call counts) or the
  // turn was limited by a timer; false when the caller's own time-out ran
  // out with nothing ready. A select() failure other than EINTR throws
  // plat::SystemException "select".
  bool wait(int timeoutMs);

protected:
  // The select() call; a seam for tests. A set no handler is interested
  // in is passed as null.
  virtual int selectFds(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv);

private:
  List readInterest, writeInterest, exceptInterest;
};

} // namespace io
