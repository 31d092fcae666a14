#pragma once
// Helper launch pipes: start a helper program (possibly through the
// elevation command) and get one authenticated two-way connection to it.
//
// Direct road (already root, or no elevation asked): the helper runs with
// one end of a socket pair on its descriptors 0 and 1 and gets "0" as its
// pipe name. Elevated road (elevation asked, effective uid not 0): the
// launcher listens on a fresh unix-domain socket with a random name in the
// per-user temporary directory, hands the helper "-hash <sha-256 of the
// secret in hex> -pid <launcher's pid> -fork <pipe name>", and writes a
// 32-byte random secret to a connecting peer whose uid is 0 or the
// launcher's own. The helper first checks that the socket it reached is
// one the launcher's process listens on (SO_PEERCRED of the connection:
// another process of the user may have put its own socket at the name),
// goes on only when the digest of the 32 bytes it reads matches, and then
// answers with the 32-byte proof (launchPipeProof of the secret). Only a
// peer that sent the proof is handed over: any other connection (a stray
// one that closes, a silent one, a wrong answer) is dropped and the
// launcher keeps waiting for the helper.
//
// Launched side: os::LaunchedProcessPipe::connect parses those options and
// connects back.

#include "zudadu/base/io/Io.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace plat {
class BoolParameter;
}
namespace rdr {
class OutStream;
}

namespace os {

class NamedPipeListener;

// Owning holder of a connection: releasing it shuts the connection down
// (which then deletes itself).
struct IoShutdown {
  void operator()(io::Io* io) const {
    if (io) io->shutdown(false, false);
  }
};
using IoHolder = std::unique_ptr<io::Io, IoShutdown>;

extern plat::BoolParameter lppDebug;  // "_lppDebug"

enum { LaunchPipeSecretSize = 32, LaunchPipeProofSize = 32 };
// The exit status of pkexec (ElevateKind::pkexec) when the user dismissed
// its prompt. From any other elevation command it is a failure (the
// shell's "cannot execute").
enum { ElevateDismissedStatus = 126 };
// What the helper sends back once the secret checked out: HMAC-SHA-256
// keyed with the secret over the text "launchpipe-helper-ready".
void launchPipeProof(const unsigned char secret[LaunchPipeSecretSize],
                     unsigned char proof[LaunchPipeProofSize]);

class LaunchWithPipeCallback {
public:
  virtual ~LaunchWithPipeCallback() = default;
  // Receives the connection; an empty holder means the launch failed.
  virtual void launched(IoHolder io) = 0;
};

// The launcher's listening side of the elevated road. The constructor
// extends cfg.args with the launch-pipe options and empties
// cfg.extraArgs (they are appended after the pipe name).
class LaunchPipeListener : public io::IoAcceptor {
public:
  // next: told about every connection that proved the secret; null:
  // connections are only taken with acceptIo().
  LaunchPipeListener(LaunchProcess::Config& cfg, LaunchWithPipeCallback* next);
  // Drops the connections still owing their proof.
  ~LaunchPipeListener() override;

  // From the socket listener: checks the peer's uid, writes the secret and
  // waits (in the loop) for the peer's proof; a peer that sends it is
  // passed on. A peer of another user gets nothing; one whose secret cannot
  // be written, that closes or answers wrongly is logged and dropped.
  // Nothing but a proven peer ever reaches next.
  void accept(io::Io* io) override;
  // A waiting connection that proved the secret; the caller owns it.
  // Throws os::LaunchFailed "Launch failed: acceptIo() failed for %s" when
  // none is waiting (or the waiting peer is refused or proves nothing).
  io::Io* acceptIo();
  // The same, but null for none / a refused or unproven peer. Blocks for
  // the proof, at most proofTimeoutMs.
  io::Io* acceptChecked();

  bool waitForConnection(int ms);
  const char* getPipeName() const { return pipeName.c_str(); }

  // Whether a peer with this uid may receive the secret: root or the
  // effective user of this process.
  static bool peerUidAllowed(uid_t peer);

