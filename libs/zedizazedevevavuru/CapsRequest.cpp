/*
 * Runs one HTTP call through its attempts until it is answered or given up. start takes the
 * service address the client knows or asks bootstrapInfo, whose serviceUriReady leads to the same
 * send. requestComplete and requestFailed then choose between waiting on retryTimer, switchNode,
 * followRedirect and finish, the single way to the callback. nodeAttempts, retryAfterCount and
 * redirectCount bound these loops. Because finish may destroy the request through its callback,
 * its callers return after it without reading a field.
 */
#include "libs/zedizazedevevavuru/CapsRequest.h"

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "libs/zedizazedevevavuru/CapsException.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace zedizazedevevavuru {

using hosted::HostedRequest;

namespace {

plat::LogSrc vlog("CapsRequest");

plat::IntParameter maxAttempts("_HostedCapsMaxAttempts", "", 6, false, nullptr, 1, 2147483647);

const char* const jsonMediaType = "application/json";
const int maxRetryWaitMs = 60000;

bool codeIs(const hosted::HostedException& e, const char* code) { return !strcmp(e.code, code); }

// Proxy failures that another node cannot mend.
bool proxyRefusal(const char* reason) {
  static const char* const kinds[] = {"AuthenticationUnsupported", "BadProtocol", "ConnectDenied",
                                      "AuthenticationFailed", "AuthenticationRequired"};
  for (const char* k : kinds)
    if (!strcmp(reason, k)) return true;
  return false;
}

} // namespace

CapsRequestCallback::~CapsRequestCallback() = default;

// ------------------------------------------------------ the dummy provider

CapsRequest::DummyCapsCredProvider::DummyCapsCredProvider(CapsClient* client_)
  : CapsCredProvider(client_, nullptr) {}

CapsRequest::DummyCapsCredProvider::~DummyCapsCredProvider() = default;

bool CapsRequest::DummyCapsCredProvider::getBearerToken(plat::String& out) {
  if (!token.get()) return false;
  out = token;
  return true;
}

bool CapsRequest::DummyCapsCredProvider::getUserPassword(plat::String& u, plat::String& p) {
  if (!user.get() || !password.get()) return false;
  u = user;
  p = password;
  return true;
}

std::unique_ptr<CapsCredProvider::Outcome> CapsRequest::DummyCapsCredProvider::onSuccess(
  CapsRequest*) {
  return nullptr;
}

std::unique_ptr<CapsCredProvider::Outcome> CapsRequest::DummyCapsCredProvider::onFailure(
  CapsRequest*, const hosted::HostedException&) {
  return nullptr;
}

// ------------------------------------------------------------ the request

CapsRequest::CapsRequest(CapsClient* client_, int serviceIndex_, const char* path_,
                         CapsRequestCallback* callback_, const char* method_,
                         const plat::MBuf<unsigned char>& body_)
  : client(client_), serviceIndex(serviceIndex_), path(path_), method(method_),
    body(body_.length(), body_.data(), false), callback(callback_), credPdr(nullptr),
    dummyPdr(client_), credentialsRequired(false),
    bootstrapInfo(client_->context.get(), client_->hostedHttpClient, this,
                  CapsClient::serviceName(serviceIndex_)),
    retryTimer(this), noCredsTimer(this) {}

CapsRequest::CapsRequest(CapsCredProvider* credPdr_, int serviceIndex_, const char* path_,
                         CapsRequestCallback* callback_, bool credentialsRequired_,
                         const char* method_, const plat::MBuf<unsigned char>& body_)
  : CapsRequest(credPdr_->client, serviceIndex_, path_, callback_, method_, body_) {
  credPdr = credPdr_;
  credentialsRequired = credentialsRequired_;
}

CapsRequest::~CapsRequest() {
  retryTimer.cancel();
  noCredsTimer.cancel();
  httpRequest.reset();
}

// Works once and excludes setUserPassword, since either setter fills credPdr, on which the next
// one asserts. Call it before start.
void CapsRequest::setBearerToken(const char* token) {
  PLAT_ASSERT_TEXT(!credPdr, "!credPdr");
  dummyPdr.token = plat::String(token);
  credPdr = &dummyPdr;
  credentialsRequired = true;
}

void CapsRequest::setUserPassword(const char* user, const char* password) {
  PLAT_ASSERT_TEXT(!credPdr, "!credPdr");
  dummyPdr.user = plat::String(user);
  dummyPdr.password = plat::String(password);
  credPdr = &dummyPdr;
  credentialsRequired = true;
}

