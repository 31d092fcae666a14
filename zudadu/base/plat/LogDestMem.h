#pragma once
// The start-up store: an unnamed destination that keeps the lines no
// destination took (mainly those written before the routing is known) and
// replays them later. At most MaxLines lines are kept; the next one is
// replaced by a marker line and later ones are lost.

#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/String.h"

#include <vector>

namespace plat {

class LogDestMem : public LogDest {
public:
  enum { MaxLines = 500 };

  // The process-wide store, created on first use and never destroyed (lines
  // may be logged while static objects are being destroyed).
  static LogDestMem& instance();

  // Stores the line unless a replay is running.
  void write(int level, const char* srcName, const char* text) override;
  // Writes every stored line whose level is at most level into dest (under
  // the registry's lock and this store's, which come before dest's own),
  // framed by "Start replaying stored messages" and "Finished replaying
  // stored messages" (at the given level, source "LogDestMem"); nothing
  // when no line qualifies.
  void replay(LogDest* dest, int level);
  // Removes every stored line whose level is at most level.
  void discardUpTo(int level);
  void clear();
  int size();

private:
  LogDestMem();
  ~LogDestMem() override;

  struct Line {
    int level;
    String src;
    String text;
  };
  Mutex mutex_;
  std::vector<Line> lines_;
  bool replaying_;
};

} // namespace plat
