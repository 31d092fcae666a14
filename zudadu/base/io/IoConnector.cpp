/*
 * Delivers the result of a connection attempt to a callback. start() arms a timer, its expiry in
 * the loop calls run(), and a subclass's run() can report through notifyConnected() or
 * notifyFailed().
 */
#include "zudadu/base/io/IoConnector.h"

#include "zudadu/base/io/Io.h"

namespace io {

IoConnected::~IoConnected() = default;
void IoConnected::progress(IoConnector*) {}

IoConnector::~IoConnector() = default;

Io* IoConnector::connect() { throw plat::Exception("IoConnector::connect() not implemented"); }

const char* IoConnector::methodName(bool) { return "<unknown method>"; }

IoConnectorBase::IoConnectorBase() : timer(this) {}

IoConnectorBase::~IoConnectorBase() { timer.cancel(); }

void IoConnectorBase::start(IoConnected* cb) {
  callback = cb;
  timer.start(0);
}

bool IoConnectorBase::timerExpired(plat::Timer* t) {
  // A subclass may arm timers of its own with this object as callback; those must not start run().
  if (t == &timer) run();
  return false;
}

void IoConnectorBase::run() {}

void IoConnectorBase::notifyConnected(Io* io) {
  // Without a callback nobody takes the Io over, and its destructor is protected, so shutdown()
  // disposes of it.
  if (callback)
    callback->connected(this, io);
  else
    io->shutdown(false, false);
}

void IoConnectorBase::notifyFailed(const plat::Exception& e) {
  if (callback) callback->failed(this, e);
}

} // namespace io