void CapsRequest::start() {
  const char* known = client->getServiceUri(serviceIndex);
  if (!known) {
    bootstrapInfo.start(nullptr, 0);
    nodeAttempts = 1;
    return;
  }
  serviceUri = plat::String(known);
  // A known address skips the lookup, but bootstrapInfo still has to hear of it, since switchNode
  // may start a lookup after this node fails.
  bootstrapInfo.addTriedServiceUri(serviceUri.c_str());
  plat::DString target("%s%s", serviceUri.c_str(), path.c_str());
  // Not sendOrFinish: an exception here passes to the caller of start, whereas finish would run
  // the callback from inside start.
  send(target.c_str());
  nodeAttempts = 1;
}

void CapsRequest::send(const char* target) {
  plat::String address(target);  // target may be our own url
  httpRequest = std::make_unique<hosted::HostedRequest>(
    client->hostedHttpClient, address.c_str(), this, *client->context, false, method.c_str(), body,
    jsonMediaType);
  url = std::move(address);
  if (credPdr) {
    // Schemes ignore case: a redirect to "HTTPS://..." is as secure.
    PLAT_ASSERT_TEXT(strncasecmp(url.c_str(), "https://", 8) == 0, "request->isSecure()");
    // Set before the provider is asked: if it throws, sendOrFinish ends in finish with the flag up
    // and the provider's onFailure is called.
    credentialsApplied = true;
    plat::String token, user, password;
    if (credPdr->getBearerToken(token)) {
      plat::DString value("Bearer %s", token.c_str());
      httpRequest->setHeader("Authorization", value.c_str());
      plat::secureZero(value.buf(), (size_t)value.length());
    } else if (credPdr->getUserPassword(user, password)) {
      httpRequest->setBasicAuth(user.c_str(), password.c_str());
    } else {
      // Nothing was carried, so finish tells neither provider nor validator. Without
      // credentialsRequired the request goes out bare.
      credentialsApplied = false;
      if (credentialsRequired) {
        httpRequest.reset();
        // A zero delay moves the failure to timerExpired on the event loop, since send may be
        // running inside start.
        noCredsTimer.start(0);
        return;
      }
    }
  }
  httpRequest->start();
}

void CapsRequest::sendOrFinish(const char* target, bool forgetServiceUri) {
  try {
    send(target);
  } catch (const plat::Exception& e) {
    httpRequest.reset();
    // Later requests would fail on it again, from inside their start.
    if (forgetServiceUri) client->clearServiceUri(serviceIndex);
    finish(Failed, hosted::HostedException(hosted::HostedException::AreaApplication, nullptr,
                                           e.message));
  }
}

// Checks a looked-up address before use: scheme https, and a host and port that parse, else the
// lookup starts again with the error. The client records the address before the send, so a failing
// send must make it forget again.
void CapsRequest::serviceUriReady(const char* uri) {
  try {
    io::EndpointUri parsed(uri);
    if (!parsed.scheme.get() || strcmp(parsed.scheme.get(), "https") != 0)
      throw plat::ExceptionFmt("Illegal service scheme '%s'", parsed.scheme.c_str());
    plat::String host;
    int port = 0;
    io::parseEndpointName(parsed.hostAndPort.c_str(), host, &port, 443, 0);
  } catch (const plat::Exception& e) {
    hosted::HostedException error(hosted::HostedException::AreaBootstrap, nullptr, e.message);
    bootstrapInfo.start(&error, 0);
    return;
  }
  serviceUri = plat::String(uri);
  client->recordServiceUri(serviceIndex, serviceUri.c_str(), bootstrapInfo.maxBackoffSecs(),
                           bootstrapInfo.parameters());
  plat::DString target("%s%s", serviceUri.c_str(), path.c_str());
  sendOrFinish(target.c_str(), true);
}

void CapsRequest::bootstrapFailed(const hosted::HostedException& error) {
  hosted::HostedException copy(error);  // the lookup goes with us
  finish(Failed, copy);
}

// Every status is taken as an answer, so that 503, 307 and the like are sorted in requestComplete,
// with their headers at hand.
bool CapsRequest::isSuccess(hosted::HostedRequest*, int) { return true; }

