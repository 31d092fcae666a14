/*
 * Turns error codes into exceptions that carry the code, a tag and a readable message. The
 * constructors write the context text first and then call setErrorCode, which appends the system's
 * part, so that order fixes how the message reads. checkSysCall does the same for calls that
 * signal failure by a negative result and errno.
 */
#include "zudadu/base/plat/SystemException.h"

#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {
// strerror_r comes in two flavours; both are handled without caring which
// one the C library gives us.
[[maybe_unused]] const char* strerrorResult(int rc, char* buf) { return rc == 0 ? buf : nullptr; }
// Overload resolution on the return type of strerror_r picks the helper: the POSIX flavour returns
// an int status, the GNU one a pointer that need not be buf.
[[maybe_unused]] const char* strerrorResult(const char* p, char*) { return p; }
} // namespace

bool strError(int code, char* buf, size_t len) {
  if (!buf || len == 0) return false;
  buf[0] = 0;
  const char* text = strerrorResult(strerror_r(code, buf, len), buf);
  if (!text || !*text) {
    buf[0] = 0;
    return false;
  }
  if (text != buf) strCopyBounded(buf, text, len);
  buf[len - 1] = 0;
  // glibc answers unknown codes with "Unknown error N"; treat that as text
  // like any other.
  return true;
}

SystemException::SystemException(const char* msg, int code) {
  if (msg) strCatBounded(message, sizeof(message), msg);
  setErrorCode(code);
}

void SystemException::setErrorCode(int code) {
  errorCode = code;
  typeName[0] = 0;
  strCatPrintf(typeName, sizeof(typeName), "System-%d", code);
  // This appends to the existing message, so a second call adds another error text behind the
  // first.
  if (message[0]) strCatBounded(message, sizeof(message), ": ");
  if (code == 0) {
    strCatBounded(message, sizeof(message), "Success");
  } else {
    char text[sizeof(message)];
    if (strError(code, text, sizeof(text)))
      strCatBounded(message, sizeof(message), text);
    else
      strCatBounded(message, sizeof(message), "Unknown error");
  }
  strCatPrintf(message, sizeof(message), " (%d)", code);
}

SystemExceptionFmt::SystemExceptionFmt(const char* fmt, int code, ...) {
  va_list ap;
  va_start(ap, code);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  setErrorCode(code);
}

StdlibException::StdlibException(const char* fmt, ...) {
  // errno is saved before formatting, which may itself change it.
  int code = errno;
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  setErrorCode(code);
}

TimedOut::TimedOut(const char* text) : Exception(text) { setTypeName("TimedOut"); }

void checkSysCall(long long result, const char* fmt, ...) {
  if (result >= 0) return;
  // Taken first for the same reason: the formatting below may overwrite errno.
  int code = errno;
  char text[Exception::MessageSize] = "";
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  throw SystemException(text, code);
}

} // namespace plat
