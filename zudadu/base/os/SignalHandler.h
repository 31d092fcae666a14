#pragma once
// os::SignalHandler: POSIX signals turned into callbacks on the thread that
// runs the event loop. One asynchronous handler writes the signal number as
// one byte into a self-pipe (io::FdKicker); when the loop finds the pipe
// readable every callback registered for that signal is called, newest
// first. Nothing but that one write runs in signal context.

#include "zudadu/base/io/FdKicker.h"

#include <signal.h>
#include <vector>

namespace os {

// "SIGHUP" ... "SIGSYS" for the Linux signal numbers 1 to 31, null for any
// other number.
const char* signalName(int sig);

class SignalHandler : public io::FdKickerCallback {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    virtual void handleSignal(int sig) = 0;
  };

  // The signals blocked around a fork, owned by the caller.
  struct MaskState {
    bool active = false;
    int maxSig = 0;
    sigset_t blocked;
    sigset_t previous;
    MaskState() {
      sigemptyset(&blocked);
      sigemptyset(&previous);
    }
  };

  // The process-wide instance, made on first use and destroyed at exit.
  static SignalHandler* getInstance();

  // A second instance is a fatal assertion ("!inst").
  SignalHandler();
  // Gives every handled signal its default action back.
  ~SignalHandler() override;
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;

  // enable: appends (sig, cb) and installs the asynchronous handler for sig
  // (the kicker is made on the thread's current descriptor manager at the
  // first registration and then follows that thread's current loop: into a
  // nested loop while it runs, back out when it ends). !enable: removes
  // every (sig, cb) pair, also from a dispatch pass under way, and gives sig
  // its default action back when no registration for it remains.
  void setHandler(int sig, Callback* cb, bool enable);
  bool isHandled(int sig) const;
  // Makes sure the signals are served by a live loop: when the descriptor
  // manager that served them is gone with no loop outside it (a per-test
  // loop ended), the calling thread's current manager takes over. Needs a
  // current manager.
  void serveOnCurrentLoop();

  // Reads the signal bytes; for each one calls the callbacks registered for
  // it, newest first. A callback may add or remove registrations; one that
  // throws is logged and the others still run.
  void kicked(io::FdKicker* kicker, rdr::InStream* in) override;

  // Blocks every handled signal in the calling thread and keeps the old
  // mask in state.
  void blockSignals(MaskState& state);
  // Restores the mask kept by blockSignals (when active).
  void restoreSignals(MaskState& state);
  // In a forked child before exec: the default action for every signal in
  // state's set. Makes only system calls.
  static void resetToDefault(const MaskState& state);

private:
  struct Reg {
    int sig;
    Callback* cb;
  };
  void ensureKicker();

  std::vector<Reg> regs;
  // The working copies of the dispatch passes under way (nested loops may
  // run one pass inside another).
  std::vector<std::vector<Reg>*> passes;
  // The self-pipe, made at the first registration and kept until exit.
  io::FdKicker* kicker = nullptr;
  bool disabled = false;
};

} // namespace os