int CapsRequest::retryAfterMs(const char* value, int64_t skew, int64_t now) {
  if (!value) return -1;
  const char* end = value;
  int n = 0;
  // Seconds come first: "120" gives 120000. From 2147484 on, n * 1000 would pass the int range, so
  // the result stays at 2147483647. A negative count offers no delay.
  if (plat::parseInt(n, &end, 10) && *end == 0) {
    if (n < 0) return -1;
    return n < 2147484 ? n * 1000 : 2147483647;
  }
  int64_t when = 0;
  if (!http::parseHttpDate(&when, value)) return -1;
  // skew is local minus server time, so the sum is the date on the local clock; an overflow is
  // held at the end of the int64_t range on the side of skew's sign.
  if (__builtin_add_overflow(when, skew, &when)) when = skew > 0 ? INT64_MAX : INT64_MIN;
  if (when <= now) return 0;
  int64_t ticks;
  if (__builtin_sub_overflow(when, now, &ticks) || ticks >= 21474836470000LL - 9999)
    return 2147483647;
  // Rounds up to whole milliseconds so the wait is not cut short: 15000 ticks give (15000 + 9999)
  // / 10000 = 2 ms. The check above keeps the result within int.
  return (int)((ticks + 9999) / 10000);
}

void CapsRequest::requestComplete(hosted::HostedRequest* request, plat::MBuf<unsigned char> reply,
                                  const char* contentType) {
  (void)contentType;  // read again from the headers kept below
  // Keeps the finished request alive until return, because request, http and headers refer into
  // it, while the emptied httpRequest can take the next attempt from followRedirect.
  std::unique_ptr<hosted::HostedRequest> done = std::move(httpRequest);
  http::HttpRequest* http = request->getHttpRequest();
  int replyStatus = http->statusCode();
  const plat::StringMapNoCase& headers = http->responseHeaders();
  hosted::HostedException error(hosted::HostedException::AreaApplication,
                                http::HttpError(replyStatus), nullptr);

  int64_t now = plat::timeNow();
  // Local time is cut to the full second, as HTTP dates have no finer part. With local time
  // 12:00:05.7 and Date 12:00:00 the skew is 5 s, and a Retry-After of 12:00:10 means 12:00:15
  // local, a wait of 9.3 s. Without a readable Date it stays 0.
  clockSkew = 0;
  int64_t date = 0;
  if (http::parseHttpDate(&date, HostedRequest::findHeader(headers, "Date")))
    clockSkew = now - now % plat::TicksPerSecond - date;

  bool busy = codeIs(error, "HTTPServiceUnavailable");
  // The count is not reset by a node switch, so the whole request waits twice at most. After that
  // a 503 goes on to the node switch below, and a 429 ends as Received.
  if ((busy || codeIs(error, "HTTPTooManyRequests")) && retryAfterCount <= 1) {
    int delay = retryAfterMs(HostedRequest::findHeader(headers, "Retry-After"), clockSkew, now);
    if (delay >= 0) {
      int wait = std::min(delay, maxRetryWaitMs);
      vlog.debug("Retrying request for %s in %dms", path.c_str(), wait);
      retryAfterCount++;
      retryTimer.start(wait);
      return;
    }
  }
  // start counts the first node as 1, so a limit of 6 allows five switches. On the last node the
  // error reply goes to finish like any other.
  if ((busy || codeIs(error, "HTTPInternalServerError")) && nodeAttempts < maxAttempts.getValue()) {
    switchNode(error);
    return;
  }
  // Received means that a reply came, not that it was good: a 404 gets here too, and cb->isSuccess
  // in finish judges it.
  Outcome outcome = Received;
  if (codeIs(error, "HTTPTemporaryRedirect") || codeIs(error, "HTTPPermanentRedirect")) {
    if (followRedirect(HostedRequest::findHeader(headers, "Location"))) return;
    error = CapsException(CapsException::BadRedirect);
    outcome = Failed;
  } else if (codeIs(error, "HTTPPaymentRequired")) {
    error = CapsException(CapsException::Obsolete);
    outcome = Failed;
  }
  responseBody = std::move(reply);
  status = replyStatus;
  responseHeaders = headers;
  finish(outcome, error);
}

void CapsRequest::requestFailed(hosted::HostedRequest*, const plat::Exception& cause) {
  hosted::HostedException error(hosted::HostedException::AreaApplication, cause, nullptr);
  std::unique_ptr<hosted::HostedRequest> done = std::move(httpRequest);
  if (!proxyRefusal(error.proxyReason) && codeIs(error, hosted::HostedException::Network) &&
      nodeAttempts < maxAttempts.getValue()) {
    switchNode(error);
    return;
  }
  finish(Failed, error);
}

// Counts the new node and starts a lookup that is told the error; serviceUriReady then sends
// again. The client's stored address is cleared so that other requests do not start on the failed
// node.
void CapsRequest::switchNode(const hosted::HostedException& error) {
  vlog.debug("Retrying request for %s with a new node, request failed: %s", path.c_str(),
             error.message);
  redirectCount = 0;
  nodeAttempts++;
  client->clearServiceUri(serviceIndex);
  bootstrapInfo.start(&error, 100);
}

