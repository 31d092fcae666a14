#include "libs/qnSetup/SetupComms.h"

#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogRedact.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/uilibs/tx/TXDialog.h"
#include "zudadu/uilibs/mui/MuDialog.h"

#include <cstring>

namespace qnSetup {

namespace {

const char kChannelName[] = "SetupComms";
const char kProgramPrefix[] = "ravazidedoraror";

} // namespace

plat::String setupCommsPath(const char* base) {
  return os::makeUserTmpPath(kChannelName, nullptr, kProgramPrefix, 0, -1, base);
}

std::unique_ptr<os::NamedPipeListener> SetupComms::listen() {
  plat::String path = setupCommsPath();
  uid_t anyOwner = os::NamedPipeListener::NoOwner;
  return std::make_unique<os::NamedPipeListener>(path.get(), anyOwner, true, true);
}

SetupComms::SetupComms(SetupDlg* dialog) : SetupComms(dialog, listen()) {}

SetupComms::SetupComms(SetupDlg* dialog, std::unique_ptr<os::NamedPipeListener> listener)
  : ipc_(&msgIpc_), dialog_(dialog), listener_(std::move(listener)),
    msgIpc_(nullptr, kChannelName, false, true) {
  msgIpc_.addReader("uri", this);
  msgIpc_.addReader("fg", this);
  listener_->setAcceptor(this);
  logs::setupComms().info("Listening on %s", listener_->getPath());
}

SetupComms::~SetupComms() {
  ipc_->removeReader(this);
  ipc_->reset(false);
  listener_.reset();
}

const char* SetupComms::path() const { return listener_->getPath(); }

void SetupComms::accept(io::Io* io) {
  bool taken = false;
  try {
    logs::setupComms().debug("Got connection");
    rdr::OutStream* out = io->getOutStream();
    out->writeU32(kSetupCommsVersion);
    out->flush();
    // One client at a time: the one before is dropped only now, once this
    // one has been greeted.
    ipc_->reset(false);
    taken = true;
    ipc_->accept(io);
  } catch (plat::Exception& e) {
    char buf[256];
    logs::setupComms().error("%s", plat::formatException(buf, e));
    if (!taken) io->shutdown(false, false);
  }
}

bool SetupComms::readMsg(const char* name, rdr::InStream* in, io::MsgIpc*) {
  raiseWindow();
  if (strcmp(name, "uri") == 0) {
    plat::String uri;
    try {
      uri = in->readString(kMaxUriLength, false);
    } catch (rdr::StringTooLongException& e) {
      // Refused, and skipped: the channel reads on past it, so the client
      // can write the rest and close as usual.
      logs::setupComms().error("Refused a URI: %s", e.message);
      return true;
    }
    try {
      // A channel without a wizard (fuzzing) reads and drops it.
      if (dialog_) dialog_->handleUri(uri.get());
    } catch (plat::Exception& e) {
      char buf[256];
      // The address carries the sign-in tickets: only their names are logged.
      logs::setupComms().error("Error handling URI '%s': %s", plat::redactUri(uri.get()).get(),
                               plat::formatException(buf, e));
    }
  }
  return true;
}

void SetupComms::raiseWindow() {
  mui::MuDialog* dialog = dialog_ ? dialog_->dialog() : nullptr;
  tx::TXDialog* window = dialog ? dialog->window() : nullptr;
  if (window) window->raise();
}

} // namespace qnSetup
