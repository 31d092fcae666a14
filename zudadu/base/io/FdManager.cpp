/*
 * Collects handlers that have work and calls them, one loop turn at a time. A subclass's wait,
 * markReadable() and markWritable() fill the ready lists; dispatch() runs due timers, then moves
 * each ready list into its in-dispatch list and empties that. Handlers may unregister or mark
 * themselves during their calls, so the dispatch loops re-read these shared lists and hold no
 * iterators. Managers form a per-thread stack through previous.
 */
#include "zudadu/base/io/FdManager.h"

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace io {

namespace {
thread_local FdManager* thrCurrent = nullptr;
enum { KindOther, KindRead, KindWrite };

plat::LogSrc loopLog("FdManager");

// The handler's class name, readable.
std::string typeName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : t.name();
  free(d);
  return name;
}
} // namespace

FdManager::FdManager(bool nested)
  : previous(thrCurrent), timers(nested), wakeTimer(this) {
  thrCurrent = this;
}

void FdManager::serveFirst() {
  serving = true;
  if (!previous) return;
  // Handlers that follow the current loop move in here (over a copy: they
  // leave the outer manager's set as they go).
  List outer = previous->handlers;
  // One handler's call may unregister or destroy another, so each pointer from the copy is looked
  // up in the live set before it is used.
  for (FdHandler* h : outer)
    if (previous->isRegistered(h)) h->nestedLoopStarted(this);
}

FdManager::~FdManager() {
  PLAT_ASSERT(thrCurrent == this);
  readyRead.clear();
  readyWrite.clear();
  readyOther.clear();
  inDispatchRead.clear();
  inDispatchWrite.clear();
  inDispatchOther.clear();
  // Each handler is removed before its call and the list is read afresh, so managerGone() may
  // unregister others. This manager is still the current one here, but updateInterest() already
  // resolves to the base version, as any subclass part is destroyed.
  while (!handlers.empty()) {
    FdHandler* h = handlers.back();
    handlers.pop_back();
    h->managerGone();
  }
  thrCurrent = previous;
  wakeTimer.cancel();
}

FdManager* FdManager::current() { return thrCurrent; }

bool FdManager::timerExpired(plat::Timer*) { return false; }

bool FdManager::updateInterest(FdHandler*, bool, bool, bool, bool, bool other) { return !other; }

// The lists are sorted by address, without duplicates. std::less orders unrelated pointers, which
// the built-in comparison does not guarantee.
bool FdManager::listHas(const List& l, FdHandler* h) {
  return std::binary_search(l.begin(), l.end(), h, std::less<FdHandler*>());
}

void FdManager::listInsert(List& l, FdHandler* h) {
  auto it = std::lower_bound(l.begin(), l.end(), h, std::less<FdHandler*>());
  if (it == l.end() || *it != h) l.insert(it, h);
}

void FdManager::listRemove(List& l, FdHandler* h) {
  auto it = std::lower_bound(l.begin(), l.end(), h, std::less<FdHandler*>());
  if (it != l.end() && *it == h) l.erase(it);
}

void FdManager::takeOver(List& ready, List& inDispatch) {
  if (inDispatch.empty()) {
    std::swap(ready, inDispatch);
    return;
  }
  // Merging {A, C} into {B} gives {A, B, C}; a handler in both lists stays once and so gets one
  // call.
  for (FdHandler* h : ready) listAdd(inDispatch, h);
  ready.clear();
}

bool FdManager::isRegistered(FdHandler* h) const { return listHas(handlers, h); }

FdManager* FdManager::getPrevious() const { return previous; }

void FdManager::registerHandler(FdHandler* h, bool add) {
  PLAT_ASSERT(h);
  if (add) {
    listAdd(handlers, h);
    return;
  }
  listRemove(handlers, h);
  // An unregistered handler may be destroyed at once: nothing may keep it.
  updateInterest(h, false, false, false, false, false);
  listRemove(readyRead, h);
  listRemove(readyWrite, h);
  listRemove(readyOther, h);
  listRemove(inDispatchRead, h);
  listRemove(inDispatchWrite, h);
  listRemove(inDispatchOther, h);
}

bool FdManager::setInterest(FdHandler* h, bool read, bool write, bool except, bool accept,
                            bool other) {
  if (!isRegistered(h)) {
    // Not (or no longer) in the loop: a dropped handler stays out.
    read = write = except = accept = false;
  }
  // Read, except and accept interest share the read lists, as all three end in readable(). A mark
  // made by markReadable() is lost if a later call here asks for none of them.
  if (!read && !except && !accept) {
    listRemove(readyRead, h);
    listRemove(inDispatchRead, h);
  }
  if (!write) {
    listRemove(readyWrite, h);
    listRemove(inDispatchWrite, h);
  }
  if (!other) {
    listRemove(readyOther, h);
    listRemove(inDispatchOther, h);
  }
  return updateInterest(h, read, write, except, accept, other);
}

void FdManager::wake() {
  wakeTimer.cancel();
  timers.add(&wakeTimer, 0);
}

void FdManager::markReadable(FdHandler* h) {
  if (!isRegistered(h)) return;
  listAdd(readyRead, h);
  wake();
}

void FdManager::markWritable(FdHandler* h) {
  if (!isRegistered(h)) return;
  listAdd(readyWrite, h);
  wake();
}

void FdManager::handlerFailed(FdHandler* h) {
  char text[256];
  // The handler must still exist after throwing: its class and descriptor are read here.
  loopLog.error("%s (fd %d) failed: %s; dropped from the loop", typeName(typeid(*h)).c_str(),
                h->getFd(), plat::formatCurrentException(text));
  registerHandler(h, false);
}

template <int Kind>
void FdManager::runList(List& ready, List& inDispatch) {
  if (inDispatch.empty())
    ready.swap(inDispatch);
  else
    takeOver(ready, inDispatch);
  while (!inDispatch.empty()) {
    FdHandler* h = inDispatch.back();
    // Popped before the call, so a handler may unregister and destroy itself inside it. One that
    // marks itself again lands in ready and waits for the next takeover.
    inDispatch.pop_back();
    try {
      if constexpr (Kind == KindOther)
        h->otherReady();
      else if constexpr (Kind == KindRead)
        h->readable();
      else
        h->writable();
    } catch (...) {
      handlerFailed(h);
    }
  }
}

void FdManager::dispatch() {
  // A timer whose callback throws is logged and stays disarmed; the other
  // due timers still run.
  while (!timers.empty()) {
    try {
      // Timers come first, so what they mark is served in the same turn: when a listener's pause
      // ends, timerExpired() marks it readable and the read list below calls it.
      timers.processTimers();
      break;
    } catch (...) {
      char text[256];
      loopLog.error("Timer callback failed: %s; timer dropped", plat::formatCurrentException(text));
    }
  }
  // Most turns have one list with work: the empty ones cost no call.
  if (!readyOther.empty() || !inDispatchOther.empty())
    runList<KindOther>(readyOther, inDispatchOther);
  if (!readyRead.empty() || !inDispatchRead.empty()) runList<KindRead>(readyRead, inDispatchRead);
  // Taken over after the readable handlers ran, so a handler they mark writable is called this
  // turn; the reverse waits for the next.
  if (!readyWrite.empty() || !inDispatchWrite.empty())
    runList<KindWrite>(readyWrite, inDispatchWrite);
}

void FdManager::closeAllExcept(int fd) {
  for (FdHandler* h : handlers) {
    int f = h->getFd();
    if (f >= 0 && f != fd) close(f);
  }
}

} // namespace io
