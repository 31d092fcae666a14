/*
 * Records each line as level, source and text under a mutex, so that from() can be called while
 * other threads log; reading lines directly takes no lock and suits tests that log from one
 * thread.
 */
#pragma once
// Test helpers for the logging tests: a destination that records lines.

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"

#include <string>
#include <vector>

namespace plat {
namespace test {

struct CapturedLine {
  int level;
  std::string src;
  std::string text;
};

class CaptureDest : public LogDest {
public:
  explicit CaptureDest(const char* name) : LogDest(name) {}
  // Retires while lines and mutex_ still exist, because write() uses both.
  ~CaptureDest() override { retire(); }
  void write(int level, const char* src, const char* text) override {
    Lock l(mutex_);
    lines.push_back({level, src, text});
  }
  bool isReady() override { return ready; }
  std::vector<CapturedLine> from(const char* src) {
    Lock l(mutex_);
    std::vector<CapturedLine> out;
    for (auto& line : lines)
      if (line.src == src) out.push_back(line);
    return out;
  }
  std::vector<CapturedLine> lines;
  bool ready = true;

private:
  Mutex mutex_;
};

} // namespace test
} // namespace plat
