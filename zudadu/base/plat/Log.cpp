#include "zudadu/base/plat/Log.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/LogDestMem.h"
#include "zudadu/base/plat/LogRouting.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <strings.h>
#include <vector>

namespace plat {

namespace logDetail {
std::atomic<bool> startupDone{false};

// The logging registry's lock: the lists of sources and destinations, each
// source's attachments, the routing override and the start-up store's
// replay. The log's locks are taken in one order:
//   LogDestFile.cpp's setupMutex
//   -> this lock
//   -> the start-up store's lock (LogDestMem)
//   -> a destination's own lock
//   -> LogDestFile.cpp's settingsMutex.
// No lock is held while a log line is written, a thread is started or
// another thread is awaited: each of these takes this lock, or waits for
// a thread that may be waiting for it. Under this lock a destination is
// only asked isReady() (which takes no lock) and getLevel(), and only the
// replay writes into one; lines reach the destinations after it is let go.
Mutex& registryMutex() {
  // Never destroyed: sources and destinations may be used and destroyed
  // while other static objects are torn down.
  static Mutex* m = new Mutex();
  return *m;
}

LogSrc* sourceHead = nullptr;
LogDest* destHead = nullptr;
} // namespace logDetail

using logDetail::registryMutex;

namespace {

// The routing override of setLogRouting (null: use the "Log" parameter).
String* routingOverride = nullptr;

bool needsEscape(const char* text) {
  for (const unsigned char* p = (const unsigned char*)text; *p; p++)
    if (*p < 0x20 || *p > 0x7D) return true;
  return false;
}

} // namespace

namespace logDetail {

bool matchPattern(const char* pattern, const char* name) {
  return globMatch(pattern, name, false);
}

} // namespace logDetail

// ---------------------------------------------------------------- LogSrc

LogSrc::LogSrc(const char* name)
  : name_(name ? name : ""), level_(LogLevelAll), next_(nullptr), constructed_(true) {
  Lock lock(registryMutex());
  next_ = logDetail::sourceHead;
  logDetail::sourceHead = this;
}

LogSrc::~LogSrc() {
  Lock lock(registryMutex());
  for (LogSrc** pp = &logDetail::sourceHead; *pp; pp = &(*pp)->next_) {
    if (*pp == this) {
      *pp = next_;
      break;
    }
  }
  constructed_ = false;
  destroyed_ = true;
  level_.store(-1, std::memory_order_relaxed);
}

#define PLAT_LOG_FRONT_END(levelValue)        \
  if (!wants(levelValue)) return;             \
  va_list ap;                                 \
  va_start(ap, fmt);                          \
  vwrite(levelValue, fmt, ap);                \
  va_end(ap)

#if !defined(__GNUC__) || defined(__clang__)
void LogSrc::error(const char* fmt, ...) { PLAT_LOG_FRONT_END(LogLevelError); }
void LogSrc::info(const char* fmt, ...) { PLAT_LOG_FRONT_END(LogLevelInfo); }
void LogSrc::debug(const char* fmt, ...) { PLAT_LOG_FRONT_END(LogLevelDebug); }
void LogSrc::trace(const char* fmt, ...) { PLAT_LOG_FRONT_END(LogLevelTrace); }
void LogSrc::log(int level, const char* fmt, ...) { PLAT_LOG_FRONT_END(level); }
#endif

// The level test is repeated: it is two relaxed loads, and a caller that
// skipped it still gets the front ends' behaviour.
void LogSrc::logFormatted(int level, const char* fmt, ...) { PLAT_LOG_FRONT_END(level); }

#undef PLAT_LOG_FRONT_END

void LogSrc::vwrite(int level, const char* fmt, va_list ap) {
  char buf[4096];
  buf[0] = 0;
  if (fmt) strCatVPrintf(buf, sizeof(buf), fmt, ap);
  write(level, buf);
}

void LogSrc::writeMultiline(int level, const char* text) {
  if (!wants(level) || !text) return;
  const char* p = text;
  while (*p) {
    const char* nl = strchr(p, '\n');
    int len = nl ? (int)(nl - p) : (int)strlen(p);
    if (len > 0) {
      String piece(p, len);
      write(level, piece.c_str());
    }
    if (!nl) break;
    p = nl + 1;
  }
}

namespace logDetail {

// The destinations one line goes to, each counted as in use until the line
// is handed over (even when a destination throws).
class LineTargets {
public:
  LineTargets() = default;
  LineTargets(const LineTargets&) = delete;
  LineTargets& operator=(const LineTargets&) = delete;
  ~LineTargets() {
    for (int i = 0; i < n_; i++) at(i)->writers_.fetch_sub(1, std::memory_order_release);
  }
  // Under the registry's lock.
  void add(LogDest* d) {
    d->writers_.fetch_add(1, std::memory_order_relaxed);
    if (n_ < kInline)
      inline_[n_] = d;
    else
      more_.push_back(d);
    n_++;
  }
  int size() const { return n_; }
  LogDest* at(int i) const { return i < kInline ? inline_[i] : more_[(size_t)(i - kInline)]; }

private:
  static constexpr int kInline = 8;
  LogDest* inline_[kInline];
  std::vector<LogDest*> more_;
  int n_ = 0;
};

} // namespace logDetail

void LogSrc::write(int level, const char* text) {
  if (destroyed_) return;
  PLAT_ASSERT_TEXT(constructed_, "constructed");
  if (!text) text = "";
  String escaped;
  auto escape = [&] {
    if (needsEscape(text)) {
      escaped = escapeControlChars(text, '~');
      text = escaped.c_str();
    }
  };
  logDetail::LineTargets targets;
  {
    Lock lock(registryMutex());
    if (attachments_.empty() && logDetail::startupDone.load()) return;
    for (const auto& [dest, routeLevel] : attachments_)
      if (routeLevel >= level && dest->isReady()) targets.add(dest);
    if (targets.size() == 0) {
      // The start-up store keeps its order with the replay, which runs
      // under the registry's lock.
      escape();
      LogDestMem::instance().write(level, name_, text);
      return;
    }
  }
  // Each destination guards itself: the registry is not held while the
  // line is written out.
  escape();
  for (int i = 0; i < targets.size(); i++) targets.at(i)->write(level, name_, text);
}

void LogSrc::recalcLevel() {
  Lock lock(registryMutex());
  int level = -1;
  for (const auto& [dest, routeLevel] : attachments_) {
    int l = routeLevel < dest->getLevel() ? routeLevel : dest->getLevel();
    if (l > level) level = l;
  }
  setLevel(level);
}

void LogSrc::clearAttachments() {
  Lock lock(registryMutex());
  attachments_.clear();
}

void LogSrc::attach(LogDest* dest, int level) {
  Lock lock(registryMutex());
  attachments_[dest] = level;
}

void LogSrc::detach(LogDest* dest) {
  Lock lock(registryMutex());
  attachments_.erase(dest);
}

std::map<LogDest*, int> LogSrc::getAttachments() const {
  Lock lock(registryMutex());
  return attachments_;
}

LogSrc* LogSrc::first() {
  Lock lock(registryMutex());
  return logDetail::sourceHead;
}

// ---------------------------------------------------------------- LogDest

LogDest::LogDest(const char* name) : name_(name), next_(nullptr), level_(LogLevelAll) {
  if (!name) return;
  Lock lock(registryMutex());
  next_ = logDetail::destHead;
  logDetail::destHead = this;
}

LogDest::~LogDest() { retire(); }

void LogDest::retire() {
  {
    Lock lock(registryMutex());
    if (retired_) return;
    retired_ = true;
    if (name_) {
      for (LogDest** pp = &logDetail::destHead; *pp; pp = &(*pp)->next_) {
        if (*pp == this) {
          *pp = next_;
          break;
        }
      }
    }
    for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext()) {
      s->detach(this);
      s->recalcLevel();
    }
  }
  // No source reaches it any more; lines already on their way finish.
  while (writers_.load(std::memory_order_acquire) > 0) sched_yield();
}

