#pragma once
// mui::MuiComms: the automation server. While the test-features switch is
// on it listens on a private local socket ("<user tmp dir>/<application>.
// MuiComms.<pid>", mode 0600 in a 0700 directory) and serves each
// connection (MuiCommsConn) a line protocol that lists, inspects and drives
// the program's dialogs, elements and menus. Main thread only; log source
// "MuiComms".

#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <vector>

namespace os {
class NamedPipeListener;
}
namespace plat {
class LogSrc;
}

namespace mui {

class MuiCommsConn;

class MuiComms : public io::IoAcceptor {
public:
  // Connections served at once; one more is closed at once, so idle
  // clients never take the process's descriptors.
  static constexpr size_t maxConnections = 64;

  // Makes the singleton (a second call is the fatal assertion "!instance")
  // for the path os::makeUserTmpPath("MuiComms", null, prefix, pid,
  // counter) (prefix null: the application's name; pid -1: this process;
  // counter -1: none), then setEnabled(plat::testFeaturesEnabled()).
  static void start(const char* prefix, long long pid, int counter);
  // The singleton, or null before start and after destroy.
  static MuiComms* instance();
  // Destroys the singleton (at exit): every connection and the listener.
  static void destroy();
  // The same at the end of the process, without waiting for the disk: the
  // socket file's removal goes to the disk worker (io::DiskWorker), which
  // the end drains within its limit.
  static void destroyForExit();

  ~MuiComms() override;
  MuiComms(const MuiComms&) = delete;
  MuiComms& operator=(const MuiComms&) = delete;

  // No change when already so. On: listens on the path; a failure is
  // logged at error level ("MuiComms failed: %s") and the server stays
  // off. Off: stops listening and removes the socket; open connections
  // stay.
  void setEnabled(bool on);
  bool isEnabled() const { return listener_ != nullptr; }
  const char* path() const { return path_.c_str(); }
  size_t connectionCount() const { return connections_.size(); }

  // The log source "MuiComms" of the server and its connections.
  static plat::LogSrc& log();

  // A new connection: served from now on, or closed at once (with a log
  // line) while maxConnections are open.
  void accept(io::Io* io) override;

private:
  friend class MuiCommsConn;
  explicit MuiComms(plat::String path);

  std::unique_ptr<os::NamedPipeListener> listener_;
  plat::String path_;
  std::vector<MuiCommsConn*> connections_;  // owned
  bool refusing_ = false;  // the refusal of the current burst is logged
};

} // namespace mui
