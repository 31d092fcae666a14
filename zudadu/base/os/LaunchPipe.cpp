/*
 * Connects a launcher with a helper process by a stream: a direct launch uses a socket pair, an
 * elevated one a named Unix socket. For the named socket the helper's command line carries the
 * SHA-256 of a random secret and the launcher's pid. The launcher sends the secret to a peer with
 * an accepted uid, the helper checks it against the hash, and its answer is an HMAC keyed with
 * that secret. The stream is handed on after that answer is verified. A launcher can wait in the
 * event loop with a callback or block; the helper's side parses the arguments and makes the
 * matching connection.
 */
#include "zudadu/base/os/LaunchPipe.h"

#include "zudadu/base/crypto/Hmac.h"
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/OsMessages.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/StaleFiles.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/os/WrapDescriptor.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("LaunchPipeListener");

plat::BoolParameter lppDebug("_lppDebug", "", false, true);

namespace {

// Null outside tests. The listener, the stale-file removal and the served check all pass it on, so
// they look in the same place.
const char* tmpBaseForTest = nullptr;

// fmt must contain exactly one %s, which receives the formatted exception.
void logException(const char* fmt, const plat::Exception& e) {
  char buf[320];
  vlog.error(fmt, plat::formatException(buf, e));
}

// Whole string is a decimal number fitting an int (no sign).
bool parseFdNumber(const char* s, int* fd) {
  // This tells a descriptor from a pipe name: "7" gives 7, while "7x", a path or 2147483648 (above
  // INT_MAX) gives false.
  uint64_t v;
  if (!s || !*s || *plat::scanDecimal(s, nullptr, v) || v > INT_MAX) return false;
  *fd = (int)v;
  return true;
}

// Writes to descriptor 2 without stdio buffering, so the text goes wherever redirectStderr last
// pointed it.
void writeStderr(const char* text) { (void)writeAllNoThrow(2, text, strlen(text)); }

// The text that is authenticated with the secret as key. Launcher and helper must use the same
// label, or no proof will match.
const char* const proofLabel = "launchpipe-helper-ready";

// Whether the elevation command of that kind ended as it does when the
// user dismissed its prompt: only pkexec's 126 means that.
bool isDismissal(std::optional<int> status, ElevateKind kind) {
  // An empty status compares unequal to the constant, so an unknown end does not count as a
  // dismissal.
  return status == ElevateDismissedStatus && kind == ElevateKind::pkexec;
}

// The failure of a launch whose prompt the user dismissed.
ElevateCancelled cancelledError() {
  return ElevateCancelled(osText("os_launchwithpipe_elevate_cancelled"));
}

// A launch of name that got no helper, its elevation program ended with
// status (0: the helper did not connect within the grace time; none: the
// program's end is not known).
LaunchFailed launchFailure(std::optional<int> status, const char* name) {
  // The empty case has to be tested before *status is read. A status of 126 from sudo in a
  // terminal ends up in the last message, since it is not a dismissal.
  if (!status) return LaunchFailed("Launch failed: no connection from %s", name);
  if (*status == 0) return LaunchFailed("Launch failed: timed out waiting for %s", name);
  return LaunchFailed("Launch failed: elevate prog failed with status %d for %s", *status, name);
}

// The end of an elevation program with a status other than 0.
void logElevationEnd(int status, ElevateKind kind, const char* name) {
  if (isDismissal(status, kind))
    vlog.info("elevation prompt for %s dismissed", name);
  else
    vlog.error("elevation program of %s ended with status %d", name, status);
}

} // namespace

void launchPipeProof(const unsigned char secret[LaunchPipeSecretSize],
                     unsigned char proof[LaunchPipeProofSize]) {
  crypto::Hmac mac(256, LaunchPipeSecretSize, secret);
  mac.update(strlen(proofLabel), proofLabel);
  mac.final(proof, LaunchPipeProofSize);
}

