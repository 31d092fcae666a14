/*
 * Routes Xlib's protocol errors to the innermost of a chain of catchers. Errors arrive some time
 * after the request that caused them, so the constructor, check and, unless told otherwise, the
 * destructor sync while requests are unanswered; this ties an error to the catcher that was
 * current when its request was made. The handler only records and logs, and the throwing is left
 * to check, outside Xlib's callback.
 */
#include "zudadu/uilibs/tx/ErrorCatcher.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/uilibs/tx/Display.h"

#include <cstdio>
#include <cstring>

namespace tx {

namespace {

plat::LogSrc vlog("ErrorCatcher");

ErrorCatcher* current = nullptr;

// Whether the server has requests of ours it has not answered yet.
bool outstanding(Display* dpy) { return NextRequest(dpy) - 1 != LastKnownRequestProcessed(dpy); }

} // namespace

XErrorException::XErrorException(uint32_t code_, const char* prefix) : code(code_) {
  setTypeName("XError");
  size_t len = 0;
  message[0] = 0;
  if (prefix && *prefix) {
    snprintf(message, sizeof message, "%s: ", prefix);
    len = strlen(message);
  }
  // The text goes behind the prefix and the code behind both, as far as room remains: code 3 with
  // prefix "select" gives "select: BadWindow (invalid Window parameter) (3)".
  if (len < sizeof message - 1 && display())
    XGetErrorText(display(), (int)code, message + len, (int)(sizeof message - len));
  len = strlen(message);
  if (len < sizeof message - 1) snprintf(message + len, sizeof message - len, " (%d)", (int)code);
}

XErrorException::~XErrorException() = default;

ErrorCatcher::ErrorCatcher(uint32_t logLevel)
    : previous_(current), previousHandler_(nullptr), errorCode_(0), logLevel_(logLevel),
      syncOnExit_(true) {
  Display* dpy = display();
  if (dpy && outstanding(dpy)) XSync(dpy, False);
  current = this;
  previousHandler_ = XSetErrorHandler(handler);
}

ErrorCatcher::~ErrorCatcher() {
  bool isCurrent = current == this;
  PLAT_ASSERT_TEXT(isCurrent, "curr == this");
  Display* dpy = display();
  if (syncOnExit_ && dpy && outstanding(dpy)) XSync(dpy, False);
  current = previous_;
  XSetErrorHandler(previousHandler_);
}

void ErrorCatcher::check(const char* prefix, bool syncOnExit) {
  Display* dpy = display();
  if (dpy && outstanding(dpy)) XSync(dpy, False);
  syncOnExit_ = syncOnExit;
  // The code is not cleared, so a later check on the same catcher throws again.
  if (errorCode_) throw XErrorException(errorCode_, prefix);
}

int ErrorCatcher::handler(Display*, XErrorEvent* ev) {
  if (!current) return 0;
  current->errorCode_ = ev->error_code;
  XErrorException e(ev->error_code, "X Error");
  vlog.log((int)current->logLevel_, "%s", e.message);
  return 0;
}

} // namespace tx
