/*
 * Drives the bootstrap as a loop of timers and requests. start offers a queued discovery address
 * if there is one, otherwise it schedules an attempt; the attempt takes the next bootstrap address
 * and creates a request, whose configuration refills the queues or whose failure leads to another
 * attempt. After a discovery address is handed to the callback the loop rests until start is
 * called again, which also renews the attempt allowance.
 */
#include "libs/hosted/HostedBootstrap.h"

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/HostedBootstrapException.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/plat/Log.h"

#include <cstring>
#include <string>

namespace hosted {

plat::IntParameter bootstrapMaxAttempts("_HostedBootstrapMaxAttempts",
                                        "Maximum number of Bootstrap attempts before giving up.", 6,
                                        true, nullptr, 1, 2147483647);

namespace {

plat::LogSrc vlog("HostedBootstrap");

const int retryDelayMs = 100;

} // namespace

HostedBootstrapCallback::~HostedBootstrapCallback() = default;

HostedBootstrap::HostedBootstrap(HostedContext* context_, HostedHttpClient* client_,
                                 HostedBootstrapCallback* callback_)
  : context(context_),
    client(client_),
    callback(callback_),
    progress(context_->userName.get()),
    lastError(HostedException::noError()),
    discoveryTimer(this),
    failureTimer(this),
    attemptTimer(this) {
  progress.addConfig(*context_->vendorConfig->bootstrapConfig);
}

HostedBootstrap::~HostedBootstrap() {
  discoveryTimer.cancel();
  failureTimer.cancel();
  attemptTimer.cancel();
  request.reset();
}

void HostedBootstrap::start() {
  attemptCount = 0;
  continueBootstrap();
}

void HostedBootstrap::clearCache() {
  if (BootstrapCache* cache = context->bootstrapCache.get()) cache->clear();
}

void HostedBootstrap::continueBootstrap() {
  if (progress.discoveryEmpty())
    scheduleAttempt(0);
  else
    discoveryTimer.start(0);
}

void HostedBootstrap::scheduleAttempt(int delayMs) {
  // The response handlers must reset request before coming here, or no further attempt would be
  // scheduled and the bootstrap would stall.
  if (request) return;
  // With a limit of 6, the sixth call still starts the timer and the seventh gives up.
  if (attemptCount >= bootstrapMaxAttempts.getValue()) {
    giveUp();
    return;
  }
  attemptCount++;
  attemptTimer.start(delayMs);
}

void HostedBootstrap::giveUp() {
  lastError = HostedBootstrapException(HostedBootstrapException::BootstrapLimit, nullptr);
  failureTimer.start(0);
}

void HostedBootstrap::tryNext() {
  const char* preferred = nullptr;
  BootstrapCache* cache = context->bootstrapCache.get();
  if (cache && cache->beforeHardLimit()) preferred = cache->sourceUrl.get();
  if (progress.bootstrapEmpty()) {
    vlog.info("Bootstrap failed");
    // The error of the last failed request survives an empty queue; this code is reported only
    // when none is recorded.
    if (lastError.area == HostedException::AreaNoError)
      lastError = HostedBootstrapException(HostedBootstrapException::NoBootstrap, nullptr);
    failureTimer.start(0);
    return;
  }
  const char* uri = progress.nextBootstrap(preferred);
  std::unique_ptr<BootstrapRequest> next(new BootstrapRequest(context, client, this, uri));
  request = std::move(next);
  vlog.debug("Trying %s...", uri);
}

bool HostedBootstrap::timerExpired(plat::Timer* timer) {
  // The callback may destroy this object: nothing of it is touched after.
  if (timer == &discoveryTimer) {
    // Copied because the pointer leads into progress, which goes away if the callback destroys
    // this object.
    std::string uri = progress.nextDiscovery();
    callback->discoveryUriReady(uri.c_str());
  } else if (timer == &failureTimer) {
    HostedException error(lastError);
    error.area = HostedException::AreaBootstrap;
    callback->bootstrapFailed(error);
  } else if (timer == &attemptTimer) {
    tryNext();
  }
  return false;
}

void HostedBootstrap::bootstrapResponse(BootstrapRequest*,
                                        const plat::SharedRef<BootstrapConfig>& config) {
  // Must precede addConfig, which raises the generation: afterwards this would discard documents
  // of the new batch.
  progress.requestSucceeded();
  // The reference may belong to the request destroyed next, so a share is held until the
  // configuration is queued.
  plat::SharedRef<BootstrapConfig> keep = config;
  request.reset();
  lastError = HostedException::noError();
  progress.addConfig(*keep);
  continueBootstrap();
}

void HostedBootstrap::bootstrapFailed(BootstrapRequest*, const HostedException& error) {
  lastError = error;
  vlog.info("%s", error.message);
  request.reset();
  clearCache();
  // Only these two codes drop the server's other documents; after a different error they stay
  // queued and can still be tried.
  if (!strcmp(lastError.code, HostedException::Network) ||
      !strcmp(lastError.code, "HTTPInternalServerError"))
    progress.requestFailed();
  scheduleAttempt(retryDelayMs);
}

} // namespace hosted
