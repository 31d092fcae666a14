/*
 * Spreads requests over a small pool of resolvers by their load. Each choose first replaces
 * resolvers whose event loop has ended, registers with the current loop if needed, then picks or
 * adds a resolver and restarts the timer that removes idle ones. The end of a loop only sets a
 * flag, which the next choose acts on.
 */
#include "zudadu/base/io/IpResolverMgr.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/io/IpResolverIpc.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"

namespace io {

static plat::LogSrc vlog("IpResolver");

IpResolverMgr::IpResolverMgr(Factory f)
  : FdHandler(-1, false), reapTimer(this), factory(std::move(f)) {
  os::capFdLimitOnce();
  fdMgr = FdManager::current();
  if (fdMgr) fdMgr->registerHandler(this, true);
}

IpResolverMgr::~IpResolverMgr() {
  if (fdMgr) fdMgr->registerHandler(this, false);
  fdMgr = nullptr;
  reapTimer.cancel();
  destroyAll();
}

IpResolver* IpResolverMgr::getResolver() {
  static IpResolverMgr pool;
  return pool.choose();
}

void IpResolverMgr::destroyAll() {
  // A callback told of the end may ask for a resolver again: what it gets
  // is not among the ones being destroyed.
  std::vector<std::unique_ptr<IpResolver>> old;
  old.swap(resolvers);
  for (auto& r : old) r.reset();
}

IpResolver* IpResolverMgr::choose() {
  if (loopLost) {
    vlog.debug("Event loop gone: replacing %d resolvers", resolverCount());
    loopLost = false;
    destroyAll();
  }
  if (!fdMgr) {
    fdMgr = FdManager::current();
    if (fdMgr) fdMgr->registerHandler(this, true);
  }

  IpResolver* best = nullptr;
  int bestCount = 0;
  for (auto& r : resolvers) {
    int n = r->pendingCount();
    // The strict comparison lets the older resolver win a tie: counts 2, 1, 1 pick the second.
    if (!best || n < bestCount) {
      best = r.get();
      bestCount = n;
    }
  }
  // Counts 1, 2 add a third resolver; counts 2, 1, 3 reuse the second, since the pool is full.
  if (!best || (bestCount > 0 && resolvers.size() < (size_t)MaxResolvers)) {
    resolvers.push_back(factory ? factory() : std::make_unique<IpResolverViaThread>());
    best = resolvers.back().get();
  }
  reapTimer.start(ReapMs);
  return best;
}

bool IpResolverMgr::timerExpired(plat::Timer*) {
  if (resolvers.size() < 2) return false;
  for (size_t i = 0; i < resolvers.size() && resolvers.size() > 1;) {
    if (resolvers[i]->pendingCount() == 0) {
      // Taken out of the vector before it is destroyed: its destructor may tell a callback, which
      // may call choose and change the vector.
      std::unique_ptr<IpResolver> r = std::move(resolvers[i]);
      resolvers.erase(resolvers.begin() + (long)i);
      r.reset();
    } else {
      i++;
    }
  }
  return resolvers.size() > 1;
}

void IpResolverMgr::managerGone() {
  fdMgr = nullptr;
  loopLost = true;
}

} // namespace io
