#pragma once
// ui::AppLoop: the main loop of the windowed process. An os::AppLoop whose
// implementation, ui::AppLoopImpl, dispatches every pending X event before
// each wait of the process-wide descriptor manager, and whose X connection
// takes part in that wait (tx::TXDisplayManager), so that timers,
// descriptors and X events are all served on the main thread.
//
// Leaving: os::AppLoop::exit(code) from any handler on the main thread
// (also before run); the turn in progress completes, then run returns the
// code.

#include "zudadu/base/os/AppLoop.h"

#include <memory>

namespace tx {
class TXDisplayManager;
}

namespace ui {

class AppLoopImpl : public os::AppLoopImpl {
public:
  // Opens the display (DISPLAY decides) and registers its descriptor.
  // Throws "unable to open display \"%s\"".
  AppLoopImpl();
  ~AppLoopImpl() override;

  // Returns at once when the quit flag is set; otherwise, turn after turn:
  // dispatch the pending X events, one wait with no time-out, stop when the
  // flag is set.
  void run() override;

private:
  std::unique_ptr<tx::TXDisplayManager> displayManager_;
};

class AppLoop : public os::AppLoop {
public:
  // The single loop of the process (a second one is the fatal assertion
  // "!inst"). Throws what opening the display throws; no loop remains then.
  AppLoop();
};

} // namespace ui