// A connection that got the secret and owes the proof; reads it in the
// loop without blocking.
class LaunchPipeListener::Pending : public io::IoHandler {
public:
  Pending(LaunchPipeListener* owner, IoHolder io) : owner(owner), conn(std::move(io)) {}
  // Kept apart from the constructor so that the object is already in the owner's pending list,
  // where settle looks for it, when the handler is set.
  void start() { conn->setHandler(this, true); }

  void readable(io::Io* io) override {
    unsigned char proof[LaunchPipeProofSize];
    // Stays false when the stream ends or a read fails, so those cases reach settle as a
    // rejection.
    bool proven = false;
    try {
      rdr::InStream* in = io->getInStream();
      // The proof may arrive in pieces. After a BlockException the next call asks for the whole
      // proof again, which relies on this mark at its start.
      in->checkpoint();
      in->readBytes(proof, sizeof proof);
      proven = owner->isProof(proof);
      if (!proven)
        vlog.error("%s: a connection answered without the proof; dropped",
                   owner->pipeName.c_str());
    } catch (rdr::BlockException&) {
      return;  // the rest of the proof is still to come
    } catch (rdr::EndOfStream&) {
      vlog.info("%s: a connection closed without proving the secret; dropped",
                owner->pipeName.c_str());
    } catch (plat::Exception& e) {
      logException("ioAccept error: %s", e);
    }
    plat::secureZero(proof, sizeof proof);
    owner->settle(this, proven);  // deletes this
  }

  // A plain back pointer is enough because the listener owns its Pending objects and clears them
  // in its destructor.
  LaunchPipeListener* owner;
  IoHolder conn;
};

// --------------------------------------------------------------- listener

void LaunchPipeListener::setTmpBaseForTest(const char* base) { tmpBaseForTest = base; }

// An elevated helper connects as root, others as the launcher's own user. With an effective uid of
// 1000, peers 0 and 1000 pass and 1001 is refused.
bool LaunchPipeListener::peerUidAllowed(uid_t peer) { return peer == 0 || peer == geteuid(); }

// Appends to the caller's args in the order the helper's parseArgs reads them: options first, then
// the pipe name, then the extra arguments. A result looks like "prog -hash <64 hex digits> -pid
// 4321 -fork <dir>/<app>.launchpipe.77 extra".
LaunchPipeListener::LaunchPipeListener(LaunchProcess::Config& cfg_, LaunchWithPipeCallback* next_)
  : cfg(cfg_), next(next_) {
  {
    crypto::RandomStream rs;
    plat::String dir;
    if (cfg.runAsUid != 0) {
      char suffix[16];
      snprintf(suffix, sizeof suffix, "%u", (unsigned)cfg.runAsUid);
      dir = getUserTmpDir(suffix, tmpBaseForTest);
    } else {
      dir = getUserTmpDir(nullptr, tmpBaseForTest);
    }
    uint32_t r = rs.readU32();
    plat::DString name;
    name.format("%s/%s.launchpipe", dir.c_str(), AppInfo::getApp());
    // This format call adds to the text already in name. A random value of 77 gives the suffix
    // ".77"; 0 gives no suffix.
    if (r != 0) name.format(".%u", (unsigned)r);
    pipeName = plat::String(name.c_str());

    if (lppDebug) cfg.args.emplace_back("-lppDebug");

    rs.readBytes(secret, sizeof secret);
  }
  // Only the digest goes on the command line, which other local users can often read. The secret
  // itself travels over the socket.
  unsigned char digest[32];
  {
    crypto::Sha sha(256);
    sha.update(sizeof secret, secret);
    sha.final(digest, sizeof digest);
  }
  cfg.args.emplace_back("-hash");
  cfg.args.push_back(plat::binToHex(sizeof digest, digest));
  // The helper connects only to a socket this process listens on.
  char pidText[24];
  snprintf(pidText, sizeof pidText, "%d", (int)getpid());
  cfg.args.emplace_back("-pid");
  cfg.args.emplace_back(pidText);
  // The helper then detaches, so the elevation command can end with status 0 while the helper is
  // still on its way to connect.
  if (cfg.elevate) cfg.args.emplace_back("-fork");
  cfg.args.emplace_back(pipeName.c_str());
  for (plat::String& a : cfg.extraArgs) cfg.args.push_back(std::move(a));
  cfg.extraArgs.clear();

  try {
    // Private directory, owner-only socket file, a name in use refused.
    listener.reset(new NamedPipeListener(pipeName.c_str(), NamedPipeListener::NoOwner, true, true,
                                         false, false));
    // It goes once the helper has connected, while the loop runs.
    listener->removeFileLater();
    // Without a callback no acceptor is set; the blocking caller takes connections itself through
    // waitForConnection and acceptChecked.
    if (next) listener->setAcceptor(this);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the secret has to be
    // wiped here.
    plat::secureZero(secret, sizeof secret);
    throw;
  }
}

