#pragma once
// os::SignalHandlerApp: the signal callback of a program whose main loop
// ends on SIGINT and SIGTERM. Registered with os::SignalHandler, it runs
// inside the loop (never in signal context): it logs "Got signal <name>"
// at information level on the given source (when there is one), then ends
// the loop with exit code 0.

#include "zudadu/base/os/SignalHandler.h"

namespace plat {
class LogSrc;
}

namespace os {

class SignalHandlerApp : public SignalHandler::Callback {
public:
  // log may be null (nothing is logged); not owned.
  explicit SignalHandlerApp(plat::LogSrc* log) : log_(log) {}

  // os::AppLoop::exit(0); the loop must exist.
  void handleSignal(int sig) override;

private:
  plat::LogSrc* log_;
};

} // namespace os
