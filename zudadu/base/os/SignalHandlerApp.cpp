/*
 * Logs the delivered signal, by number where signalName has no name for it, then ends the loop.
 */
#include "zudadu/base/os/SignalHandlerApp.h"

#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/plat/Log.h"

namespace os {

void SignalHandlerApp::handleSignal(int sig) {
  if (log_) {
    const char* name = signalName(sig);
    if (name)
      log_->info("Got signal %s", name);
    else
      log_->info("Got signal %d", sig);
  }
  AppLoop::exit(0);
}

} // namespace os