LaunchPipeListener::~LaunchPipeListener() {
  // Unproven connections are shut down (their handler is forgotten first).
  pending.clear();
  // The listener leaves the loop (handler and interest lists) as it goes.
  listener.reset();
  plat::secureZero(secret, sizeof secret);
}

bool LaunchPipeListener::waitForConnection(int ms) { return listener->waitForConnection(ms); }

// Returns false for a peer that is refused and throws when the write fails. The uid check has to
// stay ahead of the write, so that another user's process does not get the secret.
bool LaunchPipeListener::sendSecret(io::Io* io) {
  io::FdIo* fio = dynamic_cast<io::FdIo*>(io);
  uid_t peer = 0;
  if (!fio || !getPeerUid(fio->getFd(), &peer)) {
    vlog.error("%s: cannot read the peer's credentials; connection refused", pipeName.c_str());
    return false;
  }
  if (!peerUidAllowed(peer)) {
    vlog.error("%s: connection from uid %u refused", pipeName.c_str(), (unsigned)peer);
    return false;
  }
  io->getOutStream()->writeBytes(secret, sizeof secret);
  io->getOutStream()->flush();
  return true;
}

bool LaunchPipeListener::isProof(const unsigned char* bytes) const {
  unsigned char expected[LaunchPipeProofSize];
  launchPipeProof(secret, expected);
  // The comparison time does not reveal how many leading bytes matched.
  bool ok = plat::memEqualConstTime(bytes, expected, sizeof expected);
  plat::secureZero(expected, sizeof expected);
  return ok;
}

void LaunchPipeListener::accept(io::Io* io) {
  // Ownership is taken at entry, so the early returns below drop the connection. Unproven
  // connections wait side by side in pending, and a silent one does not hold up the helper.
  IoHolder holder(io);
  try {
    if (!sendSecret(io)) return;  // dropped; keep waiting for the helper
  } catch (plat::Exception& e) {
    logException("ioAccept error: %s", e);
    return;  // dropped; keep waiting for the helper
  }
  pending.push_back(std::make_unique<Pending>(this, std::move(holder)));
  pending.back()->start();
}

// The connection is moved out first because erasing the list entry destroys p. For a proven one
// the handler is cleared too, since it points to that same object. The callback runs last, when
// the list no longer holds p.
void LaunchPipeListener::settle(Pending* p, bool proven) {
  IoHolder conn = std::move(p->conn);
  if (proven) conn->setHandler(nullptr, false);
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (it->get() == p) {
      pending.erase(it);
      break;
    }
  // An unproven connection is shut down as the holder goes (it deletes
  // itself at the next turn of the loop).
  if (proven && next) next->launched(std::move(conn));
}

// Blocking counterpart of accept and Pending. Null means that there was no connection or that it
// was refused or unproven, and the caller may go on waiting.
io::Io* LaunchPipeListener::acceptChecked() {
  IoHolder holder(listener->acceptIo());
  if (!holder) return nullptr;
  if (!sendSecret(holder.get())) return nullptr;
  unsigned char proof[LaunchPipeProofSize];
  bool proven = false;
  try {
    // Bounds the wait for a peer that connects and stays silent. The limit is lifted again after
    // the read, so it does not affect the stream's later user.
    holder->setTimeout(ProofTimeoutMs);
    holder->getInStream()->readBytes(proof, sizeof proof);
    holder->setTimeout(-1);
    proven = isProof(proof);
    if (!proven)
      vlog.error("%s: a connection answered without the proof; dropped", pipeName.c_str());
  } catch (rdr::EndOfStream&) {
    vlog.info("%s: a connection closed without proving the secret; dropped", pipeName.c_str());
  } catch (plat::Exception& e) {
    logException("ioAccept error: %s", e);
  }
  plat::secureZero(proof, sizeof proof);
  return proven ? holder.release() : nullptr;
}

