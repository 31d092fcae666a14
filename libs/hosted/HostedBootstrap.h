#pragma once
// hosted::HostedBootstrap runs a whole bootstrap: starting from the vendor's
// built-in configuration it fetches configurations from the bootstrap
// servers one request at a time, blacklists servers that fail at the
// network level, counts attempts against "_HostedBootstrapMaxAttempts" and
// hands every discovery address it learns to its callback, or one final
// error. Every hand-off goes through a 0 ms timer, so the callback may
// destroy the driver.

#include "libs/hosted/BootstrapClient.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/BootstrapProgress.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>

namespace hosted {

class HostedContext;
class HostedHttpClient;

// "_HostedBootstrapMaxAttempts": the most bootstrap requests one bootstrap
// makes (also the most bootstrap addresses a service lookup tries).
extern plat::IntParameter bootstrapMaxAttempts;

class HostedBootstrapCallback {
public:
  virtual void discoveryUriReady(const char* uri) = 0;
  virtual void bootstrapFailed(const HostedException& error) = 0;
  virtual ~HostedBootstrapCallback();
};

class HostedBootstrap : private plat::Timer::Callback, private BootstrapRequestCallback {
public:
  // context and client must outlive the driver; nothing starts before
  // start().
  HostedBootstrap(HostedContext* context, HostedHttpClient* client,
                  HostedBootstrapCallback* callback);
  // Never calls the callback.
  ~HostedBootstrap() override;
  HostedBootstrap(const HostedBootstrap&) = delete;
  HostedBootstrap& operator=(const HostedBootstrap&) = delete;

  // Resets the attempt count and goes on: the next discovery address, or
  // the next bootstrap request.
  void start();
  // "btp/max-backoff-secs" of the last configuration.
  uint32_t maxBackoffSecs() const { return progress.getMaxBackoffSecs(); }
  // Erases the context's bootstrap cache, when it has one.
  void clearCache();

  const BootstrapProgress& queues() const { return progress; }
  int attempts() const { return attemptCount; }
  // A bootstrap request is current.
  bool fetching() const { return request != nullptr; }

private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapResponse(BootstrapRequest* request,
                         const plat::SharedRef<BootstrapConfig>& config) override;
  void bootstrapFailed(BootstrapRequest* request, const HostedException& error) override;

  void continueBootstrap();
  void scheduleAttempt(int delayMs);
  void giveUp();
  void tryNext();

  HostedContext* context;
  HostedHttpClient* client;
  HostedBootstrapCallback* callback;
  BootstrapProgress progress;
  int attemptCount = 0;
  HostedException lastError;
  std::unique_ptr<BootstrapRequest> request;
  plat::Timer discoveryTimer;
  plat::Timer failureTimer;
  plat::Timer attemptTimer;
};

} // namespace hosted
