/*
 * Keeps two lists of addresses, both consumed from the back: bootstrap addresses still to fetch
 * and service addresses ready to hand out. The first start() fills the bootstrap list, and every
 * start() arms a timer; when it fires, takeNext() hands out a service address if there is one and
 * otherwise fetches the next bootstrap address. A response refills the service list, while a
 * failed fetch moves on to the next bootstrap address until none is left. Calls to the user's
 * callback come last on their path, because the user may destroy the object inside them.
 */
#include "libs/hosted/HostedBootstrapInfo.h"

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/HostedBootstrap.h"
#include "libs/hosted/HostedBootstrapException.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/PseudoRandomStream.h"

#include <algorithm>
#include <cstring>

namespace hosted {

namespace {

plat::LogSrc vlog("HostedBootstrapInfo");
plat::StringParameter infoOverride("_HostedBootstrapInfoOverride", "", "");

// The pieces of text between the separators (empty pieces included).
std::vector<std::string> split(const char* text, char sep) {
  // Null gives no pieces, an empty text gives one empty piece, and "a;;b" gives "a", "" and "b".
  std::vector<std::string> out;
  if (!text) return out;
  const char* p = text;
  for (;;) {
    const char* end = strchr(p, sep);
    if (!end) {
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, (size_t)(end - p));
    p = end + 1;
  }
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

HostedBootstrapInfoCallback::~HostedBootstrapInfoCallback() = default;

uint64_t HostedBootstrapInfo::seedOf(const char* hostName) {
  return plat::strHashFnv1a(hostName ? hostName : "");
}

HostedBootstrapInfo::HostedBootstrapInfo(HostedContext* context_, HostedHttpClient* client_,
                                         HostedBootstrapInfoCallback* callback_,
                                         const char* product_)
  : context(context_),
    client(client_),
    callback(callback_),
    product(product_ ? product_ : ""),
    seed(seedOf(os::getHostName().get())),
    backoffSecs(context_->vendorConfig->bootstrapConfig->maxBackoffSecs),
    lastError(HostedException::noError()),
    fetchTimer(this) {}

HostedBootstrapInfo::~HostedBootstrapInfo() {
  fetchTimer.cancel();
  request.reset();
}

std::vector<std::string> HostedBootstrapInfo::bootstrapList(const BootstrapConfig& builtIn,
                                                            const char* cachedUri,
                                                            uint64_t seed, int maxAttempts) {
  std::vector<std::string> list;
  // Two streams start from the same seed: this one picks document numbers, the one below drives
  // the shuffle. Skipping a server therefore changes the later document numbers but not the random
  // sequence the shuffle starts from.
  rdr::PseudoRandomStream numbers = rdr::PseudoRandomStream::fromSeed(seed);
  // A configuration always counts at least one document; an unparsed one
  // still draws document 0 rather than a raw 32-bit number.
  uint32_t count = builtIn.configCount > 0 ? (uint32_t)builtIn.configCount : 1;
  for (const plat::String& base : builtIn.bootstrapUris) {
    if (!base.get()) continue;
    // Entries are built as server + "/" + number, so the prefix test recognises a cached address
    // of this server whatever its number.
    if (cachedUri && !strncmp(cachedUri, base.get(), strlen(base.get()))) continue;
    uint32_t k = numbers.readRandomBelow(count);
    list.push_back(std::string(base.get()) + "/" + std::to_string((int32_t)k));
  }
  rdr::PseudoRandomStream order = rdr::PseudoRandomStream::fromSeed(seed);
  if (!list.empty()) rdr::shuffle(order, list.data(), list.size());
  if (cachedUri) list.emplace_back(cachedUri);
  // The back is fetched first, so the excess is cut from the front. With three shuffled documents,
  // a cached address and maxAttempts 2, the first two documents go. 0 leaves nothing to fetch; a
  // negative value means no limit.
  if (maxAttempts >= 0 && list.size() > (size_t)maxAttempts)
    list.erase(list.begin(), list.end() - maxAttempts);
  return list;
}

// Runs only on the first start(), so a used-up list is not filled again.
void HostedBootstrapInfo::buildBootstrapList() {
  started = true;
  backoffSecs = context->vendorConfig->bootstrapConfig->maxBackoffSecs;
  const char* cached = nullptr;
  BootstrapCache* cache = context->bootstrapCache.get();
  if (cache && cache->isValid()) cached = cache->sourceUrl.get();
  bootstrapUris = bootstrapList(*context->vendorConfig->bootstrapConfig, cached, seed,
                                bootstrapMaxAttempts.getValue());
}

void HostedBootstrapInfo::start(const HostedException* error, int delayMs) {
  PLAT_ASSERT_TEXT(!request && !fetchTimer.isStarted(), "!request.get() && !fetchTimer.isStarted()");
  // Kept by value, because failWith() may report it much later in place of its own fallback.
  lastError = error ? *error : HostedException::noError();
  if (!started) buildBootstrapList();
  fetchTimer.start(delayMs);
}

// Both lists stay, so a later start() carries on from them. The address of a dropped fetch was
// already taken off and is not tried again.
void HostedBootstrapInfo::cancel() {
  request.reset();
  fetchTimer.cancel();
}

bool HostedBootstrapInfo::timerExpired(plat::Timer*) {
  // takeNext() reads back() of the bootstrap list without a check, so the case of two empty lists
  // must be caught here.
  if (serviceUris.empty() && bootstrapUris.empty())
    fail();
  else
    takeNext();
  return false;
}

void HostedBootstrapInfo::takeNext() {
  if (!serviceUris.empty()) {
    std::string uri = std::move(serviceUris.back());
    serviceUris.pop_back();
    triedServiceUris.insert(uri);
    // The callback may destroy this object: only the local copy is used.
    callback->serviceUriReady(uri.c_str());
    return;
  }
  std::string uri = std::move(bootstrapUris.back());
  bootstrapUris.pop_back();
  std::unique_ptr<BootstrapRequest> next(new BootstrapRequest(context, client, this, uri.c_str()));
  request = std::move(next);
  vlog.debug("Trying %s...", uri.c_str());
}

void HostedBootstrapInfo::fail() {
  failWith(HostedException(HostedException::AreaConfiguration, HostedException::ConfigPkg, nullptr));
}

void HostedBootstrapInfo::failWith(const HostedException& fallback) {
  // A local copy, since lastError is a member and would be gone once the callback destroys this
  // object.
  HostedException error(lastError.area != HostedException::AreaNoError ? lastError : fallback);
  callback->bootstrapFailed(error);
}

void HostedBootstrapInfo::bootstrapFailed(BootstrapRequest*, const HostedException& error) {
  // Copied before the reset, as the error passed in may belong to the request being destroyed.
  HostedException failure(error);
  request.reset();
  if (!strcmp(failure.code, HostedException::Network))
    vlog.debug("Bootstrap network failure");
  else
    vlog.error("Bootstrap failed: %s", failure.message);
  if (!bootstrapUris.empty())
    takeNext();
  else
    callback->bootstrapFailed(failure);
}

void HostedBootstrapInfo::bootstrapResponse(BootstrapRequest* fetch,
                                            const plat::SharedRef<BootstrapConfig>& received) {
  // A configuration fresh from a server ends the bootstrap phase; one
  // served from the cache does not.
  if (fetch->wasSent()) bootstrapUris.clear();
  // An own reference, taken before the request that delivered the configuration is destroyed.
  // fetch must not be used after the reset.
  plat::SharedRef<BootstrapConfig> config = received;
  request.reset();
  backoffSecs = config->maxBackoffSecs;
  params = config->parameters;

  std::vector<std::string> overrides;
  // The text before "=" must equal the product in full: for product "abc", "abc=x" counts and
  // "abcd=x" does not.
  for (const std::string& entry : split(infoOverride.getValuePtr(), ';')) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || entry.compare(0, eq, product) != 0 || eq != product.size())
      continue;
    std::string uri = entry.substr(eq + 1);
    if (triedServiceUris.count(uri) || contains(overrides, uri)) continue;
    overrides.push_back(std::move(uri));
  }

