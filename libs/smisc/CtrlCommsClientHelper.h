#pragma once
// smisc::CtrlCommsClientHelper: the client end of the installed server's
// local control channel "CtrlComms", a unix-domain socket carrying named
// messages (io::MsgIpc). The constructor connects, sends "verifyChannel"
// and checks, when "channelCreds" arrives, that the socket's peer runs
// with the expected uid; the command operations then write one-way
// messages: "showStatus", "showStatusDialog", "reload", "stop",
// "disconnClient", "getConfig" and "setConfig".
//
// Everything happens on the calling thread; each step may block for the
// socket time-out (5000 ms unless the constructor is given another).

#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <sys/types.h>

namespace smisc {

class CtrlCommsClientHelper : public io::MsgIpc::Reader {
public:
  enum { defaultTimeoutMs = 5000 };

  // Connects to the socket at path and verifies the peer. Failures: the
  // connection's own exception; plat::TimedOut "Timed out waiting for
  // response from ZIZ Server" when no answer comes in time; "MsgIpc:
  // expected message channelCreds, got ..." for another answer;
  // "namedPipeCredCheck: uid mismatch" for a peer of another uid.
  CtrlCommsClientHelper(const char* path, uid_t expectedUid, int timeoutMs = defaultTimeoutMs);
  // The channel of the current server mode (score::Mode): in service mode
  // that of the user "quzservice", whose peer must be root; otherwise the
  // current user's, whose peer must have this process's effective uid.
  // Failing to build the path or to connect is reported as "Contacting ZIZ
  // Server failed: <reason>"; the verification fails as above.
  CtrlCommsClientHelper();
  ~CtrlCommsClientHelper() override;
  CtrlCommsClientHelper(const CtrlCommsClientHelper&) = delete;
  CtrlCommsClientHelper& operator=(const CtrlCommsClientHelper&) = delete;

  // "channelCreds": checks the peer's uid; "getConfigReply": replaces the
  // received configuration by the message's key=value lines. Other names
  // are ignored. Always true.
  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc* ipc) override;

  // The channel the commands are written to.
  io::MsgIpc& channel() { return *channel_; }
  // The configuration of the last "getConfigReply" read (keys case-blind).
  const plat::StringMapNoCase& receivedConfig() const { return config_; }
  bool gotValidCreds() const { return gotValidCreds_; }

  // The commands; each writes one message and flushes it. A closed or
  // failed connection makes them throw the stream's exception.
  static void showStatus(io::MsgIpc& ch);
  static void showStatusDialog(io::MsgIpc& ch);
  static void reload(io::MsgIpc& ch);
  static void stop(io::MsgIpc& ch);
  // Two short strings (each cut to 255 bytes).
  static void disconnClient(io::MsgIpc& ch, const char* first, const char* second);
  // One short string; the reply is taken in by readMsg when the channel
  // next reads a message.
  static void getConfig(io::MsgIpc& ch, const char* text);
  // One line per entry: the key, then "=" and the value with line feed,
  // carriage return and backslash escaped when it has one.
  static void setConfig(io::MsgIpc& ch, const plat::StringMapNoCase& config);

  // The control channel's path: "<runtime directory of user (null: this
  // user)>/<prefix (null: the application name)>.CtrlComms", then the
  // instance numbers as suffixes when they are not 0 (a server instance 0
  // listens without one).
  static plat::String channelPath(const char* user, const char* prefix, int pidPart,
                                  int counter);

  // After the elevated helper has written the server's settings: tells the
  // server of the current mode, at the channel path with prefix, to
  // reload them. Failures are logged and dropped (a server that is not
  // running reads the settings when it starts). True when sent.
  static bool notifyReload(const char* prefix, int timeoutMs = defaultTimeoutMs);

  // Tests: the directory in which the per-user runtime directories lie
  // (null: "/tmp").
  static void setRuntimeBaseForTest(const char* base);

private:
  void connect(const char* path, int timeoutMs);
  void verifyChannel();

  plat::StringMapNoCase config_;
  std::unique_ptr<io::MsgIpc> channel_;
  uid_t expectedUid_ = 0;
  bool gotValidCreds_ = false;
};

} // namespace smisc
