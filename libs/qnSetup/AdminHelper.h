#pragma once
// The elevated helper: the "-helper" mode of the program. Started by the
// wizard through the elevation command, it connects back over the launch
// pipe and serves the wizard's requests (see AdminHelperClient.h for the
// messages) one by one until the wizard closes the connection: it runs
// commands and streams their output, reads the installed server's cloud
// capability features and writes the installed server's settings.
//
// A command's "RunCmdResult" follows its last output: it is sent when the
// command has exited and its output has ended, or 1000 ms after the exit
// when something the command started still holds the output open (output
// arriving after that is still forwarded).
//
// The helper never abandons a running command: a package tool stopped
// half-way leaves its package half-installed, and one whose output is
// closed under it dies of SIGPIPE at its next line. When the wizard's
// connection closes while a command runs (the wizard ended, was killed or
// lost its display), the helper goes on reading the command's output and
// logs it line by line (its log lines also go to its standard error: the
// launch pipe's debug log, when one is asked for) until the command has
// exited and its output has ended (or 1000 ms after the exit, as above);
// nothing more starts, and then the loop ends. Only "RunCmdCancel" ever
// signals a command.
//
// A request the helper cannot serve (a field over its limit, a message cut
// short, a second "RunCmd" while one runs) is logged as "Error in <name>:
// <reason>" and gets no reply; the helper goes on with the next one.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qnSetup {

// The whole "-helper" mode (argv[1] is "-helper"); the process exit code.
int adminHelperMain(int argc, char** argv);

class AdminHelper : public io::MsgIpc::Callback,
                    public io::MsgIpc::Reader,
                    public os::ProcessMonitor::Callback,
                    public io::IoHandler,
                    public plat::Timer::Callback {
public:
  enum { OutputChunk = 4096, MaxArgBytes = 1024, MaxSettingBytes = 8192, ResultDelayMs = 1000 };

  // Takes the connection to the wizard, attaches the process's IPC log
  // destination to it and sends "HaveCloudCredsSvr".
  explicit AdminHelper(io::Io* connection);
  ~AdminHelper() override;
  AdminHelper(const AdminHelper&) = delete;
  AdminHelper& operator=(const AdminHelper&) = delete;

  // The connection closed: the application loop ends with 0, once a
  // command still running has ended.
  void msgIpcClosed(io::MsgIpc* ipc) override;
  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc* ipc) override;
  void processExited(os::ProcessMonitor* monitor, int code) override;
  void readable(io::Io* io) override;
  void shutdownComplete(io::Io* io) override;
  bool timerExpired(plat::Timer* timer) override;

  // The request handlers; each reads its fields from in.
  void runCmd(rdr::InStream* in);
  void runCmdCancel();
  void getCapsFeatures();
  void svrSettings(rdr::InStream* in);
  void sendHaveCloudCredsSvr();

private:
  // Starts a message to the wizard. Log lines still queued go first: the
  // wizard may close the connection as soon as it has its answer, and the
  // lines logged while serving a request belong before it.
  rdr::FramedOutStream* writeMsg(const char* name);
  void sendResult(bool started, int code, const plat::Exception& error);
  // Answers a request that failed before it could be served with its error.
  void refuse(const char* name, const plat::Exception& error);
  void sendPendingResult();
  void closeOutput();
  // Sends output of the command to the wizard, or logs it once the wizard
  // has gone.
  void forwardOutput(const uint8_t* bytes, int length);
  // Logs the complete lines; the rest waits for its line break.
  void logOutput(const char* bytes, int length);
  // The wizard has gone while a command runs: nothing new starts.
  void wizardLeft();
  // Ends the loop once the command has exited and its output has ended.
  void leaveWhenDone();

  std::unique_ptr<io::MsgIpc> channel;
  std::unique_ptr<os::ProcessMonitor> procMon;
  os::IoHolder runCmdIo;
  plat::Timer resultTimer;
  // A command was started and its result is not sent yet.
  bool commandActive = false;
  bool exited = false;
  int exitCode = 0;
  // The running command's program, for the log.
  plat::String program;
  // The connection closed while a command ran.
  bool wizardGone = false;
  // Output after the last line break, while the wizard is gone.
  std::string partialLine;
};

} // namespace qnSetup
