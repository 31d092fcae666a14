/*
 * Owns the automation server's listener and its connections. start makes the one instance,
 * setEnabled opens or closes the listener, and accept turns each incoming stream into a
 * MuiCommsConn. Connections add themselves to connections_ and remove themselves when deleted, so
 * the server must outlive them.
 */
#include "zudadu/uilibs/mui/MuiComms.h"

#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/uilibs/mui/MuiCommsConn.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuiComms");

MuiComms* instance_ = nullptr;

} // namespace

void MuiComms::start(const char* prefix, long long pid, int counter) {
  PLAT_ASSERT_TEXT(!instance_, "!instance");
  instance_ = new MuiComms(os::makeUserTmpPath("MuiComms", nullptr, prefix, pid, counter));
  instance_->setEnabled(plat::testFeaturesEnabled());
}

plat::LogSrc& MuiComms::log() { return vlog; }

MuiComms* MuiComms::instance() { return instance_; }

void MuiComms::destroy() {
  delete instance_;
  instance_ = nullptr;
}

void MuiComms::destroyForExit() {
  // Has to come before destroy, which resets the listener.
  if (instance_ && instance_->listener_) instance_->listener_->removeFileLater();
  destroy();
}

MuiComms::MuiComms(plat::String path) : path_(std::move(path)) {}

// Connections go first, while the server's list they erase themselves from still exists.
MuiComms::~MuiComms() {
  while (!connections_.empty()) delete connections_.back();  // each leaves the list
  listener_.reset();
}

void MuiComms::setEnabled(bool on) {
  if (on == isEnabled()) return;
  if (!on) {
    listener_.reset();
    vlog.info("stopped listening on %s", path_.c_str());
    return;
  }
  try {
    uid_t anyOwner = os::NamedPipeListener::NoOwner;
    auto listener = std::make_unique<os::NamedPipeListener>(path_.c_str(), anyOwner, true, true);
    listener->setAcceptor(this);
    // Stored last, so an exception above leaves listener_ null and isEnabled false.
    listener_ = std::move(listener);
    vlog.info("listening on %s", path_.c_str());
  } catch (plat::Exception& e) {
    vlog.error("MuiComms failed: %s", e.what());
  }
}

void MuiComms::accept(io::Io* io) {
  if (!io) return;
  if (connections_.size() >= maxConnections) {
    if (!refusing_)
      vlog.error("%zu connections open: further connections refused", connections_.size());
    // Keeps a burst of refusals to one log line; the next accepted connection clears it.
    refusing_ = true;
    io->shutdown(false, false);
    return;
  }
  refusing_ = false;
  // Not leaked: the constructor enters the object in connections_.
  new MuiCommsConn(this, io);
}

} // namespace mui
