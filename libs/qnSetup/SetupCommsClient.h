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
#include "zudadu/base/plat/Exception.h"

namespace qnSetup {

// The wizard runs but did not greet in time: it took the connection (or
// its queue of connections is full) and is busy, in a modal box most
// likely, since a modal run serves nothing but X. Not a sign that no
// wizard runs: nothing of the running one may be taken over. Tag
// "WizardBusy"; the message is the translated "qnSetup_setupapp_busy".
class WizardBusy : public plat::Exception {
public:
  WizardBusy();
};

class SetupCommsClient : public io::FdSelectManager {
public:
  enum { timeoutMs = 10000 };

  // path null: setupCommsPath(). Throws plat::Exception: the connection's
  // failure (no socket, refused: no wizard), WizardBusy when the wizard
  // took the connection but no greeting came in time (or when its queue
  // is full; the connect never waits), "SetupComms version mismatch <got>
  // instead of 5e7cbc03" (hex), "namedPipeCredCheck: uid mismatch" for
  // another user's wizard.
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
