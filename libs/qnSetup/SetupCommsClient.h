#pragma once
// qnSetup::SetupCommsClient: the client end of the running wizard's
// single-instance channel (SetupComms), for one message. Construction
// connects to the socket, waits at most 10 s for the greeting, checks it
// and checks that the wizard runs under this process's effective uid; then
// the caller writes one message and destroys the client:
//
//   SetupCommsClient client;
//   rdr::FramedOutStream* out = client.channel().writeMsg("uri");
//   out->writeString(text);
//   out->endMsg(true);
//
// The client is a descriptor manager of its own (the current one while it
// lives), so it works with or without a main loop. Main thread only.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/MsgIpc.h"

namespace qnSetup {

class SetupCommsClient : public io::FdSelectManager {
public:
  enum { timeoutMs = 10000 };

  // path null: setupCommsPath(). Throws plat::Exception: the connection's
  // failure (no socket, refused), plat::TimedOut when no greeting comes in
  // time, "SetupComms version mismatch <got> instead of 5e7cbc03" (hex),
  // "namedPipeCredCheck: uid mismatch" for another user's wizard.
  explicit SetupCommsClient(const char* path = nullptr, int timeout = timeoutMs);
  // Sends what is still pending (within the time-out), then closes.
  ~SetupCommsClient() override;
  SetupCommsClient(const SetupCommsClient&) = delete;
  SetupCommsClient& operator=(const SetupCommsClient&) = delete;

  io::MsgIpc& channel() { return msgIpc_; }

private:
  io::MsgIpc msgIpc_;
};

} // namespace qnSetup
