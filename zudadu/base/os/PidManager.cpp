/*
 * Reaps detached children without blocking. addPid lists a pid, and handleSignal, run on SIGCHLD,
 * asks waitpid about each listed one and drops those that ended. The constructor and destructor
 * keep pidManagerInst in step, so existing() can look without creating.
 */
#include "zudadu/base/os/PidManager.h"

#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <sys/wait.h>

namespace os {

static plat::LogSrc vlog("ProcessMonitor");

namespace {
PidManager* pidManagerInst = nullptr;
}

PidManager* PidManager::getInstance() {
  static PidManager manager;
  return &manager;
}

PidManager* PidManager::existing() { return pidManagerInst; }

PidManager::PidManager() {
  PLAT_ASSERT(!pidManagerInst);
  SignalHandler::getInstance()->setHandler(SIGCHLD, this, true);
  pidManagerInst = this;
}

PidManager::~PidManager() {
  SignalHandler::getInstance()->setHandler(SIGCHLD, this, false);
  pidManagerInst = nullptr;
}

void PidManager::addPid(pid_t pid) {
  // The instance outlives loops: the one that served SIGCHLD when it was
  // made may be gone, and this child must still be reaped.
  SignalHandler::getInstance()->serveOnCurrentLoop();
  pids.push_back(pid);
  // The child may have ended before it was listed, with its SIGCHLD already spent, so check now.
  handleSignal(0);
}

void PidManager::handleSignal(int) {
  // One SIGCHLD can stand for several exits, hence the full walk. The index stays put after an
  // erase, because the next pid moves into that slot.
  for (size_t i = 0; i < pids.size();) {
    pid_t pid = pids[i];
    int status = 0;
    pid_t rv;
    do {
      rv = waitpid(pid, &status, WNOHANG);
    } while (rv < 0 && errno == EINTR);
    if (rv == 0) {
      i++;
      continue;
    }
    if (rv < 0) {
      char text[256];
      plat::strError(errno, text, sizeof text);
      vlog.error("waitpid(%lu) detached: %s", (unsigned long)pid, text);
    } else {
      logChildExit(pid, "<detached>", status);
    }
    pids.erase(pids.begin() + (long)i);
  }
}

} // namespace os
