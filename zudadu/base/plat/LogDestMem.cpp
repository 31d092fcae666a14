/*
 * Lines arrive through write() and wait in lines_ until replay() writes them to another
 * destination or discardUpTo() or clear() drops them. Replaying removes nothing, so a second
 * replay repeats the lines still held. Each of these methods holds mutex_ from start to end.
 */
#include "zudadu/base/plat/LogDestMem.h"

namespace plat {

LogDestMem& LogDestMem::instance() {
  static LogDestMem* mem = new LogDestMem();
  return *mem;
}

LogDestMem::LogDestMem() : LogDest(nullptr), replaying_(false) {}

LogDestMem::~LogDestMem() { retire(); }

void LogDestMem::write(int level, const char* srcName, const char* text) {
  Lock lock(mutex_);
  if (replaying_) return;
  size_t n = lines_.size();
  // The 501st line is stored as the marker, which brings the size to 501, so neither branch takes
  // further lines until a removal makes room.
  if (n < MaxLines)
    lines_.push_back(Line{level, String(srcName), String(text)});
  else if (n == MaxLines)
    lines_.push_back(Line{0, String("LogDestMem"),
                          String("Too many messages, discarding further ones")});
}

void LogDestMem::replay(LogDest* dest, int level) {
  if (!dest) return;
  Lock lock(mutex_);
  replaying_ = true;
  bool started = false;
  try {
    for (const Line& l : lines_) {
      if (l.level > level) continue;
      if (!started) {
        dest->write(level, "LogDestMem", "Start replaying stored messages");
        started = true;
      }
      dest->write(l.level, l.src.c_str(), l.text.c_str());
    }
    if (started) dest->write(level, "LogDestMem", "Finished replaying stored messages");
  } catch (...) {
    // Left set, the flag would make write() drop every later line.
    replaying_ = false;
    throw;
  }
  replaying_ = false;
}

void LogDestMem::discardUpTo(int level) {
  Lock lock(mutex_);
  std::vector<Line> keep;
  for (Line& l : lines_)
    if (l.level > level) keep.push_back(std::move(l));
  lines_.swap(keep);
}

void LogDestMem::clear() {
  Lock lock(mutex_);
  lines_.clear();
}

int LogDestMem::size() {
  Lock lock(mutex_);
  return (int)lines_.size();
}

} // namespace plat
