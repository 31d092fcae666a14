/*
 * Wraps one HTTP request to a hosted service. The constructor creates the request and sets body,
 * timeout, credentials, identifiers and accepted types; callers may adjust it before start(),
 * which notes the time and sends it with this object as the callback. The HTTP layer reports back
 * through requestComplete() or requestFailed(), and the user's callback decides whether a status
 * counts as success. Both directions can be written to the log, depending on one dump level.
 */
#include "libs/hosted/HostedRequest.h"

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/BedText.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedHttpClient.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Uuid.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace hosted {

namespace {

plat::LogSrc vlog("HostedRequest");

plat::IntParameter requestTimeout(
  "HostedRequestTimeout", "The timeout for requests to the hosted services (in seconds).", 15,
  true, nullptr, 0, 2147483647);
// At 1 only messages with a body are dumped, without headers; from 2 on all are, headers included.
plat::IntParameter requestDump("_HostedRequestDump", "", 0, false, nullptr, 0, 2147483647);

const char* const businessHeader = "Zezuvuz-Business-Operation-ID";
const char* const actionHeader = "Zezuvuz-API-Action-ID";

// Header values worth keeping out of the log.
const char* dumpValue(const plat::String& name, const plat::String& value) {
  // Header names are case-insensitive, so the comparison must be too.
  if (strcasecmp(name.c_str(), "Authorization") == 0 ||
      strcasecmp(name.c_str(), "Proxy-Authorization") == 0)
    return "***";
  return value.c_str();
}

void dumpHeaders(const plat::StringMapNoCase& headers) {
  for (const auto& h : headers) vlog.info("%s: %s", h.first.c_str(), dumpValue(h.first, h.second));
}

// format must not be null; callers check that first.
void dumpBody(HostedFormatCallback* format, const char* contentType, size_t length,
              const void* body) {
  plat::String text = format->format(contentType, length, body);
  vlog.writeMultiline(plat::LogLevelInfo, text.c_str());
}

} // namespace

// Null when the header is absent; otherwise the pointer belongs to the map and is valid only as
// long as its entry.
const char* HostedRequest::findHeader(const plat::StringMapNoCase& headers, const char* name) {
  auto it = headers.find(plat::String(name));
  return it == headers.end() ? nullptr : it->second.c_str();
}

HostedRequestCallback::~HostedRequestCallback() = default;

// ----------------------------------------------------------- the request

HostedRequest::HostedRequest(HostedHttpClient* client, const char* url_,
                             HostedRequestCallback* cb, const HostedContext& context,
                             bool authenticate, const char* method,
                             const plat::MBuf<unsigned char>& body, const char* contentType)
  : formatCallback(client->formatCallback), callback(cb), url(url_) {
  PLAT_ASSERT_TEXT(!authenticate || strncmp(url.c_str(), "https://", 8) == 0,
                   "isSecure() || !authenticate");
  httpRequest = client->httpClient->createRequest(method, url_);
  // An empty body is not set at all, so contentType is ignored then.
  if (body.length() > 0) httpRequest->setBody(contentType, body);
  httpRequest->setTimeout(timeoutMs(requestTimeout.getValue()));

  if (authenticate) {
    // An access token takes precedence over user name and secret. With token "abc" and secret
    // "xyz" the value is "Bearer abc:eHl6"; only the secret is Base64-encoded. With neither token
    // nor secret, no credentials are set.
    if (context.accessToken.get()) {
      std::string value = "Bearer ";
      value += context.accessToken.get();
      if (context.secret.get()) {
        value += ":";
        const char* s = context.secret.get();
        value += plat::base64Encode(strlen(s), s).c_str();
      }
      httpRequest->setHeader("Authorization", value.c_str());
    } else if (context.secret.get()) {
      httpRequest->setBasicAuth(context.userName.c_str(), context.secret.get());
    }
  }
  httpRequest->setHeader(businessHeader, context.businessId.c_str());
  // The business identifier is the same for all requests of a context, while this one is new for
  // each request. It is logged with the request's pointer, which the dump lines print too, so log
  // lines can be matched.
  unsigned char id[16];
  plat::Uuid::generate(id);
  plat::String action = plat::Uuid::toString(id, true);
  httpRequest->setHeader(actionHeader, action.c_str());
  vlog.debug("%s: %s [%p]", actionHeader, action.c_str(), (void*)httpRequest.get());
  std::string accept = bedContentType;
  // The first two types have the default weight 1, so any other type is accepted but less
  // preferred.
  accept += ", application/json, */*;q=0.5";
  httpRequest->setHeader("Accept", accept.c_str());
}

HostedRequest::~HostedRequest() { httpRequest.reset(); }

int HostedRequest::timeoutMs(int seconds) {
  // 2147483 seconds is the largest count whose milliseconds fit an int (2147483000); from 2147484
  // on the result is capped.
  if (seconds >= 2147484) return 2147483647;
  return seconds * 1000;
}

void HostedRequest::setBasicAuth(const char* user, const char* password) {
  httpRequest->setBasicAuth(user, password);
}

void HostedRequest::setHeader(const char* name, const char* value) {
  httpRequest->setHeader(name, value);
}

void HostedRequest::setTimeoutWithMargin(int ms) {
  // Adds 15 seconds plus a quarter of ms, the quarter limited to 15 seconds: 20000 gives 40000 and
  // 60000 gives 90000. The sum is 64-bit, so a large ms cannot overflow before the cap.
  int64_t total = (int64_t)ms + 15000 + (ms < 60000 ? ms / 4 : 15000);
  httpRequest->setTimeout(total > 2147483647 ? 2147483647 : (int)total);
}

void HostedRequest::setCloseConnection() { httpRequest->setCloseNewConnection(); }

// Meaningful only after start(). The clock runs at 10000 ticks per millisecond, and fractions are
// cut: 25000 ticks give 2.
int64_t HostedRequest::elapsedMs() const { return (plat::monotonicNow() - startedAt) / 10000; }

void HostedRequest::start() {
  int dump = requestDump.getValue();
  const plat::MBuf<unsigned char>& body = httpRequest->body();
  if (dump >= 2 || (dump == 1 && body.length() > 0)) {
    vlog.info("[%p] Request data for %s:", (void*)httpRequest.get(), url.c_str());
    if (dump >= 2) dumpHeaders(httpRequest->headers());
    const char* type = findHeader(httpRequest->headers(), "Content-Type");
    if (body.length() > 0 && formatCallback && type)
      dumpBody(formatCallback, type, (size_t)body.length(), body.data());
  }
  // Set before the request goes out, so a callback that asks for elapsedMs() finds the start time.
  startedAt = plat::monotonicNow();
  httpRequest->start(this);
}

plat::String HostedRequest::encodePrincipal(const char* text) {
  PLAT_ASSERT(text != nullptr);
  bool plain = true;
  for (const char* p = text; *p; p++) {
    char c = *p;
    // Explicit ranges keep this independent of the locale, and bytes outside ASCII fail them, so
    // such names are encoded.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      plain = false;
      break;
    }
  }
  if (plain) return plat::String(text);
  plat::String b64 = plat::base64Encode(strlen(text), text, true);
  // The "_" marks an encoded name; a plain one cannot contain it, so the two forms never collide.
  // "a-" encodes to "YS0=" and becomes "_YS0" without the padding.
  std::string out = "_";
  out += b64.c_str();
  while (out.size() > 1 && out.back() == '=') out.pop_back();
  return plat::String(out.c_str());
}

