/*
 * Lends connections by name and takes them back, using three lists: idle entries, active entries
 * and waiting connectors. A connector's run looks for an idle entry, then for an active one to
 * wait for, and otherwise makes a connection. A returned connection goes through store to a waiter
 * or to the idle list, and removing an active entry wakes the waiters whose name has none left.
 * Each pool timer follows the front of its list, so code that changes the front has to rearm it.
 */
#include "zudadu/base/io/IoPool.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/InStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace io {

static plat::LogSrc vlog("IoPool");

namespace {

using plat::TicksPerMs;

// Ticks to whole milliseconds, rounded up, within [0, INT_MAX].
int ticksToMs(int64_t delta) {
  // Rounding up keeps a timer from firing before its entry is due: 3 ms plus one tick gives 4, and
  // an overdue entry gives 0.
  int64_t ms = (delta + TicksPerMs - 1) / TicksPerMs;
  if (ms < 0) return 0;
  if (ms > INT_MAX) return INT_MAX;
  return (int)ms;
}

// Whether the connection has something to read: buffered bytes or bytes
// (or its end, thrown) waiting without blocking.
bool hasInput(Io* io) {
  rdr::InStream* in = io->getInStream();
  return in->nUnread() > 0 || in->check(1, false);
}

} // namespace

IoPool::Factory::~Factory() = default;

// PoolConnector

IoPool::PoolConnector::PoolConnector(IoPool* p, const char* n, int w)
  : pool(p), name(n ? n : ""), waitMs(w), waitTimer(this) {}

IoPool::PoolConnector::~PoolConnector() {
  cancel();
  // The base class's timer may still hold a wake-up set by wakeWaiting.
  timer.cancel();
}

void IoPool::PoolConnector::cancel() {
  pool->removeWaiting(this);
  waitTimer.cancel();
  if (inner) {
    // The pool finds the entry by pointer, so the connector is destroyed only at the end of this
    // block, after the pool has forgotten it.
    std::unique_ptr<IoConnector> doomed = std::move(inner);
    pool->removeActiveConnector(doomed.get());
  }
}

void IoPool::PoolConnector::run() {
  const char* n = name.c_str();
  auto idle = pool->findIdleByName(n);
  if (idle != pool->idleConns.end()) {
    vlog.debug("Re-using open Io to %s", n);
    Io* io = pool->takeIdle(idle);
    io->setHandler(nullptr, true);
    // The entry limits how long others wait for this connection, not how long its user may keep
    // it.
    pool->addActive(n, io, nullptr, plat::monotonicNow() + (int64_t)waitMs * TicksPerMs);
    notifyConnected(io);
    return;
  }
  if (pool->hasActive(n)) {
    vlog.debug("Waiting to re-use open Io to %s", n);
    pool->addWaiting(this);
    // With waitMs 5000, an active entry lapses after 5 s and wakes the waiters. The 10 s limit
    // matters when newer entries of the same name keep it active.
    waitTimer.start(2 * waitMs);
    return;
  }
  vlog.debug("Creating new Io to %s", n);
  makeNew();
}

void IoPool::PoolConnector::makeNew() {
  try {
    inner = pool->factory->createConnector(name.c_str());
    // The report must not come from inside start: connected empties inner, and the entry added
    // below would then hold a null connector.
    inner->start(this);
    startTime = plat::monotonicNow();
    pool->addActive(name.c_str(), nullptr, inner.get(), startTime + (int64_t)waitMs * TicksPerMs);
  } catch (plat::Exception& e) {
    cancel();
    notifyFailed(e);
  }
}

bool IoPool::PoolConnector::timerExpired(plat::Timer* t) {
  if (t == &waitTimer) {
    vlog.debug("Timed out waiting to re-use open Io to %s, making new Io", name.c_str());
    // Leaves the list first, or store could hand over a returned connection while a new one is
    // being made.
    pool->removeWaiting(this);
    makeNew();
    return false;
  }
  return IoConnectorBase::timerExpired(t);
}

void IoPool::PoolConnector::connected(IoConnector*, Io* io) {
  // The reporting connector goes once this report is done.
  std::unique_ptr<IoConnector> doomed = std::move(inner);
  // An entry is matched by its Io and connector pointers together, so the connector's entry is
  // replaced by one for the Io, with a fresh deadline.
  pool->removeActiveConnector(doomed.get());
  pool->addActive(name.c_str(), io, nullptr, plat::monotonicNow() + (int64_t)waitMs * TicksPerMs);
  notifyConnected(io);
}