LogDest* LogDest::find(const char* name) {
  if (!name) return nullptr;
  Lock lock(registryMutex());
  for (LogDest* d = logDetail::destHead; d; d = d->next_)
    if (strcasecmp(d->name_, name) == 0) return d;
  return nullptr;
}

LogDest* LogDest::first() {
  Lock lock(registryMutex());
  return logDetail::destHead;
}

// ---------------------------------------------------------------- routing

namespace {

struct Element {
  String pattern;
  LogDest* dest = nullptr;
  int level = -1;
};

// Parses one routing element; reports a bad one on stderr. Returns false
// when the element is to be skipped.
bool parseElement(const char* elem, Element& out) {
  const char* c1 = strchr(elem, ':');
  const char* c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
  bool levelOk = false;
  long long level = 0;
  if (c2 && c2[1]) {
    levelOk = true;
    for (const char* p = c2 + 1; *p; p++) {
      if (*p < '0' || *p > '9') {
        levelOk = false;
        break;
      }
      level = level * 10 + (*p - '0');
      if (level > INT_MAX) {
        levelOk = false;
        break;
      }
    }
  }
  if (!levelOk) {
    fprintf(stderr, "Failed to parse log param element: '%s'\n", elem);
    fflush(stderr);
    return false;
  }
  String target(c1 + 1, (int)(c2 - c1 - 1));
  if (!target.c_str()[0]) return false;
  LogDest* dest = LogDest::find(target.c_str());
  if (!dest) {
    fprintf(stderr, "No LogDest found: '%s'\n", target.c_str());
    fflush(stderr);
    return false;
  }
  out.pattern.assign(elem, (int)(c1 - elem));
  out.dest = dest;
  out.level = (int)level;
  return true;
}

// Calls fn for every non-empty comma-separated piece of text.
template <typename Fn>
void forEachElement(const char* text, Fn fn) {
  if (!text) return;
  const char* p = text;
  while (true) {
    const char* comma = strchr(p, ',');
    int len = comma ? (int)(comma - p) : (int)strlen(p);
    if (len > 0) {
      String piece(p, len);
      fn(piece.c_str());
    }
    if (!comma) break;
    p = comma + 1;
  }
}

void replayPass(const char* text) {
  int maxLevel = -1;
  forEachElement(text, [&](const char* elem) {
    Element e;
    if (!parseElement(elem, e)) return;
    if (strcmp(e.pattern.c_str(), "*") != 0 || !e.dest->isReady()) return;
    LogDestMem::instance().replay(e.dest, e.level);
    if (e.level > maxLevel) maxLevel = e.level;
  });
  LogDestMem::instance().discardUpTo(maxLevel);
}

String currentRoutingText() {
  if (routingOverride) return *routingOverride;
  return logDetail::routingParamValue();
}

} // namespace

