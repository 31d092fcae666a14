/*
 * Turns plain codes and failures of the lower layers into one kind of error with an area, a short
 * code and a readable message. A newly built error runs start() first, which writes the opening of
 * the message and clears the text fields; the code is then filled in and detail parts are
 * appended. Without a detail from the caller, the text comes from a table keyed by the code.
 */
#include "libs/hosted/HostedException.h"

#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/http/HttpStatus.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>

namespace hosted {

// Defined above the descriptions table, which reads these pointers when it is initialised.
const char* const HostedException::Network = "Network";
const char* const HostedException::BED = "BED";
const char* const HostedException::JSON = "JSON";
const char* const HostedException::ConfigPkg = "ConfigPkg";
const char* const HostedException::AppData = "AppData";
const char* const HostedException::PeerAppData = "PeerAppData";
const char* const HostedException::GeneralError = "GeneralError";

namespace {

// Indexed directly by area, so the order must follow enum Area, and a new area needs its name
// here.
const char* const areaNames[] = {"NoError",          "Configuration", "Bootstrap",
                                 "Discovery",        "Connection-Broker", "Rendezvous",
                                 "Data-Relay",       "Peer-to-Peer",  "Application"};

struct CodeText {
  const char* code;
  const char* text;
};
const CodeText descriptions[] = {
  {HostedException::Network, "Network failure"},
  {HostedException::BED, "Invalid BED"},
  {HostedException::JSON, "Invalid JSON"},
  {HostedException::ConfigPkg, "Invalid Bootstrap package"},
  {HostedException::AppData, "Handshake could not be started"},
  {HostedException::PeerAppData, "Peer sent invalid handshake"},
};

const char* description(const char* code) {
  // Compared by content, because callers also pass an exception's own code array, not just the
  // constants.
  for (const CodeText& d : descriptions)
    if (!strcmp(d.code, code)) return d.text;
  return nullptr;
}

struct StatusCode {
  int status;
  const char* code;
};
const StatusCode statusCodes[] = {
  {201, "HTTPCreated"},
  {202, "HTTPAccepted"},
  {204, "HTTPNoContent"},
  {307, "HTTPTemporaryRedirect"},
  {308, "HTTPPermanentRedirect"},
  {400, "HTTPBadRequest"},
  {401, "HTTPUnauthorized"},
  {402, "HTTPPaymentRequired"},
  {403, "HTTPForbidden"},
  {404, "HTTPNotFound"},
  {405, "HTTPMethodNotAllowed"},
  {409, "HTTPConflict"},
  {410, "HTTPGone"},
  {412, "HTTPPreconditionFailed"},
  {413, "HTTPRequestTooLarge"},
  {429, "HTTPTooManyRequests"},
  {500, "HTTPInternalServerError"},
  {501, "HTTPNotImplemented"},
  {503, "HTTPServiceUnavailable"},
};

void copyBounded(char* dst, size_t size, const char* src) {
  dst[0] = 0;
  plat::strCatBounded(dst, size, src);
}

} // namespace

const char* HostedException::areaName(int area) {
  return areaNames[area];
}

void HostedException::start(int a) {
  area = a;
  // The arrays have no initialisers, and the message is built by appending, so the terminators
  // must be set first. For area 2 the message then starts as "Hosted Bootstrap error".
  code[0] = 0;
  proxyReason[0] = 0;
  message[0] = 0;
  setTypeName("Hosted");
  plat::strCatPrintf(message, sizeof message, "Hosted %s error", areaName(a));
}

HostedException::HostedException(int a, const char* c, const char* detail) {
  start(a);
  copyBounded(code, sizeof code, c ? c : GeneralError);
  if (!detail) detail = description(code);
  if (detail) appendMessage("%s", detail);
}

void HostedException::httpStatusCode(int status, char (&out)[CodeSize]) {
  if (status == -1) {
    copyBounded(out, sizeof out, Network);
    return;
  }
  for (const StatusCode& s : statusCodes) {
    if (s.status == status) {
      copyBounded(out, sizeof out, s.code);
      return;
    }
  }
  // For statuses outside the table: the prefix takes 4 bytes and blanks are dropped, so "Bad
  // Gateway" becomes "HTTPBadGateway". The loop keeps one byte free for the terminator.
  char joined[64] = "HTTP";
  size_t n = 4;
  for (const char* p = http::httpStatusText(status); *p && n + 1 < sizeof joined; p++)
    if (*p != ' ' && *p != '\t') joined[n++] = *p;
  joined[n] = 0;
  copyBounded(out, sizeof out, joined);
}

bool HostedException::httpStatusOf(const plat::Exception& cause, int* status) {
  const http::HttpError* e = dynamic_cast<const http::HttpError*>(&cause);
  if (!e) return false;
  *status = e->status;
  return true;
}

HostedException::HostedException(int a, const plat::Exception& cause, const char* detail) {
  start(a);
  if (const io::ProxyError* proxy = dynamic_cast<const io::ProxyError*>(&cause))
    copyBounded(proxyReason, sizeof proxyReason, proxy->getKind());
  int status = 0;
  bool isHttp = httpStatusOf(cause, &status);
  if (isHttp)
    httpStatusCode(status, code);
  else
    copyBounded(code, sizeof code, Network);
  // The last branch is reached only for an HTTP cause, so status is a real one there: any other
  // cause has the code "Network", which has a description.
  if (detail) {
    appendMessage("%s", detail);
  } else if (const char* d = description(code)) {
    appendMessage("%s", d);
  } else {
    appendMessage("HTTP %s", http::httpStatusText(status));
  }
  // The cause's own text is added only when it is no HTTP error: "timed out" in area 3 gives
  // "Hosted Discovery error: Network failure: timed out".
  if (!isHttp) appendMessage("%s", cause.message);
}

HostedException HostedException::noError() {
  // The cast keeps the call on the overload that takes a code.
  return HostedException(AreaNoError, (const char*)nullptr, nullptr);
}

HostedException::HostedException(int defaultArea, const HostedException& other)
    : HostedException(other) {
  // Replaced as a whole, so nothing of the copied message remains: noError() with defaultArea 2
  // becomes "Hosted Bootstrap error".
  if (other.area == AreaNoError) *this = HostedException(defaultArea, (const char*)nullptr, nullptr);
}

HostedException::~HostedException() = default;

} // namespace hosted
