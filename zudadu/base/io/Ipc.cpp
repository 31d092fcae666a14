/*
 * Ties one connection at a time to a callback. Incoming data is passed on through readable, while
 * an error there or a completed shutdown detaches the connection before the callback hears of the
 * closing. Closing from this side detaches as well but leaves the callback untold.
 */
#include "zudadu/base/io/Ipc.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/InStream.h"

namespace io {

// Never deleted, so that channels destroyed at process exit can still log.
plat::LogSrc& ipcLog() {
  static plat::LogSrc* src = new plat::LogSrc("Ipc");
  return *src;
}

// Created during static initialisation, so that the source is listed and
// routed like every other.
static plat::LogSrc& ipcLogInit = ipcLog();

Ipc::Callback::~Callback() = default;

Ipc::Ipc(const char* name_, Callback* callback_, bool paused_)
  : name(plat::String(name_ ? name_ : "")), callback(callback_), out(&nullOut), paused(paused_) {
  (void)ipcLogInit;
}

Ipc::~Ipc() { close(); }

void Ipc::accept(Io* io_) {
  PLAT_ASSERT_TEXT(!io, "!io");
  io = io_;
  in = io->getInStream();
  out = io->getOutStream();
  setPaused(paused);
}

void Ipc::setPaused(bool p) {
  paused = p;
  if (io) io->setHandler(paused ? nullptr : this, true);
}

Io* Ipc::detach() {
  Io* result = io;
  if (io) io->setHandler(nullptr, false);
  io = nullptr;
  in = nullptr;
  out = &nullOut;
  return result;
}

void Ipc::close() {
  if (io && flushOnClose) {
    try {
      out->flush();
    } catch (plat::Exception& e) {
      ipcLog().debug("%s: %s", getName(), e.message);
    }
  }
  Io* old = detach();
  if (old) old->shutdown(false, false);
}

void Ipc::readable(Io*) {
  try {
    // A BlockException means the bytes ran out: the connection is kept for the next readiness.
    callback->dataReady(this);
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    ipcLog().debug("%s: %s", getName(), e.message);
    // The callback may have detached the connection before throwing; then nothing is left to shut
    // down or report.
    if (io) {
      Io* old = detach();
      old->shutdown(false, false);
      callback->closed(this);
    }
  }
}

void Ipc::shutdownComplete(Io*) {
  detach();
  callback->closed(this);
}

} // namespace io
