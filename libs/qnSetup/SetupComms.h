#pragma once
// qnSetup::SetupComms: the running wizard's single-instance channel. It
// listens on the per-user local socket "<user tmp dir>/ravazidedoraror.
// SetupComms", greets each client with the four bytes 5E 7C BC 03 and then
// reads named messages from it (io::MsgIpc), one client at a time:
//   "fg"   raise the wizard window
//   "uri"  raise it, then hand the string (at most 8192 bytes) to the
//          wizard's URI handling
// Any other name still raises the window. Nothing is sent after the
// greeting. The client side is SetupCommsClient. A "uri" longer than the
// limit is logged and skipped; the connection stays, so the client's
// writing never fails on it.
//
// A client that fails while being greeted (it went away at once, say) is
// logged at error level and dropped; the wizard and an earlier client's
// connection are left as they were.
//
// Main thread only; log source "SetupComms".

#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace os {
class NamedPipeListener;
}

namespace qnSetup {

class SetupDlg;

// The greeting, read by the client as one big-endian 32-bit number.
constexpr uint32_t kSetupCommsVersion = 0x5e7cbc03;
// The longest "uri" body read.
constexpr int kMaxUriLength = 8192;

// "<user tmp dir>/ravazidedoraror.SetupComms"; base: the directory the
// per-user directories lie in (null: /tmp; tests).
plat::String setupCommsPath(const char* base = nullptr);

class SetupComms : public io::IoAcceptor, public io::MsgIpc::Reader {
public:
  // The listening socket at setupCommsPath(), bound now; a name another
  // process serves throws (plat::SystemException "name already bound"), a
  // file left by a dead wizard is replaced. The program binds it before it
  // touches anything a running wizard might own (its log file).
  static std::unique_ptr<os::NamedPipeListener> listen();

  // Listens at setupCommsPath() (through listen()). Logs "Listening on
  // <path>". Without a dialog (null) the messages are read and dropped.
  explicit SetupComms(SetupDlg* dialog);
  // Serves on a socket that listen() bound.
  SetupComms(SetupDlg* dialog, std::unique_ptr<os::NamedPipeListener> listener);
  ~SetupComms() override;
  SetupComms(const SetupComms&) = delete;
  SetupComms& operator=(const SetupComms&) = delete;

  // A new client: greeted, then it replaces the one before.
  void accept(io::Io* io) override;
  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc* ipc) override;

  const char* path() const;

private:
  void raiseWindow();

  io::MsgIpc* ipc_;
  SetupDlg* dialog_;
  std::unique_ptr<os::NamedPipeListener> listener_;
  io::MsgIpc msgIpc_;
};

} // namespace qnSetup
