#pragma once
// Log destinations: named process-wide objects that take formatted lines
// from the log sources (see Log.h). A destination built with a null name is
// not registered (the start-up store is one).

#include <atomic>

namespace plat {

class LogDest {
public:
  explicit LogDest(const char* name);
  // Destinations normally live until the process ends; one destroyed
  // earlier leaves the registry and every source's attachments.
  virtual ~LogDest();
  LogDest(const LogDest&) = delete;
  LogDest& operator=(const LogDest&) = delete;

  // Called from any thread; the destination guards its own state.
  virtual void write(int level, const char* srcName, const char* text) = 0;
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

private:
  const char* name_;
  LogDest* next_;
  std::atomic<int> level_;
};

} // namespace plat
