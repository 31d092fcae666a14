#pragma once
// io::FdManager: per thread (and nesting level) the registry of descriptors
// waiting for readiness, the owner of the thread's plat::TimerManager and
// the dispatcher that turns readiness into handler calls.
//
// A manager is the thread's current one from construction to destruction;
// managers nest and must be destroyed in reverse order. Nothing is locked:
// a manager and its handlers belong to one thread. The only cross-thread
// entry into a loop is io::FdKicker::kick.
//
// One misbehaving handler never ends the loop: an exception escaping a
// handler's call is logged (on "FdManager", with the handler's class and
// descriptor) and that handler is dropped from the loop (unregistered; its
// owner still owns and destroys it). A throwing timer callback is logged
// and its timer stays disarmed.

#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/plat/TimerManager.h"

#include <functional>
#include <vector>

namespace io {

class FdHandler;

class FdManager : public plat::Timer::Callback {
public:
  // nested false asserts that the thread has no timer queue yet.
  explicit FdManager(bool nested);
  // Drops every handler (highest identity first, calling managerGone),
  // makes the previous manager current again and destroys the timer queue.
  ~FdManager() override;
  FdManager(const FdManager&) = delete;
  FdManager& operator=(const FdManager&) = delete;

  // The wake timer's expiry: does nothing, not re-armed.
  bool timerExpired(plat::Timer* timer) override;
  // Records the interest; the base records nothing and refuses `other`.
  virtual bool updateInterest(FdHandler* h, bool read, bool write, bool except, bool accept,
                              bool other);
  virtual FdManager* getManager() { return this; }

  // The calling thread's current manager, or null.
  static FdManager* current();

  // The manager that was current when this one was made (null for the
  // thread's first).
  FdManager* getPrevious() const;
  // The first wait calls it: the handlers of the outer manager are told
  // that this nested one now runs (FdHandler::nestedLoopStarted).
  void startServing() {
    if (!serving) serveFirst();
  }

  // add: joins the handler set. !add: leaves it and every ready and
  // in-dispatch list, so a handler unregistered during a dispatch is not
  // called later in it.
  void registerHandler(FdHandler* h, bool add);
  // Withdraws pending readiness no longer wanted, then updateInterest.
  // accept counts as read interest; other is refused by select (false).
  // A handler that is not registered gets no interest.
  bool setInterest(FdHandler* h, bool read, bool write, bool except = false, bool accept = false,
                   bool other = false);

  // The handler gets readable()/writable() in the next dispatch without
  // waiting for its descriptor; the current wait returns at once. Nothing
  // happens for a handler that is not registered.
  void markReadable(FdHandler* h);
  void markWritable(FdHandler* h);
  // Makes the next (or current) wait return at once.
  void wake();

  // Runs the due timers, then the other, readable and writable ready lists,
  // each taken over whole before its handlers run (highest identity first).
  void dispatch();

  // Closes the descriptor of every registered handler except fd (the
  // handlers stay registered).
  void closeAllExcept(int fd);

  plat::TimerManager& getTimerManager() { return timers; }
  bool isRegistered(FdHandler* h) const;

protected:
  using List = std::vector<FdHandler*>;
  static bool listHas(const List& l, FdHandler* h);
  static void listAdd(List& l, FdHandler* h) {
    // Appending (the usual case: an empty list) needs no search.
    if (l.empty() || std::less<FdHandler*>()(l.back(), h))
      l.push_back(h);
    else
      listInsert(l, h);
  }
  // listAdd's sorted insertion (nothing when h is there already).
  static void listInsert(List& l, FdHandler* h);
  static void listRemove(List& l, FdHandler* h);
  // Moves ready into inDispatch (merging when a dispatch further out still
  // has handlers waiting there).
  static void takeOver(List& ready, List& inDispatch);

  List handlers;
  List readyRead, readyWrite, readyOther;
  List inDispatchRead, inDispatchWrite, inDispatchOther;

private:
  void serveFirst();
  // Kind: which of the handler's calls the list gets (fixed at compile
  // time, so that each list's loop calls its slot directly).
  template <int Kind>
  void runList(List& ready, List& inDispatch);
  // From a catch block: logs the exception and drops the handler.
  void handlerFailed(FdHandler* h);

  FdManager* previous;
  bool serving = false;
  plat::TimerManager timers;
  plat::Timer wakeTimer;  // after timers: destroyed (cancelled) first
};

} // namespace io
