/*
 * Alternates X event dispatch with one wait on the main descriptor manager until the quit flag is
 * set.
 */
#include "zudadu/uilibs/ui/AppLoop.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/tx/TXDisplayManager.h"

namespace ui {

AppLoopImpl::AppLoopImpl()
    : os::AppLoopImpl(os::AppLoop::mainManager()),
      displayManager_(std::make_unique<tx::TXDisplayManager>()) {}

AppLoopImpl::~AppLoopImpl() = default;

void AppLoopImpl::run() {
  if (quitFlag) return;
  for (;;) {
    // Xlib may already have read events into its own queue, where the descriptor no longer shows
    // them, so they are dispatched before blocking.
    if (tx::display()) tx::processEvents();
    manager->wait(-1);
    if (quitFlag) break;
  }
}

AppLoop::AppLoop() : os::AppLoop(Bare()) {
  // A throw here destroys the base again, which clears the instance.
  setImpl(new AppLoopImpl());
}

} // namespace ui
