#pragma once
// Named log sources, the routing of sources to destinations and the
// start-up store.
//
// Every module owns one source:
//
//   static plat::LogSrc vlog("MyModule");
//   vlog.debug("opened %s", path);
//
// Levels are signed integers, smaller is more important: 0 error, 30 info,
// 100 debug, 110 trace. A source passes every line whose level is at most
// its own level. Until plat::logStartupDone has been called every line is
// formatted, and lines that no destination takes wait in a bounded memory
// store that is replayed into the destinations routed with "*".
//
// The routing is the text of the "Log" parameter (or the override of
// plat::setLogRouting): comma-separated elements "<log>:<target>:<level>",
// where <log> is a source name pattern ('*' matches any run of characters,
// case ignored) and <target> a destination name ("stderr", "file", "ipc").

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace plat {

class LogDest;

enum {
  LogLevelError = 0,
  LogLevelInfo = 30,
  LogLevelDebug = 100,
  LogLevelTrace = 110,
  LogLevelAll = INT_MAX,
};

namespace logDetail {
// Set once by logStartupDone; read without a lock on every log call.
extern std::atomic<bool> startupDone;
} // namespace logDetail

class LogSrc {
public:
  explicit LogSrc(const char* name);
  // Sources normally live until the process ends; one destroyed earlier
  // leaves the list of sources.
  virtual ~LogSrc();
  LogSrc(const LogSrc&) = delete;
  LogSrc& operator=(const LogSrc&) = delete;

  // printf-style front ends; a line whose level the source filters out
  // returns before any formatting. With GCC the level test is inlined at
  // the call site, so a filtered-out line costs no call and no saving of
  // the variadic registers; the arguments reach logFormatted untouched.
#if defined(__GNUC__) && !defined(__clang__)
#define PLAT_LOG_INLINE_FRONT_END(name, levelValue)                                      \
  __attribute__((always_inline, format(printf, 2, 3))) void name(const char* fmt, ...) { \
    if (wants(levelValue)) logFormatted(levelValue, fmt, __builtin_va_arg_pack());       \
  }
  PLAT_LOG_INLINE_FRONT_END(error, LogLevelError)
  PLAT_LOG_INLINE_FRONT_END(info, LogLevelInfo)
  PLAT_LOG_INLINE_FRONT_END(debug, LogLevelDebug)
  PLAT_LOG_INLINE_FRONT_END(trace, LogLevelTrace)
#undef PLAT_LOG_INLINE_FRONT_END
  __attribute__((always_inline, format(printf, 3, 4))) void log(int level, const char* fmt, ...) {
    if (wants(level)) logFormatted(level, fmt, __builtin_va_arg_pack());
  }
#else
  void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void debug(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
#endif
  // Formats and writes one line whose level the caller has already tested.
  void logFormatted(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // Formats into a 4096-byte buffer (longer output is cut on a character
  // boundary) and writes the line. No level test.
  void vwrite(int level, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
  // Writes each non-empty '\n'-separated piece of text as its own line
  // (with the front ends' level test).
  void writeMultiline(int level, const char* text);
  // Writes one line: escapes control characters, '~' and non-ASCII bytes
  // outside well-formed UTF-8 with '~', hands the line to every attached
  // destination whose route level admits it, else to the start-up store.
  void write(int level, const char* text);

  // True when a line at this level would be formatted and written.
  bool wants(int level) const {
    return level <= level_.load(std::memory_order_relaxed) ||
           !logDetail::startupDone.load(std::memory_order_relaxed);
  }

  const char* getName() const { return name_; }
  int getLevel() const { return level_.load(std::memory_order_relaxed); }

  // Recomputes the level from the attachments: the largest of
  // min(route level, destination level); -1 without attachments.
  virtual void recalcLevel();

  // Routing (main thread). attach replaces an earlier level for the same
  // destination.
  void clearAttachments();
  void attach(LogDest* dest, int level);
  void detach(LogDest* dest);
  std::map<LogDest*, int> getAttachments() const;

  // The list of sources, newest first.
  static LogSrc* first();
  LogSrc* getNext() const { return next_; }

protected:
  void setLevel(int level) { level_.store(level, std::memory_order_relaxed); }

private:
  friend void resetLoggingForTest();  // PlatTestSeam.h
  const char* name_;
  std::atomic<int> level_;
  std::map<LogDest*, int> attachments_;
  LogSrc* next_;
  bool constructed_;
  // Set by the destructor: a thread still running while static objects are
  // destroyed at exit may log through a source that is gone; such lines are
  // dropped rather than treated as use before construction.
  bool destroyed_ = false;
};

// Replaces the routing text of the "Log" parameter by an override (null
// clears it) and applies the routing.
void setLogRouting(const char* text);
// Applies the current routing text (override, else "Log").
void applyLogRouting();
// Called when the application loop starts: from then on sources filter by
// level and a line no destination takes is dropped. Replays the start-up
// store into the "*" routes, then empties it. Only the first call acts.
void logStartupDone();
bool isLogStartupDone();
// Calls recalcLevel on every source.
void recalcAllLogLevels();

// Lists for the usage text: source names wrapped at width (one fputs), and
// one destination name per line.
void listLogSources(int width, FILE* stream);
void listLogDests(FILE* stream);

} // namespace plat
