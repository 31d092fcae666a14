#pragma once
// The exception family of the platform core and the assertion machinery.
//
// plat::Exception carries a message (at most 255 bytes) and a type tag (at
// most 63 bytes) in fixed arrays, so building one allocates nothing, and the
// system's error code behind it, if any. It is a std::exception whose what()
// is the message, so that any handler of std::exception (a test framework's,
// say) shows the real cause.

#include <cstdarg>
#include <exception>

namespace plat {

class Exception : public std::exception {
public:
  enum { MessageSize = 256, TypeNameSize = 64 };

  Exception();
  // Plain construction from a fixed text (cut at 255 bytes on a character
  // boundary). A null text gives an empty message.
  explicit Exception(const char* text);
  // printf-style construction; the int selects this form and carries no
  // data (callers pass 1).
  Exception(int fmtTag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  ~Exception() override;

  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  // Copies the tag into typeName (bounded, cut on a character boundary).
  void setTypeName(const char* tag);
  // Appends ": " and printf-style text to the message, bounded.
  void appendMessage(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void vappendMessage(const char* fmt, va_list ap);

  bool hasTag(const char* tag) const;
  // The message.
  const char* what() const noexcept override { return message; }
  // The system's error code (an errno value) behind the failure, 0 for none.
  int getErrorCode() const { return errorCode; }

  char message[MessageSize];
  char typeName[TypeNameSize];
  // Set by SystemException (and io::ProxyError); a copy made as a plain
  // Exception (passed on by value, across threads) keeps it.
  int errorCode = 0;
};

// printf-formatted message, no tag.
class ExceptionFmt : public Exception {
public:
  explicit ExceptionFmt(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class AssertionFail : public Exception {
public:
  AssertionFail(const char* expr, const char* file, int line);

  const char* expr;
  const char* file;
  int line;
};

// The one-line text form: "[tag] message", or the message alone when the
// tag is empty. buf must hold 256 bytes; returns buf.
char* formatException(char buf[256], const Exception& e);
// From a catch block: the text of the exception being handled, as
// formatException for ours, what() for another std::exception, else
// "unknown exception". Returns buf.
char* formatCurrentException(char buf[256]);

// Prints, logs and aborts; never returns. A second failure while handling
// the first aborts at once.
[[noreturn]] void handleAssertionFail(const AssertionFail& a);

// Logs "Warning: %s" at the error level on the source "Assertion"; never
// throws.
void warnException(const Exception& e);

// Routing of the assertion handler's log lines. Until a logger is installed
// (by the logging module's static initialisation) lines go nowhere but the
// standard error text the handler always writes.
using AssertionLogFn = void (*)(int level, const char* text);
void setAssertionLogger(AssertionLogFn fn);

} // namespace plat

// Fatal assertion: the process ends when the expression is false.
#define PLAT_ASSERT(expr)                                                  \
  do {                                                                     \
    if (!(expr))                                                           \
      ::plat::handleAssertionFail(::plat::AssertionFail(#expr, __FILE__, __LINE__)); \
  } while (0)

// Fatal assertion with a chosen expression text.
#define PLAT_ASSERT_TEXT(expr, text)                                       \
  do {                                                                     \
    if (!(expr))                                                           \
      ::plat::handleAssertionFail(::plat::AssertionFail(text, __FILE__, __LINE__)); \
  } while (0)

// Thrown assertion: a caller may catch it as a plat::Exception.
#define PLAT_ASSERT_THROW(expr)                                            \
  do {                                                                     \
    if (!(expr))                                                           \
      throw ::plat::AssertionFail(#expr, __FILE__, __LINE__);              \
  } while (0)