io::Io* LaunchPipeListener::acceptIo() {
  io::Io* io = acceptChecked();
  if (!io)
    throw LaunchFailed("Launch failed: acceptIo() failed for %s",
                       cfg.args.empty() ? "" : cfg.args[0].c_str());
  return io;
}

// ----------------------------------------------------- named-pipe launcher

LaunchWithNamedPipe::LaunchWithNamedPipe(LaunchProcess::Config& cfg_) : cfg(cfg_), timer(this) {}

LaunchWithNamedPipe::~LaunchWithNamedPipe() {
  // Stopped first, so that timerExpired cannot run while the members are being released.
  timer.cancel();
  io.reset();
  proc.reset();
  lpl.reset();
}

// A copy kept apart from the listener, so the name can still be read after lpl is gone.
const char* LaunchWithNamedPipe::getPipeName() const { return lastPipeName.c_str(); }

// Built from the status and kind left by the last launch. An empty status, for example after wait
// threw, gives the "no connection" message.
plat::Exception LaunchWithNamedPipe::failure() const {
  if (isDismissal(status, kind)) return cancelledError();
  return launchFailure(status, cfg.args.empty() ? "" : cfg.args[0].c_str());
}

void LaunchWithNamedPipe::start(LaunchWithPipeCallback* cb) {
  callback = cb;
  bool ok = launch(true);
  // When launch returned false the timer fires at once and, with no process left, reports a null
  // connection. The callback thus comes from the loop and not from inside start.
  timer.start(ok ? 100 : 0);
}

bool LaunchWithNamedPipe::launch(bool withAcceptor) {
  PLAT_ASSERT_TEXT(!lpl && !io, "!lpl && !io");
  try {
    // Each launch extends a fresh copy, so a second attempt (after a
    // refused password, say) gets the options once, with a new name and
    // secret.
    runCfg = cfg;
    status.reset();
    kind = ElevateKind::none;
    // The listener adds its options to runCfg itself, so the process must be created from runCfg
    // after this line, or the helper would get no hash or pipe name.
    lpl = std::make_unique<LaunchPipeListener>(runCfg, withAcceptor ? this : nullptr);
    lastPipeName = plat::String(lpl->getPipeName());
    proc = std::make_unique<LaunchProcess>(runCfg);
    bool ok = proc->start();
    // Read while proc still exists; the dismissal test needs the kind after the process object has
    // gone.
    kind = proc->elevateKind();
    if (!ok) {
      proc.reset();
      lpl.reset();
    }
    return ok;
  } catch (...) {
    proc.reset();
    lpl.reset();
    throw;
  }
}

void LaunchWithNamedPipe::launched(IoHolder conn) {
  // Called from inside the listener's dispatch: the listener itself goes
  // when the timer reports, right at the next turn.
  io = std::move(conn);
  proc.reset();  // a still-running elevation program is reaped in the background
  // Replaces the wait for the next 100 ms poll, or for the end of the grace time.
  timer.start(0);
}

