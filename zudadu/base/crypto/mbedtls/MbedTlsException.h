#pragma once
// crypto::MbedTlsException: a failed mbedTLS call. The message is the
// caller's text ("what", usually the function name), then ": " and
// mbedTLS's own description of the error code; the type tag is "MbedTls".

#include "zudadu/base/plat/Exception.h"

namespace crypto {

class MbedTlsException : public plat::Exception {
public:
  // what may be null. With code 0 the message is what alone; otherwise
  // mbedTLS's text for the code follows (after ": " when what is not empty),
  // cut to the message buffer.
  explicit MbedTlsException(const char* what, int code = 0);
  // printf-style message, code 0; the int selects this form (pass 1).
  MbedTlsException(int fmtTag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  ~MbedTlsException() override;

  int getCode() const { return code; }

  int code;
};

} // namespace crypto
