/*
 * Turns a byte written to a pipe into a callback on an event loop. kick() writes to one end; the
 * manager serving the other calls readable(), which passes the buffered stream to the callback or,
 * without one, empties the pipe. The pipe can outlast a manager, as serveOn() moves its
 * registration to another.
 */
#include "zudadu/base/io/FdKicker.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/FdInStream.h"

#include <cerrno>
#include <unistd.h>

namespace io {

FdKicker::FdKicker(FdKickerCallback* cb) : FdHandler(-1, true), callback(cb) {
  manager = FdManager::current();
  PLAT_ASSERT(manager);
  int fds[2];
  os::makePipe(fds);
  fd = fds[0];
  writeFd = fds[1];
  try {
    os::setBlocking(fd, false);
    os::setBlocking(writeFd, false);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the write end is closed by hand.
    close(writeFd);
    throw;  // the base closes the read end
  }
  in.reset(new rdr::FdInStream(fd));
  in->setTimeout(-1);
  in->setNonBlocking(true);
  manager->registerHandler(this, true);
  manager->setInterest(this, true, false);
}

FdKicker::~FdKicker() {
  if (manager) {
    manager->setInterest(this, false, false);
    manager->registerHandler(this, false);
  }
  in.reset();
  if (ownsWriteFd && writeFd >= 0) close(writeFd);
}

void FdKicker::kick(unsigned char byte) {
  ssize_t r;
  // A full pipe ends the loop too: the bytes already in it keep the read end readable.
  do r = write(writeFd, &byte, 1);
  while (r < 0 && errno == EINTR);
}

void FdKicker::serveOn(FdManager* m) {
  if (m == manager) return;
  if (manager) {
    manager->setInterest(this, false, false);
    manager->registerHandler(this, false);
  }
  manager = m;
  if (!m) return;
  m->registerHandler(this, true);
  m->setInterest(this, true, false);
  // Bytes already taken into the buffer are not seen by select().
  if (in->nUnread() > 0) m->markReadable(this);
}

void FdKicker::managerGone() {
  // Read before manager is cleared; clearing it then keeps serveOn() from unregistering with the
  // manager being destroyed.
  FdManager* outer = followLoops && manager ? manager->getPrevious() : nullptr;
  manager = nullptr;
  if (outer) serveOn(outer);
}

void FdKicker::nestedLoopStarted(FdManager* inner) {
  if (followLoops) serveOn(inner);
}

rdr::InStream* FdKicker::getInStream() { return in.get(); }

bool FdKicker::hasData() { return in->nUnread() > 0 || in->check(1, false); }

void FdKicker::drain() {
  // Buffered bytes go first, and the checkpoint keeps a rewind from bringing them back; the rest
  // is read past the stream.
  in->advance(in->nUnread());
  in->checkpoint();
  unsigned char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

void FdKicker::readable() {
  if (!callback) {
    drain();
    return;
  }
  try {
    callback->kicked(this, in.get());
  } catch (rdr::BlockException&) {
  }
  in->checkpoint();
}

} // namespace io
