/*
 * Opens the display and has an FdIo watch its connection; the handler methods are empty because
 * only the wake-up matters.
 */
#include "zudadu/uilibs/tx/TXDisplayManager.h"

#include "zudadu/base/io/FdIo.h"
#include "zudadu/uilibs/tx/Display.h"

namespace tx {

TXDisplayManager::TXDisplayManager() : io_(new io::FdIo(-1, false)) {
  try {
    openDisplay(nullptr);
    io_->setFd(ConnectionNumber(display()), false, -1, -1, false);
    io_->setHandler(this, true);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the FdIo is shut down here.
    io_->shutdown(false, false);
    throw;
  }
}

TXDisplayManager::~TXDisplayManager() {
  io_->shutdown(flushOnShutdown_, tellHandlerOnShutdown_);
}

void TXDisplayManager::readable(io::Io*) {}
void TXDisplayManager::writable(io::Io*) {}
void TXDisplayManager::shutdownComplete(io::Io*) {}

} // namespace tx