void IoPool::PoolConnector::failed(IoConnector*, const plat::Exception& e) {
  // The error may belong to the inner connector: keep it until told.
  std::unique_ptr<IoConnector> doomed = std::move(inner);
  // inner is already empty here, so cancel ends only the waiting and leaves the failed connector,
  // which may own e, alive.
  cancel();
  pool->removeActiveConnector(doomed.get());
  notifyFailed(e);
}

// Called by store, which has already taken this connector off the waiting list and entered io as
// active.
void IoPool::PoolConnector::handOver(Io* io) {
  // Reported once: the wait ends here.
  waitTimer.cancel();
  notifyConnected(io);
}

// IoPool

IoPool::IoPool(Factory* f, int max, int idleMs)
  : factory(f), maxConns(max), idleTimeMs(idleMs), idleTimer(this), activeTimer(this) {}

IoPool::~IoPool() {
  if (!idleConns.empty()) {
    vlog.debug("Open Ios in pool at shutdown: %d", (int)idleConns.size());
    for (const IdleConn& c : idleConns) vlog.debug("  %s", c.name.c_str());
  }
  // A PoolConnector keeps a plain pointer to the pool and uses it in its destructor, so connectors
  // have to be destroyed before the pool.
  PLAT_ASSERT_TEXT(activeConns.empty() && waitingConns.empty(),
                   "activeConns.empty() && waitingConns.empty()");
  activeTimer.cancel();
  IdleList doomed;
  doomed.swap(idleConns);
  // The second false asks for no notification, because shutdownComplete would assert on an Io that
  // is no longer listed.
  for (IdleConn& c : doomed) c.io->shutdown(false, false);
  idleTimer.cancel();
}

std::unique_ptr<IoPool::PoolConnector> IoPool::getConnector(const char* name, int waitMs) {
  // The constructor is private and open to IoPool as a friend, so std::make_unique could not call
  // it.
  return std::unique_ptr<PoolConnector>(new PoolConnector(this, name, waitMs));
}

int64_t IoPool::connectStartTime(IoConnector* c) {
  auto* pc = dynamic_cast<PoolConnector*>(c);
  return pc ? pc->startTime : -1;
}

IoPool::IdleList::iterator IoPool::findIdle(Io* io) {
  return std::find_if(idleConns.begin(), idleConns.end(),
                      [&](const IdleConn& c) { return c.io == io; });
}

// store appends at the back, so the first match is the connection that has been idle longest.
IoPool::IdleList::iterator IoPool::findIdleByName(const char* name) {
  return std::find_if(idleConns.begin(), idleConns.end(),
                      [&](const IdleConn& c) { return strcmp(c.name.c_str(), name) == 0; });
}

// An entry has either an Io or a connector and null for the other, so callers pass null for the
// one they do not mean.
IoPool::ActiveList::iterator IoPool::findActive(Io* io, IoConnector* ioc) {
  return std::find_if(activeConns.begin(), activeConns.end(),
                      [&](const ActiveConn& c) { return c.io == io && c.ioc == ioc; });
}

bool IoPool::hasActive(const char* name) const {
  for (const ActiveConn& c : activeConns)
    if (strcmp(c.name.c_str(), name) == 0) return true;
  return false;
}

std::vector<IoPool::PoolConnector*>::iterator IoPool::findWaiting(PoolConnector* pc) {
  return std::find(waitingConns.begin(), waitingConns.end(), pc);
}

void IoPool::addActive(const char* name, Io* io, IoConnector* ioc, int64_t deadline) {
  // An Io is either idle or active, never both; takeIdle and store check the same rule from their
  // side.
  if (io) PLAT_ASSERT(findIdle(io) == idleConns.end());
  PLAT_ASSERT(findActive(io, ioc) == activeConns.end());
  activeConns.push_back({plat::String(name), io, ioc, deadline});
  // Later entries leave the timer alone, since it is set for the front one.
  if (activeConns.size() == 1) armActiveTimer();
}