// Accepts every status at this level; requestComplete() then asks the user's callback.
bool HostedRequest::isSuccess(http::HttpRequest*, int) { return true; }

void HostedRequest::requestComplete(http::HttpRequest* request) {
  http::ResponseBody rb = request->responseBody();
  const plat::StringMapNoCase& headers = request->responseHeaders();
  const char* type = findHeader(headers, "Content-Type");
  plat::String contentType(type);
  int status = request->statusCode();

  int dump = requestDump.getValue();
  if (dump >= 2 || (dump == 1 && rb.length > 0)) {
    vlog.info("[%p] Response data for %s (%d):", (void*)request, request->url(), status);
    if (dump >= 2) dumpHeaders(headers);
    if (rb.length > 0 && formatCallback) dumpBody(formatCallback, type, (size_t)rb.length, rb.data);
  }

  // The object is still used after isSuccess(), so the callback must not destroy it there. After
  // requestFailed() or requestComplete() no member is touched any more.
  if (!callback->isSuccess(this, status)) {
    http::HttpError error(status);
    callback->requestFailed(this, error);
    return;
  }
  plat::MBuf<unsigned char> body(rb.length, rb.data, false);
  callback->requestComplete(this, std::move(body), contentType.get());
}

// Passes the error on unchanged; only failures by status are turned into an HttpError, in
// requestComplete().
void HostedRequest::requestFailed(http::HttpRequest*, const plat::Exception& error) {
  callback->requestFailed(this, error);
}

} // namespace hosted
