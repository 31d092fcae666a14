#pragma once
// Stand-in for the service-address lookup until it exists: the interface
// the capabilities request uses, answering every start with the caller's
// last error (or "ConfigPkg" when none) from a timer.

#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <set>
#include <string>

namespace hosted {
class HostedContext;
class HostedHttpClient;
} // namespace hosted

namespace zedizazedevevavuru::pending {

class HostedBootstrapInfoCallback {
public:
  virtual void serviceUriReady(const char* uri) = 0;
  virtual void bootstrapFailed(const hosted::HostedException& error) = 0;
  virtual ~HostedBootstrapInfoCallback();
};

class HostedBootstrapInfo : private plat::Timer::Callback {
public:
  HostedBootstrapInfo(hosted::HostedContext* context, hosted::HostedHttpClient* httpClient,
                      HostedBootstrapInfoCallback* callback, const char* product);
  ~HostedBootstrapInfo() override;

  void start(const hosted::HostedException* lastError, int delayMs);
  void addTriedServiceUri(const char* uri) { triedServiceUris.insert(uri); }

  uint32_t maxBackoffSecs() const { return backoffSecs; }
  const hosted::BootstrapConfig::Parameters& parameters() const { return params; }

private:
  bool timerExpired(plat::Timer* timer) override;

  uint32_t backoffSecs;
  hosted::BootstrapConfig::Parameters params;
  HostedBootstrapInfoCallback* callback;
  std::set<std::string> triedServiceUris;
  hosted::HostedException lastError;
  plat::Timer fetchTimer;
};

} // namespace zedizazedevevavuru::pending
