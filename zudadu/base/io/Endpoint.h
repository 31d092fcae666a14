#pragma once
// Endpoint names: "host", "host:N", "host::port", "[v6addr]::port".
//
// With a default port D and a short-port range R, ":N" means port D + N when
// 0 <= N < R (so with D 5900 and R 100, "host:1" is port 5901), and "::N"
// always means port N. defaultPort < 0 means "no default".

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

namespace io {

// An endpoint text that does not parse. Tag "EndpointInvalid"; the message
// is the translated text of the io catalogue key.
class EndpointInvalid : public plat::Exception {
public:
  explicit EndpointInvalid(const char* key);
};

// Throws a plain plat::Exception tagged "EndpointInvalid" with the
// translated text of key (the form used by the URI parser).
[[noreturn]] void throwEndpointInvalidPlain(const char* key);

// Parses text into host (cleared first; keeps enclosing brackets) and, when
// port is not null, the port (1..65535). Throws EndpointInvalid.
void parseEndpointName(const char* text, plat::String& host, int* port, int defaultPort,
                       int range);

// The endpoint text for host and port (see the file comment); a host with a
// ':' is bracketed unless it already starts with '['.
plat::String makeEndpointName(const char* host, int port, int defaultPort, int range);

// Parses with range 0, strips the brackets and rebuilds with range 0.
plat::String normaliseEndpointName(const char* text, int defaultPort);

// "[x]" becomes "x"; a text starting with '[' but not ending with ']'
// throws EndpointInvalid "io_error_endpoint_bracket"; anything else is
// returned unchanged.
plat::String stripBrackets(const char* text);

} // namespace io
