#pragma once
// io::ProxyError: a failure of a connection made through a proxy or a
// tunnel, and the user-facing text of such failures.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

namespace io {

class ProxyError : public plat::Exception {
public:
  // The kinds; the constants are the names themselves.
  static const char* const BadConnection;
  static const char* const ConnectionError;
  static const char* const BadProtocol;
  static const char* const AuthenticationUnsupported;
  static const char* const AuthenticationRequired;
  static const char* const AuthenticationFailed;
  static const char* const ConnectFailed;
  static const char* const ConnectDenied;

  // Message "Proxy error via %s: %s (%s)": via, the detail (or, without
  // one, the kind's name, "invalid" for an unknown kind) and the kind.
  // errorCode is the system error behind a failed connection (0: none),
  // kept as plat::Exception's errorCode.
  ProxyError(const char* kind, const char* via, const char* detail = nullptr,
             int errorCode = 0);
  // The same with the failure behind this one attached as its cause, whose
  // error code it takes.
  ProxyError(const char* kind, const char* via, const char* detail, const plat::Exception& cause);

  bool isKind(const char* k) const;
  const char* getKind() const { return kind; }
  const char* getVia() const { return via.c_str(); }
  // The attached cause (its message and tag), or null.
  const plat::Exception* getCause() const { return hasCause ? &cause : nullptr; }

  char kind[32];
  plat::String via;
  bool hasCause = false;
  plat::Exception cause;
};

// The user-facing text of a failed attempt through a proxy: "Unable to
// connect via <description>: <reason>", the reason chosen from the failure
// (end of stream, a refused or unreachable connection behind a
// BadConnection, a name-lookup failure), else detail when given, else the
// failure's own message.
plat::DString proxyFailureText(const char* description, const plat::Exception& failure,
                               const char* detail = nullptr);

} // namespace io
