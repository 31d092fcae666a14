#include "libs/qnSetup/SetupCommsClient.h"

#include "libs/qnSetup/SetupComms.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/rdr/InStream.h"

#include <cerrno>
#include <unistd.h>

namespace qnSetup {

WizardBusy::WizardBusy() : plat::Exception(loc::translate("qnSetup_setupapp_busy")) {
  setTypeName("WizardBusy");
}

SetupCommsClient::SetupCommsClient(const char* path, int timeout)
  : io::FdSelectManager(plat::TimerManager::currentOrNull() != nullptr),
    msgIpc_(nullptr, "SetupCommsClient", false, true) {
  plat::String defaultPath;
  if (!path) {
    defaultPath = setupCommsPath();
    path = defaultPath.get();
  }
  int fd;
  try {
    // Never waits: a listener whose queue is full belongs to a wizard that
    // has not accepted for a while.
    fd = os::UnixIo::connectSocket(path, false, true);
  } catch (plat::SystemException& e) {
    if (e.getErrorCode() == EAGAIN) throw WizardBusy();
    throw;
  }
  io::Io* io = new os::UnixIo(path, fd);
  try {
    io->setTimeout(timeout);
    uint32_t version;
    try {
      version = io->getInStream()->readU32();
    } catch (plat::TimedOut&) {
      throw WizardBusy();
    }
    if (version != kSetupCommsVersion)
      throw plat::ExceptionFmt("SetupComms version mismatch %x instead of %x", version,
                               kSetupCommsVersion);
    os::UnixIo::namedPipeCredCheck(io, geteuid());
  } catch (...) {
    io->shutdown(false, false);
    throw;
  }
  msgIpc_.accept(io);
}

SetupCommsClient::~SetupCommsClient() {
  // Taken back, the connection sends what is pending before it closes
  // (blocking, within the time-out).
  if (io::Io* io = msgIpc_.takeIo()) io->shutdown(false, false);
}

} // namespace qnSetup
