/*
 * Builds errors for connections made through a proxy and turns such failures into text for the
 * user. A ProxyError composes its message once, in the constructor, from the kind, the via name
 * and the detail. proxyFailureText() goes by the exception's dynamic type first, then by its errno
 * or lookup code, so the failure must be passed as the object caught, not as a copy of its base
 * class.
 */
#include "zudadu/base/io/ProxyError.h"

#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace io {

const char* const ProxyError::BadConnection = "BadConnection";
const char* const ProxyError::ConnectionError = "ConnectionError";
const char* const ProxyError::BadProtocol = "BadProtocol";
const char* const ProxyError::AuthenticationUnsupported = "AuthenticationUnsupported";
const char* const ProxyError::AuthenticationRequired = "AuthenticationRequired";
const char* const ProxyError::AuthenticationFailed = "AuthenticationFailed";
const char* const ProxyError::ConnectFailed = "ConnectFailed";
const char* const ProxyError::ConnectDenied = "ConnectDenied";

static bool knownKind(const char* k) {
  static const char* const all[] = {
    ProxyError::BadConnection,          ProxyError::ConnectionError,
    ProxyError::BadProtocol,            ProxyError::AuthenticationUnsupported,
    ProxyError::AuthenticationRequired, ProxyError::AuthenticationFailed,
    ProxyError::ConnectFailed,          ProxyError::ConnectDenied,
  };
  for (const char* a : all)
    if (k && strcmp(k, a) == 0) return true;
  return false;
}

ProxyError::ProxyError(const char* k, const char* v, const char* detail, int code)
  : via(v ? v : "") {
  errorCode = code;
  kind[0] = 0;
  plat::strCopyBounded(kind, k ? k : "", sizeof(kind));
  setTypeName("ProxyError");
  // For example, kind ConnectDenied via p without a detail gives "Proxy error via p: ConnectDenied
  // (ConnectDenied)"; an unknown kind X gives "Proxy error via p: invalid (X)".
  const char* what = detail ? detail : knownKind(kind) ? kind : "invalid";
  message[0] = 0;
  plat::strCatPrintf(message, sizeof(message), "Proxy error via %s: %s (%s)", via.c_str(), what,
                     kind);
}

ProxyError::ProxyError(const char* k, const char* v, const char* detail,
                       const plat::Exception& c)
  : ProxyError(k, v, detail, 0) {
  hasCause = true;
  // This slices c to a plain plat::Exception, so its own type is lost; the error code copied next
  // is what proxyFailureText() can still go by.
  cause = c;  // message and tag
  errorCode = c.errorCode;
}

bool ProxyError::isKind(const char* k) const { return k && strcmp(kind, k) == 0; }

plat::DString proxyFailureText(const char* description, const plat::Exception& failure,
                               const char* detail) {
  const char* reason = nullptr;
  const ProxyError* pe = dynamic_cast<const ProxyError*>(&failure);
  const GetAddrInfoException* gai = dynamic_cast<const GetAddrInfoException*>(&failure);
  if (dynamic_cast<const rdr::EndOfStream*>(&failure)) {
    reason = ioText("io_error_proxy_disconnected");
  } else if (pe && pe->isKind(ProxyError::BadConnection) && pe->errorCode != 0) {
    // These are errno values. A BadConnection with errorCode 0 does not get here; it ends in the
    // last branch, with detail or its own message.
    switch (pe->errorCode) {
    case ETIMEDOUT: reason = ioText("io_error_tcp_timedout"); break;
    case ECONNREFUSED: reason = ioText("io_error_tcp_connrefused"); break;
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH: reason = ioText("io_error_ip_nethostunreach"); break;
    case ECONNABORTED: reason = ioText("io_error_tcp_conndropped"); break;
    default: reason = failure.message;
    }
  } else if (gai) {
    // These are getaddrinfo codes, numbered separately from errno, so they need a switch of their
    // own.
    switch (gai->code) {
    case EAI_AGAIN: reason = ioText("io_error_eai_again"); break;
    case EAI_NONAME: reason = ioText("io_error_eai_noname"); break;
    case EAI_NODATA: reason = ioText("io_error_eai_nodata"); break;
    default: reason = failure.message;
    }
  } else {
    reason = detail ? detail : failure.message;
  }
  return ioFormat("io_error_proxy_general", description ? description : "", reason);
}

} // namespace io
