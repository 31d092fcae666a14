/*
 * Answers bootstrap requests from the cache or by a GET shared among requests for the same
 * address. A request acts when its timer fires: it takes a valid cached configuration for its own
 * address, or else joins or starts a GET through attach(). When the GET ends, take() removes its
 * entry from the list, and the outcome goes to the requests that were waiting in it.
 */
#include "libs/hosted/BootstrapClient.h"

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapRequest");

// 86,400 seconds of 10,000,000 ticks each.
const int64_t oneDayTicks = 864000000000LL;

bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

} // namespace

BootstrapRequestCallback::~BootstrapRequestCallback() = default;

// ---------------------------------------------------------------- request

BootstrapRequest::BootstrapRequest(const HostedContext* context_, HostedHttpClient* client_,
                                   BootstrapRequestCallback* callback_, const char* uri_)
  : context(context_), client(client_), callback(callback_), uri(uri_), timer(this) {
  // Even a cached answer waits for the timer, so the caller has the finished request before a
  // result can arrive.
  timer.start(0);
}

BootstrapRequest::~BootstrapRequest() {
  // The GET goes on without this request, and its answer can still fill the cache.
  if (client->bootstrapClient) client->bootstrapClient->attach(uri.get(), this, false);
  timer.cancel();
}

bool BootstrapRequest::timerExpired(plat::Timer*) {
  BootstrapCache* cache = context->bootstrapCache.get();
  if (cache && cache->isValid() && sameText(uri.get(), cache->sourceUrl.get())) {
    vlog.debug("Serving Bootstrap response from cache");
    // This reference keeps the configuration alive during the callback even if the cache replaces
    // its own.
    plat::SharedRef<BootstrapConfig> config = cache->config;
    callback->bootstrapResponse(this, config);
    return false;
  }
  // Set before attach(), so it is also true for a request that joins an open GET or whose GET
  // fails to start.
  sent = true;
  try {
    client->bootstrapClient->attach(uri.get(), this, true);
  } catch (plat::Exception& e) {
    // An address the HTTP client refuses (its scheme, say) fails this
    // request only; nothing leaves the timer.
    callback->bootstrapFailed(this, HostedException(HostedException::AreaBootstrap, nullptr, e.message));
  }
  return false;
}

// ----------------------------------------------------------------- client

BootstrapClient::BootstrapClient(HostedHttpClient* client_,
                                 const plat::SharedRef<HostedContext>& context_)
  : client(client_), context(context_.get()) {}

BootstrapClient::~BootstrapClient() = default;

void BootstrapClient::attach(const char* uri, BootstrapRequest* request, bool add) {
  if (!add) {
    for (Entry& e : requests)
      e.waiting.erase(std::remove(e.waiting.begin(), e.waiting.end(), request), e.waiting.end());
    return;
  }
  for (Entry& e : requests) {
    if (strcmp(e.get->getUrl(), uri) == 0) {
      vlog.debug("Reusing open Bootstrap request");
      if (std::find(e.waiting.begin(), e.waiting.end(), request) == e.waiting.end())
        e.waiting.push_back(request);
      return;
    }
  }
  const char* colon = strchr(uri, ':');
  std::string scheme(uri, colon ? (size_t)(colon - uri) : strlen(uri));
  vlog.debug("Sending Bootstrap request via %s", scheme.c_str());
  plat::MBuf<unsigned char> noBody;
  plat::SharedRef<HostedRequest> get(
    new HostedRequest(client, uri, this, *context, false, "GET", noBody, bedContentType));
  get->setHeader("Connection", "close");
  // The entry is added before start() because take() asserts that a GET reporting back is in the
  // list. If start() throws, the entry goes again, so that a later request for this address does
  // not join a GET that never started.
  requests.push_back(Entry{get, {request}});
  try {
    get->start();
  } catch (...) {
    requests.pop_back();
    throw;
  }
}

bool BootstrapClient::isSuccess(HostedRequest*, int status) { return status == 200; }

BootstrapClient::Entry BootstrapClient::take(HostedRequest* get) {
  auto i = std::find_if(requests.begin(), requests.end(),
                        [get](const Entry& e) { return e.get.get() == get; });
  PLAT_ASSERT_TEXT(i != requests.end(), "i != requests.end()");
  // The copy holds a reference, so the GET and the address text read from it outlive the removal
  // of the entry.
  Entry e = *i;
  requests.erase(i);
  return e;
}

void BootstrapClient::requestComplete(HostedRequest* request, plat::MBuf<unsigned char> body,
                                      const char*) {
  Entry e = take(request);
  const char* uri = e.get->getUrl();
  plat::SharedRef<BootstrapConfig> config;
  try {
    try {
      // An https address may deliver an unsigned configuration; with other schemes it must be
      // signed. An unsigned one still reaches the waiting requests, but update() refuses to cache
      // it.
      bool requireSignature = strncmp(uri, "https://", 8) != 0;
      config = plat::SharedRef<BootstrapConfig>(
        new BootstrapConfig(body.length(), body.data(), context->vendorConfig->trustManager.get(),
                            uri, requireSignature));
      if (!config->isValidNow()) {
        plat::DString from;
        plat::formatIsoTimeUtc(from, config->validFrom, false);
        vlog.error("Bootstrap configuration is not yet valid (valid from %s)", from.c_str());
      }
      if (BootstrapCache* cache = context->bootstrapCache.get()) {
        int64_t now = plat::timeNow();
        cache->update(config, body.length(), body.data(), uri, config->expiryFrom(now),
                      now + oneDayTicks);
      }
    } catch (HostedException&) {
      // Passes on unchanged to the outer handler, while another plat::Exception is first turned
      // into a HostedException from its message, so one handler reports both.
      throw;
    } catch (plat::Exception& err) {
      throw HostedException(HostedException::AreaBootstrap, nullptr, err.message);
    }
  } catch (HostedException& err) {
    HostedException failure(HostedException::AreaBootstrap, err);
    // The request that joined last is told first: A, B, C are answered as C, B, A.
    for (auto r = e.waiting.rbegin(); r != e.waiting.rend(); ++r)
      (*r)->callback->bootstrapFailed(*r, failure);
    return;
  }
  // This runs outside the try, so an exception from a callback is not taken for a bad
  // configuration and reported as a failure.
  for (auto r = e.waiting.rbegin(); r != e.waiting.rend(); ++r)
    (*r)->callback->bootstrapResponse(*r, config);
}

void BootstrapClient::requestFailed(HostedRequest* request, const plat::Exception& error) {
  Entry e = take(request);
  HostedException failure(HostedException::AreaBootstrap, error, nullptr);
  for (auto r = e.waiting.rbegin(); r != e.waiting.rend(); ++r)
    (*r)->callback->bootstrapFailed(*r, failure);
}

} // namespace hosted
