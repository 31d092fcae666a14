#pragma once
// os::PidManager: the process-wide background reaper. It keeps the pids of
// children nobody waits for and reaps them from the loop on SIGCHLD. Use it
// through os::reapInBackground.

#include "zudadu/base/os/SignalHandler.h"

#include <sys/types.h>
#include <vector>

namespace os {

class PidManager : public SignalHandler::Callback {
public:
  // The instance, made on first use (registering for SIGCHLD) and destroyed
  // at exit. Needs the thread's descriptor manager on first use.
  static PidManager* getInstance();
  // The instance when it exists, else null.
  static PidManager* existing();

  PidManager();
  ~PidManager() override;
  PidManager(const PidManager&) = delete;
  PidManager& operator=(const PidManager&) = delete;

  // Appends the pid and reaps at once.
  void addPid(pid_t pid);
  // Reaps every listed child that has ended; failures are logged and the
  // pid dropped.
  void handleSignal(int sig) override;

  size_t pending() const { return pids.size(); }

private:
  std::vector<pid_t> pids;
};

} // namespace os
