#pragma once
// Asynchronous connection makers. A connector is owned by the requester;
// start() begins an attempt whose result arrives later, always from the
// thread's event loop and never from inside start(): IoConnected::connected
// hands over the new Io, IoConnected::failed reports the failure. After
// either the connector is finished. connect() is the synchronous variant.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"

namespace io {

class Io;
class IoConnector;

class IoConnected {
public:
  virtual ~IoConnected();
  // The new Io passes to the receiver, which owns it from now on.
  virtual void connected(IoConnector* connector, Io* io) = 0;
  virtual void failed(IoConnector* connector, const plat::Exception& e) = 0;
  // Progress of a multi-step attempt; empty by default.
  virtual void progress(IoConnector* connector);
};

class IoConnector {
public:
  virtual ~IoConnector();
  // Begins connecting asynchronously; the callback hears the result.
  virtual void start(IoConnected* callback) = 0;
  // Connects synchronously and returns the new Io (owned by the caller).
  // The default throws "IoConnector::connect() not implemented".
  virtual Io* connect();
  // How the connection is made, for messages: plain English when localised
  // is false, else the text in the user's language. The default is
  // "<unknown method>".
  virtual const char* methodName(bool localised);
};

class IoConnectorBase : public IoConnector, public plat::Timer::Callback {
public:
  IoConnectorBase();
  ~IoConnectorBase() override;

  // Stores the callback and arms a 0 ms timer; run() is called from the
  // loop's next dispatch.
  void start(IoConnected* callback) override;
  // Abandons the attempt.
  virtual void cancel() = 0;
  bool timerExpired(plat::Timer* timer) override;

protected:
  // The asynchronous connect step.
  virtual void run();
  // Gives io to the callback; without a callback the Io is shut down at
  // once (no flush, handler not told).
  void notifyConnected(Io* io);
  // Tells the callback, when there is one.
  void notifyFailed(const plat::Exception& e);

  IoConnected* callback = nullptr;
  plat::Timer timer;
};

} // namespace io
