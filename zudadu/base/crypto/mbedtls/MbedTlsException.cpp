/*
 * Builds the text of a failed mbedTLS call in the message buffer of the base class, putting the
 * caller's words first and the library's description into whatever space remains.
 */
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"

#include "zudadu/base/plat/strUtil.h"

#include <mbedtls/error.h>

#include <cstring>

namespace crypto {

MbedTlsException::MbedTlsException(const char* what, int c) : code(c) {
  if (what) plat::strCatBounded(message, sizeof(message), what);
  setTypeName("MbedTls");
  if (code == 0) return;
  if (message[0]) plat::strCatBounded(message, sizeof(message), ": ");
  // The description starts on the current terminator; it is left out unless at least one character
  // and a new terminator fit.
  size_t used = strlen(message);
  // mbedTLS writes its description into the rest of the buffer (ASCII,
  // always terminated).
  if (used + 1 < sizeof(message)) mbedtls_strerror(code, message + used, sizeof(message) - used);
}

MbedTlsException::MbedTlsException(int, const char* fmt, ...) : code(0) {
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  setTypeName("MbedTls");
}

MbedTlsException::~MbedTlsException() = default;

} // namespace crypto
