#pragma once
// io::Listener / io::FdListener: a listening descriptor that takes part in
// the event loop and hands every accepted connection to an io::IoAcceptor.
// Running out of descriptors, or any other failed accept (logged), pauses
// accepting for 100 ms instead of spinning on a descriptor that stays
// readable or leaving the loop.

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/plat/Timer.h"

namespace io {

class Io;
class IoAcceptor;
class FdManager;

class Listener {
public:
  virtual ~Listener();
  // Starts handing connections to acceptor; null stops.
  virtual void setAcceptor(IoAcceptor* acceptor) = 0;
  // Accepts one pending connection; null when none is pending.
  virtual Io* acceptIo() = 0;
};

class FdListener : public Listener, public plat::Timer::Callback, public FdHandler {
public:
  // Owns fd (may be -1 until a subclass creates its socket).
  explicit FdListener(int fd);
  // setAcceptor(null), closes an owned descriptor.
  ~FdListener() override;

  // Registers with the thread's current manager (which must exist) while an
  // acceptor is set; the descriptor is non-blocking while an acceptor is
  // set and blocking otherwise.
  void setAcceptor(IoAcceptor* acceptor) override;
  IoAcceptor* getAcceptor() const { return acceptor; }
  // Turns accepting on or off; turning it on takes connections that queued
  // meanwhile at the next dispatch.
  void setAccepting(bool accepting);
  bool isAccepting() const { return accepting; }
  // Accepting off for 100 ms.
  void pauseAccepting();

  // Waits until a connection is pending: true, or false after ms
  // milliseconds (negative: no limit).
  bool waitForConnection(int ms);

  void readable() override;
  void managerGone() override;
  bool timerExpired(plat::Timer* timer) override;

  enum { PauseMs = 100 };

protected:
  FdManager* mgr = nullptr;
  IoAcceptor* acceptor = nullptr;
  bool accepting = true;
  plat::Timer backoffTimer;
};

} // namespace io