// Polls the elevation program and finally reports. While it runs, the timer repeats. Status 0
// drops proc and starts the grace time; if that expires, proc is empty, the first block is skipped
// and a null connection is reported. Another status, such as 1, is logged and reported in the same
// call.
bool LaunchWithNamedPipe::timerExpired(plat::Timer*) {
  if (!io && proc && proc->getPid() > 0) {
    try {
      int code = -1;
      if (!proc->wait(&code, 0)) return true;  // still running: again in 100 ms
      proc.reset();
      status = code;
      if (code == 0) {
        timer.start(graceMs);  // the helper has that long to connect
        return false;
      }
      logElevationEnd(code, kind, cfg.args.empty() ? "" : cfg.args[0].c_str());
    } catch (plat::Exception& e) {
      logException("handleTimeout error: %s", e);
      proc.reset();
    }
  }
  // State is cleared before the callback because the callback may start another launch, and launch
  // asserts that lpl and io are empty. Clearing callback beforehand likewise keeps one set by such
  // a restart.
  lpl.reset();
  proc.reset();
  LaunchWithPipeCallback* cb = callback;
  callback = nullptr;
  if (cb) cb->launched(std::move(io));  // may destroy this object
  return false;
}

// Ends the attempt without a report: the callback is forgotten before anything else is released.
// ESRCH is not logged because the process has already gone. Another failure, such as EPERM for a
// program running as root, is logged and the release goes on.
void LaunchWithNamedPipe::cancel() {
  timer.cancel();
  callback = nullptr;
  if (proc && proc->getPid() > 0) {
    pid_t pid = proc->getPid();
    if (::kill(pid, SIGTERM) == 0)
      vlog.info("Ended the elevation program of %s (pid %ld)",
                cfg.args.empty() ? "" : cfg.args[0].c_str(), (long)pid);
    else if (errno != ESRCH)
      vlog.info("The elevation program (pid %ld) cannot be ended: %s", (long)pid, strerror(errno));
  }
  io.reset();
  proc.reset();  // reaped in the background
  lpl.reset();
}

IoHolder LaunchWithNamedPipe::launchSync() {
  // The socket listener keeps a refresh timer: a caller without a loop on
  // this thread gets a timer manager for the duration of the call (it is
  // never run; the listener is gone before it).
  std::optional<plat::TimerManager> localTimers;
  if (!plat::TimerManager::currentOrNull()) localTimers.emplace();
  if (!launch(false)) throw cancelledError();
  // Declared after localTimers and so destroyed before it on return and on throw; the listener's
  // timer must not outlive its manager.
  struct Cleanup {
    LaunchWithNamedPipe* self;
    ~Cleanup() {
      self->lpl.reset();
      self->proc.reset();
    }
  } cleanup{this};
  PLAT_ASSERT_TEXT(cfg.elevate, "cfg->elevate");
  const char* name = cfg.args.empty() ? "" : cfg.args[0].c_str();
  // The deadline is set only once the elevation program has ended with 0, so the time a user takes
  // to type a password does not count.
  int64_t deadline = 0;
  bool haveDeadline = false;
  for (;;) {
    if (lpl->waitForConnection(100)) {
      io::Io* conn = lpl->acceptChecked();
      if (conn) return IoHolder(conn);
      continue;  // a refused peer: keep waiting
    }
    if (!haveDeadline) {
      // Stays -1 when there is no process to wait for, which the test below treats as a failure.
      int code = -1;
      if (proc && proc->getPid() > 0) {
        if (!proc->wait(&code, 0)) continue;
        status = code;
      }
      if (code != 0) {
        logElevationEnd(code, kind, name);
        if (isDismissal(status, kind)) throw cancelledError();
        throw launchFailure(code, name);
      }
      // The clock counts in units of 100 ns, so one millisecond is 10000 units and 5000 ms would
      // be 50,000,000. The cast makes the multiplication 64-bit.
      deadline = plat::monotonicNow() + (int64_t)graceMs * 10000;
      haveDeadline = true;
    } else if (plat::monotonicNow() > deadline) {
      // Status 0 selects the "timed out waiting" message.
      throw launchFailure(0, name);
    }
  }
}

void removeStaleLaunchPipes() {
  // The names the listener gives: "<app>.launchpipe[.<n>]".
  std::string app = AppInfo::getApp();
  std::optional<std::string> base;
  if (tmpBaseForTest) base = tmpBaseForTest;
  // The task may run after this function has returned, so the lambda holds its own copies of both
  // strings.
  io::DiskWorker::post(
    [app, base] {
      detail::cleanStaleFiles("launchpipe", app.c_str(), base ? base->c_str() : nullptr, false);
    },
    nullptr);
}

