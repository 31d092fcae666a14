#pragma once
// io::IoPool: open connections kept for re-use, keyed by an endpoint name
// (the HTTP client uses "scheme://endpoint"; names compare byte for byte).
//
// A user asks for a connection with getConnector(name, waitMs) and starts
// the io::IoPool::PoolConnector it gets. The connector re-uses the oldest
// idle connection of that name at once; else, while a connection of that
// name is lent out or being made (for waitMs since it was lent or begun),
// it waits to re-use it, for at most 2 x waitMs; else it makes a new one
// through the pool's factory. The user ends each use with returnIo (the
// pool keeps the connection, hands it to a waiting connector, or shuts it
// down) or with discardIo followed by its own shutdown.
//
// Idle connections (at most maxConns per name) are dropped after
// idleTimeMs, and as soon as they receive data, reach their end or shut
// down. Everything runs on the thread that owns the pool, from timers and
// connection notifications. Log source "IoPool".

#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace io {

class IoPool : public IoHandler, public plat::Timer::Callback {
public:
  class Factory {
  public:
    virtual ~Factory();
    // A new connector for the endpoint name; it must report only after its
    // start has returned.
    virtual std::unique_ptr<IoConnector> createConnector(const char* name) = 0;
  };

  class PoolConnector : public IoConnectorBase, private IoConnected {
  public:
    // Withdraws the request (waiting, or making a connection).
    ~PoolConnector() override;
    void cancel() override;
    bool timerExpired(plat::Timer* timer) override;

    const char* getName() const { return name.c_str(); }
    // When this connector began making a new connection (monotonic ticks),
    // or -1 when it re-used or received one.
    int64_t getStartTime() const { return startTime; }

  protected:
    // The decision: re-use, wait or make.
    void run() override;

  private:
    friend class IoPool;
    PoolConnector(IoPool* pool, const char* name, int waitMs);

    void connected(IoConnector* from, Io* io) override;
    void failed(IoConnector* from, const plat::Exception& e) override;
    void makeNew();
    // The pool hands over a returned connection.
    void handOver(Io* io);

    IoPool* pool;
    plat::String name;
    int waitMs;
    plat::Timer waitTimer;
    std::unique_ptr<IoConnector> inner;
    int64_t startTime = -1;
  };

  // factory: not owned.
  IoPool(Factory* factory, int maxConns, int idleTimeMs);
  // Shuts the idle connections down. Nothing may be lent out, being made or
  // waiting (a fatal assertion).
  ~IoPool() override;
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // A new connector for the name, not yet started.
  std::unique_ptr<PoolConnector> getConnector(const char* name, int waitMs);
  // Gives a lent connection back; the pool owns it from now on.
  void returnIo(const char* name, Io* io);
  // Forgets a lent connection, which its user then shuts down itself.
  void discardIo(Io* io, const char* reason);
  // The start time of a PoolConnector (see getStartTime); -1 for null or
  // another kind of connector.
  static int64_t connectStartTime(IoConnector* connector);

  // Counts, for tests and diagnostics.
  int idleCount() const { return (int)idleConns.size(); }
  int activeCount() const { return (int)activeConns.size(); }
  int waitingCount() const { return (int)waitingConns.size(); }

  void readable(Io* io) override;
  void shutdownComplete(Io* io) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  struct IdleConn {
    plat::String name;
    Io* io;
    int64_t idleSince;
  };
  struct ActiveConn {
    plat::String name;
    Io* io;           // lent out, or
    IoConnector* ioc; // being made by this connector
    int64_t deadline;
  };
  using IdleList = std::list<IdleConn>;
  using ActiveList = std::list<ActiveConn>;

  IdleList::iterator findIdle(Io* io);
  IdleList::iterator findIdleByName(const char* name);
  ActiveList::iterator findActive(Io* io, IoConnector* ioc);
  bool hasActive(const char* name) const;
  std::vector<PoolConnector*>::iterator findWaiting(PoolConnector* pc);

  void addActive(const char* name, Io* io, IoConnector* ioc, int64_t deadline);
  void removeActive(ActiveList::iterator i);
  void removeActiveIo(Io* io);
  void removeActiveConnector(IoConnector* ioc);
  void addWaiting(PoolConnector* pc);
  void removeWaiting(PoolConnector* pc);
  void wakeWaiting();
  // Takes an idle entry out; the Io is the caller's.
  Io* takeIdle(IdleList::iterator i);
  void store(const char* name, Io* io);
  void armIdleTimer();
  void armActiveTimer();

  Factory* factory;
  int maxConns;
  int idleTimeMs;
  plat::Timer idleTimer;
  IdleList idleConns;
  plat::Timer activeTimer;
  ActiveList activeConns;
  std::vector<PoolConnector*> waitingConns;
};

} // namespace io
