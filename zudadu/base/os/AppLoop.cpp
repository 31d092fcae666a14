/*
 * Runs the process's single main loop, which waits on the select manager until a quit flag is set.
 * run() hands control to the implementation; exit() stores the code and then tells the
 * implementation to quit. A loop object must exist before exit() is called.
 */
#include "zudadu/base/os/AppLoop.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"

namespace os {

namespace {
AppLoop* inst = nullptr;
int exitCode = 0;
} // namespace

void AppLoopImpl::run() {
  while (!quitFlag) manager->wait(-1);
}

void AppLoopImpl::quit() {
  // The flag is set before the wake, so the woken loop sees it and does not wait again.
  quitFlag = true;
  manager->wake();
}

io::FdSelectManager* AppLoop::mainManager() {
  static io::FdSelectManager manager(false);
  return &manager;
}

AppLoop::AppLoop() {
  PLAT_ASSERT(!inst);
  inst = this;
  impl = new AppLoopImpl(mainManager());
}

AppLoop::AppLoop(Bare) {
  PLAT_ASSERT(!inst);
  inst = this;
}

AppLoop::~AppLoop() {
  delete impl;
  impl = nullptr;
  inst = nullptr;
}

void AppLoop::setImpl(AppLoopImpl* i) {
  delete impl;
  impl = i;
}

AppLoop* AppLoop::instance() { return inst; }

int AppLoop::run() {
  plat::logStartupDone();
  PLAT_ASSERT(impl);
  impl->run();
  return exitCode;
}

void AppLoop::exit(int code) {
  PLAT_ASSERT(inst);
  exitCode = code;
  if (inst->impl) inst->impl->quit();
}

} // namespace os