  auto found = params.find(product.c_str());
  bool haveProduct = found != params.end();
  if (haveProduct) {
    size_t first = serviceUris.size();
    // An address listed twice is still offered once; a long list is
    // checked against a set, not against the list itself.
    std::set<std::string> queued(serviceUris.begin(), serviceUris.end());
    for (std::string& uri : split(found->second.get(), ';')) {
      if (uri.empty() || triedServiceUris.count(uri) || contains(overrides, uri) ||
          !queued.insert(uri).second)
        continue;
      serviceUris.push_back(std::move(uri));
    }
    if (serviceUris.size() - first > 1) {
      rdr::PseudoRandomStream order = rdr::PseudoRandomStream::fromSeed(seed);
      rdr::shuffle(order, serviceUris.data() + first, serviceUris.size() - first);
    }
  }
  // takeNext() reads from the back, so the overrides go last and in reverse: overrides A, B are
  // stored as B, A, and A is handed out first.
  serviceUris.insert(serviceUris.end(), overrides.rbegin(), overrides.rend());

  if (haveProduct) {
    // No address here is new. If the configuration came from the cache, the remaining bootstrap
    // addresses are still listed, and the next start() turns to them.
    if (serviceUris.empty()) {
      vlog.debug("Ignoring config with no new values");
      failWith(HostedBootstrapException(HostedBootstrapException::NoBootstrap, nullptr));
      return;
    }
    takeNext();
    return;
  }
  vlog.error("Ignoring config with missing parameter %s", product.c_str());
  failWith(HostedBootstrapException(HostedBootstrapException::NoBootstrap,
                                    "Invalid Bootstrap config for product"));
}

} // namespace hosted