  // Tests: base directory of the per-user temporary directory (null:
  // "/tmp").
  static void setTmpBaseForTest(const char* base);
  // How long the synchronous accept waits for a peer's proof.
  enum { ProofTimeoutMs = 5000 };

  // The connections that got the secret and owe the proof.
  size_t pendingProofs() const { return pending.size(); }

private:
  class Pending;
  // Checks the peer and writes the secret; false for a refused peer. A
  // write failure throws.
  bool sendSecret(io::Io* io);
  // Whether the bytes are the proof of this secret.
  bool isProof(const unsigned char* bytes) const;
  // A pending connection answered: passed on when proven, else dropped.
  void settle(Pending* p, bool proven);

  LaunchProcess::Config& cfg;
  LaunchWithPipeCallback* next;
  plat::String pipeName;
  std::unique_ptr<NamedPipeListener> listener;
  std::vector<std::unique_ptr<Pending>> pending;
  unsigned char secret[LaunchPipeSecretSize];
};

class LaunchWithNamedPipe : public plat::Timer::Callback, public LaunchWithPipeCallback {
public:
  // cfg is not owned and must outlive this object.
  explicit LaunchWithNamedPipe(LaunchProcess::Config& cfg);
  ~LaunchWithNamedPipe() override;

  // Starts the elevated launch; the callback hears launched() exactly once,
  // later, from this object's timer. Exceptions of the set-up propagate.
  void start(LaunchWithPipeCallback* callback);
  // Creates the listener (with this object as next acceptor when
  // withAcceptor) over a copy of the configuration, which the listener
  // extends, and starts the elevation command with it. The configuration
  // itself is left as it is, so the launch can be repeated.
  bool launch(bool withAcceptor);
  // Blocking form: the connection, or what failure() tells
  // (os::ElevateCancelled / os::LaunchFailed). Works with or without a
  // loop on the calling thread (with one, the loop is blocked meanwhile).
  IoHolder launchSync();

  void launched(IoHolder io) override;
  bool timerExpired(plat::Timer* timer) override;

  // The user gave up while the launch runs: an elevation program still
  // running is ended (SIGTERM: its prompt goes with it; one that already
  // became the helper cannot be signalled and is only logged), the
  // listener goes, so a helper that comes later finds nobody and ends, and
  // a connection not yet reported is cut. No launched() follows.
  void cancel();

  // How long the helper may take to connect after the elevation program
  // ended with 0 (default 5000 ms).
  void setConnectGraceMs(int ms) { graceMs = ms; }
  const char* getPipeName() const;

  // The exit code (os::exitCodeFromStatus) of the current launch's
  // elevation program once this object has waited for its end; none
  // before that and when it could not be waited for.
  std::optional<int> elevationStatus() const { return status; }
  // The elevation command the current launch started (none before that).
  ElevateKind elevateKind() const { return kind; }
  // Why the launch reported an empty holder: os::ElevateCancelled (tag
  // "ElevateCancelled") when the elevation program was pkexec and ended
  // with ElevateDismissedStatus, else os::LaunchFailed (tag
  // "LaunchFailed") with the program's status, or no helper within the
  // grace time, or no elevation program ended.
  plat::Exception failure() const;

private:
  LaunchProcess::Config& cfg;
  LaunchProcess::Config runCfg;  // the current launch's extended copy
  LaunchWithPipeCallback* callback = nullptr;
  std::unique_ptr<LaunchPipeListener> lpl;
  std::unique_ptr<LaunchProcess> proc;
  IoHolder io;
  plat::Timer timer;
  int graceMs = 5000;
  std::optional<int> status;
  ElevateKind kind = ElevateKind::none;
  plat::String lastPipeName;
};

class LaunchWithPipe : public plat::Timer::Callback {
public:
  // Copies cfg; a detach level of 0 becomes 1.
  explicit LaunchWithPipe(const LaunchProcess::Config& cfg);
  ~LaunchWithPipe() override;

