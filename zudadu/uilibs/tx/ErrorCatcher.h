#pragma once
// tx::ErrorCatcher: a scoped guard that turns Xlib's asynchronous protocol
// errors into something the code that made the request can test. While a
// catcher lives, X errors are recorded in it and logged on "ErrorCatcher"
// at the catcher's level instead of ending the process; check() turns a
// recorded error into a tx::XErrorException. Catchers nest strictly (a
// stack object, destroyed in reverse order of construction); destroying
// one that is not the innermost is the fatal assertion "curr == this".
//
// Main thread only.

#include "zudadu/base/plat/Exception.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace tx {

// An X protocol error: tag "XError", the message "<prefix>: <X text> (<code>)"
// (no ": " for an empty prefix).
class XErrorException : public plat::Exception {
public:
  XErrorException(uint32_t code, const char* prefix);
  ~XErrorException() override;

  uint32_t code;
};

class ErrorCatcher {
public:
  // Flushes the requests still outstanding first, so that their errors
  // reach the previous handler, then becomes the current catcher.
  explicit ErrorCatcher(uint32_t logLevel);
  // Syncs when sync on exit is set and requests are outstanding, then
  // restores the previous catcher and handler.
  ~ErrorCatcher();
  ErrorCatcher(const ErrorCatcher&) = delete;
  ErrorCatcher& operator=(const ErrorCatcher&) = delete;

  // Syncs when requests are outstanding; stores syncOnExit; throws
  // XErrorException(code, prefix) when an error was recorded.
  void check(const char* prefix, bool syncOnExit);

  // The code of the last error caught; 0 when none.
  uint32_t errorCode() const { return errorCode_; }

private:
  static int handler(Display* dpy, XErrorEvent* ev);

  ErrorCatcher* previous_;
  int (*previousHandler_)(Display*, XErrorEvent*);
  uint32_t errorCode_;
  uint32_t logLevel_;
  bool syncOnExit_;
};

} // namespace tx
