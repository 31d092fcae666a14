#pragma once
// Exceptions for failed system calls. The message is the caller's context
// text, ": ", the system's text for the error code and " (code)"; the tag is
// "System-<code>", and the code is plat::Exception's errorCode, which a copy
// made as a plain Exception keeps.

#include "zudadu/base/plat/Exception.h"

#include <cstddef>

namespace plat {

class SystemException : public Exception {
public:
  // message copied (bounded), then setErrorCode(code).
  SystemException(const char* message, int code);

  // Stores the code, sets the tag "System-%d" and appends ": ", the
  // system's error text and " (%d)" (no ": " when the message is empty).
  void setErrorCode(int code);

protected:
  SystemException() = default;
};

// printf-style context text, then as SystemException.
class SystemExceptionFmt : public SystemException {
public:
  SystemExceptionFmt(const char* fmt, int code, ...) __attribute__((format(printf, 2, 4)));
};

// printf-style context text; the code is the errno current at construction.
class StdlibException : public SystemException {
public:
  explicit StdlibException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// A wait that ran out of time. Tag "TimedOut".
class TimedOut : public Exception {
public:
  explicit TimedOut(const char* text = "Timed out");
};

// The system's text for an error code into buf (always NUL-terminated);
// false with buf emptied when there is none.
bool strError(int code, char* buf, size_t len);

// A negative result throws SystemException with the formatted text and the
// current errno; anything else returns.
void checkSysCall(long long result, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace plat