void IoPool::removeActive(ActiveList::iterator i) {
  if (i->io) PLAT_ASSERT(findIdle(i->io) == idleConns.end());
  // Must be asked before the erase, which invalidates i.
  bool first = i == activeConns.begin();
  activeConns.erase(i);
  if (first) armActiveTimer();
  wakeWaiting();
}

void IoPool::removeActiveIo(Io* io) {
  auto i = findActive(io, nullptr);
  // A missing entry is normal: the active timer drops entries past their deadline while the Io is
  // still in use.
  if (i != activeConns.end()) removeActive(i);
}

void IoPool::removeActiveConnector(IoConnector* ioc) {
  if (!ioc) return;
  auto i = findActive(nullptr, ioc);
  if (i != activeConns.end()) removeActive(i);
}

void IoPool::addWaiting(PoolConnector* pc) {
  PLAT_ASSERT(findWaiting(pc) == waitingConns.end());
  waitingConns.push_back(pc);
}

void IoPool::removeWaiting(PoolConnector* pc) {
  auto i = findWaiting(pc);
  if (i != waitingConns.end()) waitingConns.erase(i);
}

// Wakes connectors whose name has no active entry left. If two wait for one name, both are woken:
// the first to run makes a connection, and the second finds that one active and waits again.
void IoPool::wakeWaiting() {
  for (auto i = waitingConns.begin(); i != waitingConns.end();) {
    PoolConnector* pc = *i;
    if (hasActive(pc->name.c_str())) {
      ++i;
      continue;
    }
    // Left running, this timer would make a connection on top of the one the new decision leads
    // to.
    pc->waitTimer.cancel();
    pc->timer.start(0);  // runs its decision again, in the order woken
    i = waitingConns.erase(i);
  }
}

Io* IoPool::takeIdle(IdleList::iterator i) {
  PLAT_ASSERT(findActive(i->io, nullptr) == activeConns.end());
  Io* io = i->io;
  bool first = i == idleConns.begin();
  idleConns.erase(i);
  if (first) armIdleTimer();
  return io;
}

// Keeps only a connection with nothing left to read, because the next user would take leftover
// bytes for its own answer. The test comes before store, so a waiter is never handed a connection
// that failed it.
void IoPool::returnIo(const char* name, Io* io) {
  const char* problem = nullptr;
  plat::DString text;
  try {
    // As the handler the pool reads without blocking.
    io->setHandler(this, false);
    if (hasInput(io)) problem = "extra data sent";
  } catch (rdr::EndOfStream&) {
    problem = "end of stream";
  } catch (plat::Exception& e) {
    text.format("read error: %s", e.message);
    // problem points into text, which is therefore declared outside the try block.
    problem = text.get();
  }
  if (problem) {
    vlog.debug("Not storing Io to %s in pool, %s", name, problem);
    removeActiveIo(io);
    io->shutdown(false, false);
    return;
  }
  try {
    store(name, io);
  } catch (rdr::EndOfStream&) {
    vlog.debug("Not storing Io to %s in pool, end of stream", name);
    removeActiveIo(io);
  } catch (plat::Exception& e) {
    vlog.debug("Not storing Io to %s in pool, read error: %s", name, e.message);
    removeActiveIo(io);
  }
}

void IoPool::store(const char* name, Io* io) {
  PLAT_ASSERT(findIdle(io) == idleConns.end());
  // A waiter takes precedence over the idle list, and the search starts with the one listed first.
  auto w = std::find_if(waitingConns.begin(), waitingConns.end(), [&](PoolConnector* pc) {
    return strcmp(pc->name.c_str(), name) == 0;
  });
  if (w != waitingConns.end()) {
    PoolConnector* waiter = *w;
    vlog.debug("Immediately re-using open Io to %s", name);
    // Erased before removeActiveIo, whose wakeWaiting could otherwise also wake this connector to
    // decide again.
    waitingConns.erase(w);
    removeActiveIo(io);
    addActive(waiter->name.c_str(), io, nullptr,
              plat::monotonicNow() + (int64_t)waiter->waitMs * TicksPerMs);
    io->setHandler(nullptr, true);
    waiter->handOver(io);
    return;
  }
  removeActiveIo(io);
  int same = 0;
  for (const IdleConn& c : idleConns)
    if (strcmp(c.name.c_str(), name) == 0) same++;
  // The limit counts idle connections of this name only: with maxConns 2 and two already idle, a
  // third is shut down. With 0 nothing is kept, though a waiter is still served above.
  if (same >= maxConns) {
    vlog.debug("Not storing Io to %s in pool, connection limit reached", name);
    io->shutdown(false, false);
    return;
  }
  PLAT_ASSERT(findActive(io, nullptr) == activeConns.end());
  idleConns.push_back({plat::String(name), io, plat::monotonicNow()});
  if (idleConns.size() == 1) armIdleTimer();
  // Reading starts once the entry is listed, because readable asserts that it finds the Io there.
  io->setHandler(this, true);
}