  // Remembers the callback and launches; launched() follows exactly once,
  // never from inside this call. Exceptions of the launch propagate (and
  // then no launched() follows).
  void start(LaunchWithPipeCallback* callback);
  // The direct road (or, when the elevated road applies, launchSync).
  IoHolder launchDirect();

  // Runs the helper and copies everything it writes into out until the
  // end of its output (out's own limit raises rdr::OutStreamFull).
  void runAndCopyOutput(rdr::OutStream& out);
  // The same into a string; strip drops one trailing newline.
  plat::DString runToString(bool strip);
  // Writes bytes to the helper, closes the writing direction, then reads
  // and discards its output until the end.
  void runWithInput(const void* bytes, int length);

  bool timerExpired(plat::Timer* timer) override;

  // Gives up a launch under way (LaunchWithNamedPipe::cancel on the
  // elevated road; the direct road's connection is cut). No launched()
  // follows.
  void cancel();

  void setConnectGraceMs(int ms) { named.setConnectGraceMs(ms); }
  const LaunchProcess::Config& getConfig() const { return cfg; }
  LaunchWithNamedPipe& namedPipe() { return named; }

private:
  bool elevatedRoad() const;

  LaunchProcess::Config cfg;
  LaunchWithNamedPipe named;
  LaunchWithPipeCallback* callback = nullptr;
  plat::Timer timer;
  IoHolder pending;
};

class LaunchedProcessPipe {
public:
  struct Options {
    plat::String pipeName;
    // Where standard error goes once connecting starts.
    plat::String debugLogPath{"/dev/null"};
    plat::MBuf<unsigned char> expectedHash;
    // "-pid": the launcher's process id; the socket at the pipe name must
    // be one that process listens on (0: not given).
    pid_t launcherPid = 0;
    bool fork = false;
    // Tests: base of the per-user temporary directory for "-lppDebug"
    // (null: "/tmp").
    const char* tmpBase = nullptr;
    // Tests: "-fork" is recorded but not acted on.
    bool noFork = false;
  };

  // args: the remaining arguments, null-terminated; advanced past what was
  // consumed (options and pipe name). count: how many non-null arguments
  // must follow the pipe name.
  static IoHolder connect(Options& opts, const char* const*& args, int count);
  // Takes the options; throws for bad ones and a missing pipe name.
  static void parseArgs(Options& opts, const char* const*& args, int count);
  // One option at *args: true (and args advanced) when taken.
  static bool parseOption(Options& opts, const char* const*& args);
  // Throws plat::Exception "Bad hash" unless SHA-256 of the 32 bytes
  // equals the expected hash.
  static void checkHash(const Options& opts, const unsigned char secret[32]);
  // Throws plat::Exception "Launch pipe %s is served by process %d, not by
  // the launcher (process %d): refused" unless the listening end of the
  // connected socket fd was made by the launcher's process.
  static void checkListener(const Options& opts, int fd);
  // Opens the debug-log path for appending and makes it standard error.
  // The file is created mode 0600 and never through a symbolic link; an
  // existing regular file must belong to this user.
  static void redirectStderr(const Options& opts);
};

// Removes the launch-pipe sockets of this program in the user's private
// temporary directory that no process serves any more (a launcher killed
// during the elevation prompt leaves its socket file behind); a live
// launcher's socket is kept (os::cleanStaleFiles). Runs on the disk worker
// (io::DiskWorker) and reports nothing; callable from any thread.
void removeStaleLaunchPipes();

// Whether a launch pipe of this program in the user's private temporary
// directory is served: a launcher of this user (another wizard, say) waits
// for its helper, perhaps at the elevation prompt, and what it has made for
// the helper is still in use (os::anyServedSocket: a socket that cannot be
// told apart from a served one counts as served). Waits for the disk: runs
// on the disk worker (io::DiskWorker).
bool launchPipeServed();

// The file name of the helper's debug log: "lppDebug.log" in the private
// per-user temporary directory (base null: "/tmp").
plat::String lppDebugLogPath(const char* base = nullptr);

} // namespace os