bool CapsRequest::followRedirect(const char* location) {
  if (!location) {
    vlog.error("Redirect missing Location header");
    return false;
  }
  // Counts 0 to 4 pass, so five redirects are followed per node and the sixth fails.
  if (redirectCount > 4) {
    vlog.error("Too many redirects");
    return false;
  }
  try {
    io::EndpointUri parsed(location);
    // Whatever the request carries (credentials, a sign-in ticket in its
    // body) never leaves in clear.
    if (parsed.scheme.get() && strcmp(parsed.scheme.get(), "https") != 0) {
      vlog.error("Redirect not secure");
      return false;
    }
    vlog.debug("Following redirect to %s", location);
    redirectCount++;
    if (parsed.scheme.get()) {
      send(location);
    } else {
      // A Location without a scheme is joined to the service address, not to the last url: "/b"
      // gives serviceUri followed by "/b".
      plat::DString target("%s%s", serviceUri.c_str(), location);
      send(target.c_str());
    }
    return true;
  } catch (const plat::Exception& e) {
    httpRequest.reset();
    vlog.error("Redirect error: %s", e.message);
    return false;
  }
}

bool CapsRequest::timerExpired(plat::Timer* timer) {
  if (timer == &retryTimer) {
    // Repeats the last address, which after a redirect is the redirect's target and not the
    // service path.
    plat::String again(url);
    sendOrFinish(again.c_str());
  } else if (timer == &noCredsTimer) {
    finish(Failed, CapsException(CapsException::NoCreds));
  }
  return false;
}

void CapsRequest::finish(Outcome outcome, const hosted::HostedException& error) {
  // Everything the end needs is taken out first: the callback may destroy
  // this request.
  CapsRequestCallback* cb = callback;
  CapsCredProvider* provider = credentialsApplied ? credPdr : nullptr;
  plat::MBuf<unsigned char> replyBody = std::move(responseBody);
  plat::String contentType(HostedRequest::findHeader(responseHeaders, "Content-Type"));
  int replyStatus = status;
  hosted::HostedException failure(error);

  std::unique_ptr<CapsCredProvider::Outcome> result;
  CapsCredProvider::Validator* validator = nullptr;
  if (provider) {
    // A provider hears onSuccess for a received reply even when its status is 401; it can look at
    // getStatus. accept is asked in either case, before the callback can destroy the request.
    result = outcome == Received ? provider->onSuccess(this) : provider->onFailure(this, failure);
    if (provider->validator && provider->validator->accept(this)) validator = provider->validator;
  }
  if (outcome == Received && cb->isSuccess(this, replyStatus)) {
    if (validator) validator->succeeded();
    cb->requestComplete(this, replyBody, contentType.get());
    return;
  }
  // A status the callback refused lands here too: the validator gets the outcome onSuccess
  // returned, and requestFailed the error made from the status.
  if (validator) validator->failed(result.get());
  cb->requestFailed(this, failure);
}

// -------------------------------------------------------- JSON error lists

plat::StringSet CapsRequest::errorMembers(const char* wantedCode, const char* member,
                                          const hosted::HostedException& error,
                                          const plat::MBuf<unsigned char>& reply,
                                          const char* contentType) {
  plat::StringSet out;
  if (!codeIs(error, wantedCode)) return out;
  try {
    plat::JsonRef value = plat::JsonValue::parseHttpBody((const char*)reply.data(),
                                                         (size_t)reply.length(), contentType);
    plat::JsonArray& errors = value->asObject().get("errors")->asArray();
    for (const plat::JsonRef& entry : errors) {
      plat::JsonObject& e = entry->asObject();
      auto m = e.find(member);
      // Duplicates merge: codes A, B, A give the set A, B. Entries without the member are skipped.
      if (m != e.end()) out.insert(m->value->asString().c_str());
    }
  } catch (const plat::Exception&) {
    // A fault in a later entry discards the members already found, so callers see a full list or
    // none.
    return plat::StringSet();
  }
  return out;
}

plat::StringSet CapsRequest::conflictCodes(const hosted::HostedException& error,
                                           const plat::MBuf<unsigned char>& reply,
                                           const char* contentType) {
  return errorMembers("HTTPConflict", "code", error, reply, contentType);
}

plat::StringSet CapsRequest::badRequestFields(const hosted::HostedException& error,
                                              const plat::MBuf<unsigned char>& reply,
                                              const char* contentType) {
  return errorMembers("HTTPBadRequest", "field", error, reply, contentType);
}

} // namespace zedizazedevevavuru