void applyLogRouting() {
  Lock lock(registryMutex());
  for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext()) {
    s->clearAttachments();
    s->recalcLevel();  // no attachments: -1
  }
  String text = currentRoutingText();
  forEachElement(text.get(), [](const char* elem) {
    Element e;
    if (!parseElement(elem, e)) return;
    for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext())
      if (logDetail::matchPattern(e.pattern.c_str(), s->getName())) s->attach(e.dest, e.level);
  });
  replayPass(text.get());
  recalcAllLogLevels();
}

void setLogRouting(const char* text) {
  {
    Lock lock(registryMutex());
    delete routingOverride;
    routingOverride = text ? new String(text) : nullptr;
  }
  applyLogRouting();
}

void logStartupDone() {
  Lock lock(registryMutex());
  if (logDetail::startupDone.load()) return;
  logDetail::startupDone.store(true);
  String text = currentRoutingText();
  replayPass(text.get());
  LogDestMem::instance().clear();
}

bool isLogStartupDone() { return logDetail::startupDone.load(); }

void recalcAllLogLevels() {
  Lock lock(registryMutex());
  for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext()) s->recalcLevel();
}

void listLogSources(int width, FILE* stream) {
  std::vector<char> out;
  auto add = [&](const char* s) { out.insert(out.end(), s, s + strlen(s)); };
  Lock lock(registryMutex());
  add("  ");
  int room = width - 2;
  bool firstName = true;
  for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext()) {
    int len = (int)strlen(s->getName());
    if (!firstName) {
      if (len >= room) {
        add(",\n  ");
        room = width - 2;
      } else {
        add(", ");
      }
    }
    add(s->getName());
    room -= len + 2;
    firstName = false;
  }
  add("\n");
  out.push_back(0);
  fputs(out.data(), stream);
}

void listLogDests(FILE* stream) {
  Lock lock(registryMutex());
  for (LogDest* d = logDetail::destHead; d; d = d->getNext()) fprintf(stream, "  %s\n", d->getName());
}

void resetLoggingForTest() {
  Lock lock(registryMutex());
  delete routingOverride;
  routingOverride = nullptr;
  logDetail::startupDone.store(false);
  LogDestMem::instance().clear();
  for (LogSrc* s = logDetail::sourceHead; s; s = s->getNext()) {
    s->clearAttachments();
    s->setLevel(LogLevelAll);
  }
}

// ---------------------------------------------------------------- assertions

namespace {
LogSrc& assertionLog() {
  static LogSrc* src = new LogSrc("Assertion");
  return *src;
}

void logAssertionLine(int level, const char* text) { assertionLog().write(level, text); }

[[maybe_unused]] const bool assertionLoggerInstalled = [] {
  assertionLog();
  setAssertionLogger(logAssertionLine);
  return true;
}();
} // namespace

} // namespace plat
