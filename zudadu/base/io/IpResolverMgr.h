#pragma once
// io::IpResolverMgr: the pool of asynchronous resolvers. getResolver hands
// out the resolver for one request: an idle one when there is one, else a
// new one while fewer than three exist, else the least loaded. Surplus idle
// resolvers are destroyed 60 s after the last request, oldest first, until
// one remains.
//
// The pool and its resolvers belong to the thread that first asked (the
// main thread) and are served by that thread's event loop. When that loop
// ends, the resolvers can never be answered again: the next request
// replaces them all.

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/io/IpResolver.h"
#include "zudadu/base/plat/Timer.h"

#include <functional>
#include <memory>
#include <vector>

namespace io {

class FdManager;

class IpResolverMgr : private plat::Timer::Callback, private FdHandler {
public:
  enum { MaxResolvers = 3, ReapMs = 60000 };

  // Makes the resolvers the pool adds; null makes io::IpResolverViaThread.
  using Factory = std::function<std::unique_ptr<IpResolver>()>;

  explicit IpResolverMgr(Factory factory = nullptr);
  // Destroys every resolver (each tells its waiting callbacks).
  ~IpResolverMgr() override;

  // The process-wide pool's choice; the pool is made on first use and
  // destroyed at exit. The resolver stays valid while the caller has a
  // request pending on it, and only then may the caller cancel on it.
  static IpResolver* getResolver();

  // This pool's choice (what getResolver does).
  IpResolver* choose();

  int resolverCount() const { return (int)resolvers.size(); }
  IpResolver* resolverAt(int i) const { return resolvers[(size_t)i].get(); }

private:
  bool timerExpired(plat::Timer* timer) override;
  void readable() override {}
  void managerGone() override;
  // Destroys the resolvers, oldest first.
  void destroyAll();

  std::vector<std::unique_ptr<IpResolver>> resolvers;
  plat::Timer reapTimer;
  FdManager* fdMgr = nullptr;
  bool loopLost = false;
  Factory factory;
};

} // namespace io
