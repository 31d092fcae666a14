/*
 * Fills the exceptions' fixed message and tag arrays, turns exceptions into text, and ends the
 * process on a fatal assertion. The strCat helpers append within a bound, so each array must hold
 * a terminated string before they are used; the default constructor sees to that. The assertion
 * handler writes to standard error first and then logs through a replaceable function pointer.
 */
#include "zudadu/base/plat/Exception.h"

#include "zudadu/base/plat/strUtil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace plat {

namespace {
// Both atomics are constant-initialised, so a logger can be installed during another module's
// static initialisation.
std::atomic<AssertionLogFn> assertionLogger{nullptr};
std::atomic<bool> assertionInProgress{false};

void logAssertion(int level, const char* text) {
  // Loaded once, so a change by another thread cannot come between the test and the call.
  AssertionLogFn fn = assertionLogger.load();
  if (fn) fn(level, text);
}
} // namespace

void setAssertionLogger(AssertionLogFn fn) { assertionLogger.store(fn); }

Exception::Exception() {
  message[0] = 0;
  typeName[0] = 0;
}

Exception::Exception(const char* text) : Exception() {
  if (text) strCatBounded(message, sizeof(message), text);
}

Exception::Exception(int, const char* fmt, ...) : Exception() {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
}

Exception::~Exception() = default;

void Exception::setTypeName(const char* tag) {
  typeName[0] = 0;
  if (tag) strCatBounded(typeName, sizeof(typeName), tag);
}

void Exception::appendMessage(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vappendMessage(fmt, ap);
  va_end(ap);
}

void Exception::vappendMessage(const char* fmt, va_list ap) {
  // The separator is added even to an empty message.
  strCatBounded(message, sizeof(message), ": ");
  strCatVPrintf(message, sizeof(message), fmt, ap);
}

bool Exception::hasTag(const char* tag) const {
  // An empty tag matches an exception that has none.
  return tag && strcmp(typeName, tag) == 0;
}

ExceptionFmt::ExceptionFmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
}

// expr and file are kept as bare pointers and must outlive the exception, as the literals from the
// macros do; the message has its own copy.
AssertionFail::AssertionFail(const char* e, const char* f, int l)
  : expr(e), file(f), line(l) {
  strCatPrintf(message, sizeof(message), "Assertion '%s' failed at %s:%d",
               e ? e : "", f ? f : "", l);
  setTypeName("AssertionFail");
}

char* formatException(char buf[256], const Exception& e) {
  buf[0] = 0;
  if (e.typeName[0]) strCatPrintf(buf, 256, "[%s] ", e.typeName);
  // A full 63-byte tag takes 66 bytes with its brackets and space, leaving 189 for the message.
  strCatBounded(buf, 256, e.message);
  return buf;
}

char* formatCurrentException(char buf[256]) {
  buf[0] = 0;
  try {
    // Rethrows to learn the type, so an exception must be in flight or the process terminates. Our
    // own type is caught first, because it is also a std::exception and would lose its tag there.
    throw;
  } catch (const Exception& e) {
    formatException(buf, e);
  } catch (const std::exception& e) {
    snprintf(buf, 256, "%s", e.what());
  } catch (...) {
    snprintf(buf, 256, "unknown exception");
  }
  return buf;
}

void handleAssertionFail(const AssertionFail& a) {
  // The flag is never cleared: a failure inside the logger, or in a second thread, aborts here
  // instead of recursing.
  if (assertionInProgress.exchange(true)) abort();
  try {
    // Standard error first: it needs nothing else to work.
    char line[300];
    int n = snprintf(line, sizeof(line), "%s\n", a.message);
    if (n > 0) {
      // snprintf reports the untruncated length, so the count is capped at what the array holds.
      ssize_t w = write(2, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
      (void)w;
    }
    logAssertion(0, a.message);
    void* frames[64];
    int count = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, count);
    if (names) {
      char buf[256];
      for (int i = 0; i < count; i++) {
        buf[0] = 0;
        strCatPrintf(buf, sizeof(buf), "stacktrace: %s", names[i]);
        logAssertion(0, buf);
      }
      // The names share one allocation with the array, so a single free() releases them.
      free(names);
    }
  } catch (...) {
  }
  abort();
}

void warnException(const Exception& e) {
  try {
    char buf[300];
    snprintf(buf, sizeof(buf), "Warning: %s", e.message);
    // A logger that throws is silenced below, so this can be called from cleanup code.
    logAssertion(0, buf);
  } catch (...) {
  }
}

} // namespace plat