bool launchPipeServed() {
  return detail::anyServedSocket("launchpipe", AppInfo::getApp(), tmpBaseForTest);
}

// ---------------------------------------------------------------- launcher

static LaunchProcess::Config withDetachLevel(const LaunchProcess::Config& c) {
  // Level 0 becomes 1 and other levels stay. It works on a copy, so the caller's configuration is
  // unchanged, and named is then built from the adjusted one.
  LaunchProcess::Config copy = c;
  if (copy.dl == 0) copy.dl = 1;
  return copy;
}

LaunchWithPipe::LaunchWithPipe(const LaunchProcess::Config& c)
  : cfg(withDetachLevel(c)), named(cfg), timer(this) {}

LaunchWithPipe::~LaunchWithPipe() {
  timer.cancel();
  pending.reset();
}

// A process that is already root takes the direct road even when elevation was asked for.
bool LaunchWithPipe::elevatedRoad() const { return cfg.elevate && geteuid() != 0; }

void LaunchWithPipe::start(LaunchWithPipeCallback* cb) {
  callback = cb;
  if (elevatedRoad()) {
    named.start(cb);
    return;
  }
  PLAT_ASSERT_TEXT(!pending, "!timerDeferredIo");
  // The connection is made here but handed over by the timer, so the callback is not entered
  // before start returns.
  pending = launchDirect();
  timer.start(0);
}

void LaunchWithPipe::cancel() {
  timer.cancel();
  callback = nullptr;
  pending.reset();
  named.cancel();
}

bool LaunchWithPipe::timerExpired(plat::Timer*) {
  LaunchWithPipeCallback* cb = callback;
  callback = nullptr;
  if (cb) cb->launched(std::move(pending));  // may destroy this object
  return false;
}

IoHolder LaunchWithPipe::launchDirect() {
  // This road blocks until the elevated helper has proved itself or the launch has failed.
  if (elevatedRoad()) return named.launchSync();
  LaunchProcess lp(cfg);
  // "0" takes the place of the pipe name: the helper's connect reads it as descriptor 0, one of
  // the two given to startWithSocket below.
  if (!lp.cfg.noPipeArg) lp.cfg.args.emplace_back("0");
  for (plat::String& a : lp.cfg.extraArgs) lp.cfg.args.push_back(std::move(a));
  lp.cfg.extraArgs.clear();
  return IoHolder(lp.startWithSocket({0, 1}));
}

void LaunchWithPipe::runAndCopyOutput(rdr::OutStream& out) {
  IoHolder conn = launchDirect();
  rdr::InStream* in = conn->getInStream();
  try {
    for (;;) {
      // Waits for at least one byte; whatever is buffered is then copied in one go. The end of the
      // stream is the normal way out, while other exceptions reach the caller.
      in->check(1);
      int n = in->nUnread();
      out.writeBytes(in->getPtr(), n);
      in->advance(n);
    }
  } catch (rdr::EndOfStream&) {
  }
}

plat::DString LaunchWithPipe::runToString(bool strip) {
  rdr::MemOutStream mem;
  runAndCopyOutput(mem);
  int len = mem.length();
  // Removes a single newline: "a\n\n" becomes "a\n".
  if (strip && len > 0 && mem.data()[len - 1] == '\n') len--;
  plat::DString s;
  if (len > 0) s.append((const char*)mem.data(), len);
  return s;
}

void LaunchWithPipe::runWithInput(const void* bytes, int length) {
  IoHolder conn = launchDirect();
  rdr::OutStream* os = conn->getOutStream();
  os->writeBytes(bytes, length);
  os->flush();
  PLAT_ASSERT_TEXT(os->bufferedLength() == 0, "io->getOutStream()->unflushedBytes() == 0");
  // Closing only the sending side lets the child see the end of its input while its output can
  // still be read.
  os->closeWrite();
  rdr::InStream* in = conn->getInStream();
  // The output is read and discarded until the child closes its end, so a child that writes a lot
  // does not block on a full buffer.
  try {
    for (;;) {
      in->check(1);
      in->advance(in->nUnread());
    }
  } catch (rdr::EndOfStream&) {
  }
}

