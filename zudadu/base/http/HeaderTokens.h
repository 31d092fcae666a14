#pragma once
// Comma-separated token lists of header values ("Connection: Keep-Alive,
// close"), read with the token and linear-white-space rules of HTTP/1.1:
//
//   token = 1*<any byte but the separators ()<>@,;:\"/[]?={} SP HT and the
//            controls 0x01-0x1F, 0x7F>
//   LWS   = [CR LF] 1*(SP | HT)
//
// Tokens are separated by commas and LWS. A token that ends in anything but
// SP, HT, ',' or a CR that starts LWS is refused (HttpParseException).

#include "zudadu/base/plat/String.h"

namespace http {

class HeaderTokens {
public:
  // Scans a copy of value (null reads as "").
  explicit HeaderTokens(const char* value);

  // The next token (NUL-terminated, inside the scanner's copy, valid while
  // the scanner lives), or null at the end. When the text ends in commas or
  // LWS after its last token, one empty token comes before the null.
  // Throws HttpParseException "parse error: SP|HT must follow CRLF in LWS",
  // "sep/CTRL in token" or "CR in field must introduce LWS".
  char* next();

private:
  plat::String copy_;
  char* cursor_;
  bool sawToken_ = false;
};

// True when a token of value equals "close" without regard to case (the
// "Connection" header); token errors are thrown as by HeaderTokens.
bool connectionHasClose(const char* value);

} // namespace http
