#pragma once
// Log destinations: named process-wide objects that take formatted lines
// from the log sources (see Log.h). A destination built with a null name is
// not registered (the start-up store is one).
//
// Lines reach write() without the logging registry's lock held, so that
// one slow destination holds up nobody else; a destination is counted as in
// use while a line is handed to it, and retiring it waits for those lines.

#include <atomic>

namespace plat {

namespace logDetail {
class LineTargets;
}

class LogDest {
public:
  explicit LogDest(const char* name);
  // Destinations normally live until the process ends; one destroyed
  // earlier leaves the registry and every source's attachments (see
  // retire).
  virtual ~LogDest();
  LogDest(const LogDest&) = delete;
  LogDest& operator=(const LogDest&) = delete;

  // Called from any thread; the destination guards its own state. The
  // registry's lock is not held, except by the start-up store's replay
  // (Log.cpp gives the order of the log's locks): a destination takes only
  // its own lock here, and writes, starts or awaits nothing under it that
  // logs.
  virtual void write(int level, const char* srcName, const char* text) = 0;
  // Asked with the registry's lock held: takes no lock.
  virtual bool isReady() { return true; }

  const char* getName() const { return name_; }
  // The destination's own cap on the levels it wants (largest int unless
  // the destination changes it).
  int getLevel() const { return level_.load(std::memory_order_relaxed); }

  // First registered destination whose name equals name ignoring case.
  static LogDest* find(const char* name);
  // Registry, newest first.
  static LogDest* first();
  LogDest* getNext() const { return next_; }

protected:
  void setLevel(int level) { level_.store(level, std::memory_order_relaxed); }
  // Leaves the registry and every source's attachments, then waits until
  // no thread is writing a line into the destination. A destination whose
  // write() uses its own members calls this first in its destructor; later
  // calls do nothing.
  void retire();

private:
  friend class logDetail::LineTargets;
  const char* name_;
  LogDest* next_;
  std::atomic<int> level_;
  std::atomic<int> writers_{0};  // lines being handed over now
  bool retired_ = false;
};

} // namespace plat