// ------------------------------------------------------------ launched side

plat::String lppDebugLogPath(const char* base) {
  plat::String dir = getUserTmpDir(nullptr, base);
  plat::DString p;
  p.format("%s/lppDebug.log", dir.c_str());
  return plat::String(p.c_str());
}

// Consumes one option with its value and moves args past it. False leaves args on the first word
// that is not an option known here, which parseArgs takes as the pipe name.
bool LaunchedProcessPipe::parseOption(Options& opts, const char* const*& args) {
  const char* a = *args;
  if (!a) return false;
  if (strcmp(a, "-lppDebug") == 0) {
    opts.debugLogPath = lppDebugLogPath(opts.tmpBase);
    args++;
    return true;
  }
  if (strcmp(a, "-hash") == 0) {
    if (!args[1] || !args[1][0] || !plat::hexToBin(args[1], opts.expectedHash))
      throw plat::Exception("-hash argument bad or missing");
    args += 2;
    return true;
  }
  if (strcmp(a, "-pid") == 0) {
    uint64_t v = 0;
    // Accepts 1 to INT_MAX: "4321" passes, while "0", "12x" and an empty word are refused.
    if (!args[1] || !args[1][0] || *plat::scanDecimal(args[1], nullptr, v) || v == 0 ||
        v > INT_MAX)
      throw plat::Exception("-pid argument bad or missing");
    opts.launcherPid = (pid_t)v;
    args += 2;
    return true;
  }
  if (strcmp(a, "-fork") == 0) {
    args++;
    opts.fork = true;
    // The process for which detachedFork returns false ends here with status 0, the status after
    // which the launcher starts its grace time. _exit skips exit handlers and stdio flushing.
    if (!opts.noFork && !LaunchProcess::detachedFork(-1)) _exit(0);
    return true;
  }
  return false;
}

void LaunchedProcessPipe::parseArgs(Options& opts, const char* const*& args, int count) {
  while (parseOption(opts, args)) {
  }
  const char* name = *args;
  if (!name || name[0] == '-')
    throw plat::ExceptionFmt("Bad command-line: got %s instead of pipe name",
                             name ? name : "<null>");
  opts.pipeName = plat::String(name);
  args++;
  // Checks that count arguments follow the name, and stops at the first null so that it does not
  // read past the end of the vector. args itself stays on the first of them.
  for (int i = 0; i < count; i++)
    if (!args[i]) throw plat::Exception(loc::translate("plat_this_program_not_directly"));
}

void LaunchedProcessPipe::checkHash(const Options& opts, const unsigned char secret[32]) {
  unsigned char digest[32];
  crypto::Sha sha(256);
  sha.update(32, secret);
  sha.final(digest, sizeof digest);
  // The length is tested first because the comparison reads 32 bytes and -hash accepts hex text of
  // other lengths.
  if (opts.expectedHash.length() != (int)sizeof digest ||
      !plat::memEqualConstTime(opts.expectedHash.data(), digest, sizeof digest))
    throw plat::Exception("Bad hash");
}

// Runs right after connecting, before the secret is read or a proof is sent, so a process other
// than the launcher gets no answer.
void LaunchedProcessPipe::checkListener(const Options& opts, int fd) {
  pid_t peer = 0;
  if (!getPeerPid(fd, &peer))
    throw plat::SystemExceptionFmt("Launch pipe %s: the listener's credentials", errno,
                                   opts.pipeName.c_str());
  if (peer != opts.launcherPid)
    throw plat::ExceptionFmt(
      "Launch pipe %s is served by process %d, not by the launcher (process %d): refused",
      opts.pipeName.c_str(), (int)peer, (int)opts.launcherPid);
}