void IoPool::discardIo(Io* io, const char* reason) {
  auto i = findActive(io, nullptr);
  // An Io whose entry has already lapsed is passed over without a log line.
  if (i == activeConns.end()) return;
  vlog.debug("Discarding Io to %s from pool, %s", i->name.c_str(), reason ? reason : "");
  removeActive(i);
}

void IoPool::readable(Io* io) {
  auto i = findIdle(io);
  PLAT_ASSERT_TEXT(i != idleConns.end(), "i != idleConns.end()");
  try {
    // A notification with nothing to read leaves the connection pooled. Data that did arrive is
    // thrown, so that it shares the removal path with a read error.
    if (!hasInput(io)) return;
    throw plat::Exception("unexpected data");
  } catch (plat::Exception& e) {
    vlog.debug("Removing Io to %s from pool", i->name.c_str());
    char buf[256];
    vlog.trace("  %s", plat::formatException(buf, e));
    takeIdle(i);
    // The shutdown completes on a later turn: the Io outlives this call.
    io->shutdown(false, false);
  }
}

void IoPool::shutdownComplete(Io* io) {
  auto i = findIdle(io);
  PLAT_ASSERT_TEXT(i != idleConns.end(), "i != idleConns.end()");
  vlog.debug("Removing Io to %s from pool, unexpected shutdown", i->name.c_str());
  // Only the entry has to go, as the Io has already finished its shutdown.
  takeIdle(i);
}

bool IoPool::timerExpired(plat::Timer* t) {
  int64_t now = plat::monotonicNow();
  if (t == &idleTimer) {
    // An idle time of 3000 ms checked at 10000 ms gives a cutoff of 7000: an entry idle since 7000
    // goes, one since 7001 stays. A negative idle time counts as 0.
    int64_t cutoff = now - (int64_t)std::max(idleTimeMs, 0) * TicksPerMs;
    for (auto i = idleConns.begin(); i != idleConns.end();) {
      if (i->idleSince > cutoff) {
        ++i;
        continue;
      }
      vlog.debug("Removing Io to %s from pool, idle time reached", i->name.c_str());
      Io* io = i->io;
      i = idleConns.erase(i);
      io->shutdown(false, false);
    }
    armIdleTimer();
  } else if (t == &activeTimer) {
    for (auto i = activeConns.begin(); i != activeConns.end();) {
      if (i->deadline > now) {
        ++i;
        continue;
      }
      for (PoolConnector* pc : waitingConns) {
        if (strcmp(pc->name.c_str(), i->name.c_str()) == 0) {
          vlog.debug("Open Io to %s exceeded wait time", i->name.c_str());
          break;
        }
      }
      // Only the entry is dropped; the Io or the connector carries on. The loop above merely logs
      // that someone was waiting for it.
      i = activeConns.erase(i);
    }
    armActiveTimer();
    // Runs after all lapsed entries are gone, so that a name with several of them is judged once,
    // by what remains.
    wakeWaiting();
  }
  return false;
}

void IoPool::armIdleTimer() {
  if (idleConns.empty()) {
    idleTimer.cancel();
    return;
  }
  // Entries are appended with the current time and share one idle time, so the front one is due
  // first.
  int64_t due = idleConns.front().idleSince + (int64_t)std::max(idleTimeMs, 0) * TicksPerMs;
  idleTimer.start(ticksToMs(due - plat::monotonicNow()));
}

void IoPool::armActiveTimer() {
  if (activeConns.empty()) {
    activeTimer.cancel();
    return;
  }
  activeTimer.start(ticksToMs(activeConns.front().deadline - plat::monotonicNow()));
}

} // namespace io
