/*
 * Stands between an Io and its user: calls go down to inner, and notifications come back up with
 * the wrapper in place of the inner Io. The wrapper is inner's handler only while it has a handler
 * itself or is shutting down.
 */
#include "zudadu/base/io/IoWrapper.h"

namespace io {

IoWrapper::IoWrapper(Io* inner_, IoHandler* handler_) : inner(inner_), handler(handler_) {
  in = inner->getInStream();
  out = inner->getOutStream();
  flags = inner->getFlags();
  if (handler) inner->setHandler(this, true);
}

IoWrapper::~IoWrapper() = default;

void IoWrapper::setHandler(IoHandler* h, bool startReading) {
  handler = h;
  inner->setHandler(nullptr, false);
  if (h) inner->setHandler(this, startReading);
}

void IoWrapper::shutdown(bool flush, bool tellHandler) {
  // The wrapper must hear the completion to delete itself.
  if (!handler) inner->setHandler(this, false);
  if (!tellHandler) handler = nullptr;
  // Asks to be told whatever tellHandler says; the handler cleared above is what keeps the news
  // from going further.
  inner->shutdown(flush, true);
}

void IoWrapper::markReadable() { inner->markReadable(); }
void* IoWrapper::getExtension() { return inner->getExtension(); }
plat::String IoWrapper::displayName() { return inner->displayName(); }
plat::String IoWrapper::peerEndpoint() { return inner->peerEndpoint(); }
plat::String IoWrapper::resolvedPeerEndpoint() { return peerEndpoint(); }
plat::String IoWrapper::peerAddress() { return inner->peerAddress(); }
plat::String IoWrapper::myEndpoint() { return inner->myEndpoint(); }
void IoWrapper::setTimeout(int ms) { inner->setTimeout(ms); }

void IoWrapper::readable(Io*) {
  if (handler) handler->readable(this);
}

void IoWrapper::writable(Io*) {
  if (handler) handler->writable(this);
}

void IoWrapper::shutdownComplete(Io*) {
  // The handler is told first, while the wrapper it receives still exists.
  if (handler) handler->shutdownComplete(this);
  delete this;
}

} // namespace io