void LaunchedProcessPipe::redirectStderr(const Options& opts) {
  const char* path = opts.debugLogPath.c_str();
  // O_NOFOLLOW refuses a symbolic link as the last path component. The checks that follow use the
  // open descriptor, so they apply to the very file that will be written.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    throw plat::SystemExceptionFmt("fstat(%s)", e, path);
  }
  // Something like /dev/null is not a regular file and skips the owner and mode checks.
  if (S_ISREG(st.st_mode)) {
    if (st.st_uid != geteuid()) {
      close(fd);
      throw plat::ExceptionFmt("%s belongs to another user (uid %u)", path, (unsigned)st.st_uid);
    }
    // The mode given to open applies only to a new file, so an existing one with 0644 is brought
    // to 0600 here.
    if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
      int e = errno;
      close(fd);
      throw plat::SystemExceptionFmt("fchmod(%s)", e, path);
    }
  }
  // With stderr closed, open can return 2 itself; closing it then would undo the redirection.
  if (fd != 2) {
    if (dup2(fd, 2) < 0) {
      int e = errno;
      close(fd);
      throw plat::SystemException("dup2", e);
    }
    close(fd);
  }
}

// Three forms are tried in order: "-dummy" uses descriptor 0 without parsing options, a number
// wraps that descriptor, and anything else is a socket path. Only the socket path goes through the
// listener check and the exchange of secret and proof.
IoHolder LaunchedProcessPipe::connect(Options& opts, const char* const*& args, int count) {
  if (*args && strcmp(*args, "-dummy") == 0) {
    args++;
    return IoHolder(wrapDescriptor(0));
  }
  parseArgs(opts, args, count);
  int fd;
  if (parseFdNumber(opts.pipeName.c_str(), &fd)) return IoHolder(wrapDescriptor(fd));

  IoHolder conn;
  // Where the launcher's elevation program shows the helper's errors: the
  // reason the helper stops is written there as well as to the debug log.
  int origStderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  // The duplicate lies at 3 or above, clear of the standard descriptors, and is closed on return
  // and on throw alike. It is negative when it could not be made.
  struct OrigStderr {
    int& fd;
    ~OrigStderr() {
      if (fd >= 0) close(fd);
    }
  } origStderrCloser{origStderr};
  try {
    // A hash without a pid is refused because the listener check below is skipped when no pid is
    // known.
    if (opts.expectedHash.length() > 0 && opts.launcherPid <= 0)
      throw plat::Exception("-pid argument bad or missing");
    redirectStderr(opts);
    char when[64];
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    // The buffer's content is undefined when strftime returns 0, so it is made an empty string.
    if (strftime(when, sizeof when, "%Y-%m-%d %H:%M:%SZ", &tm) == 0) when[0] = 0;
    plat::DString line;
    line.format("%s: connecting to '%s'\n", when, opts.pipeName.c_str());
    writeStderr(line.c_str());
    conn.reset(new UnixIo(opts.pipeName.c_str()));
    if (opts.launcherPid > 0) checkListener(opts, static_cast<UnixIo*>(conn.get())->getFd());
    if (opts.expectedHash.length() > 0) {
      unsigned char secret[32];
      conn->getInStream()->readBytes(secret, sizeof secret);
      unsigned char proof[LaunchPipeProofSize];
      try {
        // The hash is checked before the proof is computed, so a peer that sent a wrong secret
        // gets no proof.
        checkHash(opts, secret);
        // Tells the launcher that this is the helper it started.
        launchPipeProof(secret, proof);
      } catch (...) {
        plat::secureZero(secret, sizeof secret);
        throw;
      }
      plat::secureZero(secret, sizeof secret);
      conn->getOutStream()->writeBytes(proof, sizeof proof);
      plat::secureZero(proof, sizeof proof);
      // Without the flush the proof could stay in the buffer while the launcher waits for it.
      conn->getOutStream()->flush();
    }
  } catch (plat::Exception& e) {
    char buf[320];
    plat::DString line;
    line.format("%s\n", plat::formatException(buf, e));
    writeStderr(line.c_str());
    if (origStderr >= 0) (void)writeAllNoThrow(origStderr, line.c_str(), line.length());
    conn.reset();
    throw;
  }
  return conn;
}

} // namespace os
