#include "zudadu/base/os/SignalHandler.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/InStream.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>

namespace os {

namespace {

const char* const sigNames[32] = {
  nullptr,   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",    "SIGTRAP", "SIGABRT",
  "SIGBUS",  "SIGFPE",  "SIGKILL",   "SIGUSR1", "SIGSEGV",   "SIGUSR2", "SIGPIPE",
  "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",
  "SIGTTIN", "SIGTTOU", "SIGURG",    "SIGXCPU", "SIGXFSZ",   "SIGVTALRM", "SIGPROF",
  "SIGWINCH", "SIGIO",  "SIGPWR",    "SIGSYS",
};

SignalHandler* inst = nullptr;

plat::LogSrc sigLog("SignalHandler");
// The kicker the asynchronous handler writes to.
std::atomic<io::FdKicker*> activeKicker{nullptr};

extern "C" void onSignal(int sig) {
  int saved = errno;
  io::FdKicker* k = activeKicker.load(std::memory_order_acquire);
  if (k) k->kick((unsigned char)sig);
  errno = saved;
}

void setDefaultAction(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

} // namespace

const char* signalName(int sig) {
  if (sig < 1 || sig > 31) return nullptr;
  return sigNames[sig];
}

SignalHandler* SignalHandler::getInstance() {
  static SignalHandler handler;
  return &handler;
}

SignalHandler::SignalHandler() {
  PLAT_ASSERT(!inst);
  inst = this;
}

SignalHandler::~SignalHandler() {
  disabled = true;
  for (const Reg& r : regs) setDefaultAction(r.sig);
  regs.clear();
  activeKicker.store(nullptr, std::memory_order_release);
  delete kicker;
  inst = nullptr;
}

void SignalHandler::ensureKicker() {
  if (!kicker) {
    // One self-pipe for the life of the process, served by the thread's
    // current loop: a modal loop serves it while it runs, and when it ends
    // the loop outside it takes over again (a monitor or handler made in a
    // modal loop still hears its signals afterwards).
    kicker = new io::FdKicker(this);
    kicker->setFollowCurrentLoop(true);
    activeKicker.store(kicker, std::memory_order_release);
    return;
  }
  if (kicker->getManager()) return;
  // No loop outside the one that ended: the calling thread's current loop
  // serves it (signals that came meanwhile wait in the pipe).
  io::FdManager* m = io::FdManager::current();
  PLAT_ASSERT(m);
  kicker->serveOn(m);
}

void SignalHandler::serveOnCurrentLoop() {
  if (!disabled && !regs.empty()) ensureKicker();
}

void SignalHandler::setHandler(int sig, Callback* cb, bool enable) {
  if (enable) {
    PLAT_ASSERT(!disabled);
    ensureKicker();
    regs.push_back({sig, cb});
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
    return;
  }
  auto drop = [&](std::vector<Reg>& list) {
    for (size_t i = 0; i < list.size();) {
      if (list[i].sig == sig && list[i].cb == cb)
        list.erase(list.begin() + (long)i);
      else
        i++;
    }
  };
  drop(regs);
  for (std::vector<Reg>* pass : passes) drop(*pass);
  if (!isHandled(sig) && !disabled) setDefaultAction(sig);
}

bool SignalHandler::isHandled(int sig) const {
  for (const Reg& r : regs)
    if (r.sig == sig) return true;
  return false;
}

void SignalHandler::kicked(io::FdKicker*, rdr::InStream* in) {
  while (in->check(1, false)) {
    int sig = in->readU8();
    in->checkpoint();
    std::vector<Reg> copy = regs;
    passes.push_back(&copy);
    struct PassGuard {
      std::vector<std::vector<Reg>*>& passes;
      std::vector<Reg>* mine;
      ~PassGuard() {
        for (size_t i = passes.size(); i-- > 0;)
          if (passes[i] == mine) {
            passes.erase(passes.begin() + (long)i);
            break;
          }
      }
    } guard{passes, &copy};
    while (!copy.empty()) {
      Reg r = copy.back();
      copy.pop_back();
      if (r.sig != sig) continue;
      // One failing callback neither stops the others nor the pipe.
      try {
        r.cb->handleSignal(sig);
      } catch (const std::exception&) {
        char buf[256];
        sigLog.error("%s handler: %s", signalName(sig) ? signalName(sig) : "signal",
                     plat::formatCurrentException(buf));
      }
    }
  }
}

void SignalHandler::blockSignals(MaskState& state) {
  for (const Reg& r : regs) {
    sigaddset(&state.blocked, r.sig);
    if (r.sig > state.maxSig) state.maxSig = r.sig;
  }
  pthread_sigmask(SIG_BLOCK, &state.blocked, &state.previous);
  state.active = true;
}

void SignalHandler::restoreSignals(MaskState& state) {
  if (!state.active) return;
  pthread_sigmask(SIG_SETMASK, &state.previous, nullptr);
  state.active = false;
}

void SignalHandler::resetToDefault(const MaskState& state) {
  for (int sig = 1; sig <= state.maxSig; sig++)
    if (sigismember(&state.blocked, sig) == 1) setDefaultAction(sig);
}

} // namespace os
