#pragma once
// hosted::HostedBootstrapInfo finds the service addresses of one product:
// it fetches signed bootstrap configurations from the bootstrap servers of
// the vendor's built-in configuration (a fresh cache entry is served first,
// without traffic), reads the product's parameter (addresses separated by
// ";") and hands out one address per start(). An address handed out is
// never offered again. Servers and addresses are shuffled with a seed from
// the machine's host name: one machine keeps one order, machines spread over
// the servers. Addresses in "_HostedBootstrapInfoOverride"
// ("product=address;...") come before the configured ones.

#include "libs/hosted/BootstrapClient.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace hosted {

class HostedContext;
class HostedHttpClient;

class HostedBootstrapInfoCallback {
public:
  virtual void serviceUriReady(const char* uri) = 0;
  virtual void bootstrapFailed(const HostedException& error) = 0;
  virtual ~HostedBootstrapInfoCallback();
};

class HostedBootstrapInfo : private plat::Timer::Callback, private BootstrapRequestCallback {
public:
  // context and client must outlive the object; nothing starts before
  // start().
  HostedBootstrapInfo(HostedContext* context, HostedHttpClient* client,
                      HostedBootstrapInfoCallback* callback, const char* product);
  // Never calls the callback.
  ~HostedBootstrapInfo() override;
  HostedBootstrapInfo(const HostedBootstrapInfo&) = delete;
  HostedBootstrapInfo& operator=(const HostedBootstrapInfo&) = delete;

  // Asks for the next address after delayMs; lastError is the failure of
  // the previous address (null on the first call). The answer comes
  // through the callback, which may destroy this object. Only while no
  // fetch runs and no answer is pending.
  void start(const HostedException* lastError, int delayMs);
  // Drops a running fetch and a pending answer.
  void cancel();
  // An address the user already uses (found elsewhere): never offered.
  void addTriedServiceUri(const char* uri) { triedServiceUris.insert(uri); }

  // Of the newest configuration, read together with each address.
  uint32_t maxBackoffSecs() const { return backoffSecs; }
  const BootstrapConfig::Parameters& parameters() const { return params; }

  // The bootstrap addresses still to fetch (the last one next).
  const std::vector<std::string>& pendingBootstrap() const { return bootstrapUris; }

  // The bootstrap addresses one lookup fetches, the last one first: one
  // random document of every server of builtIn (a server whose address
  // begins the cached address has none), shuffled, then the cached address
  // (null: none); at most maxAttempts, those fetched first kept.
  static std::vector<std::string> bootstrapList(const BootstrapConfig& builtIn,
                                                const char* cachedUri, uint64_t seed,
                                                int maxAttempts);
  // The seed of a host name (null hashes like the empty text).
  static uint64_t seedOf(const char* hostName);

private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapResponse(BootstrapRequest* request,
                         const plat::SharedRef<BootstrapConfig>& config) override;
  void bootstrapFailed(BootstrapRequest* request, const HostedException& error) override;

  void buildBootstrapList();
  void takeNext();
  void fail();
  // lastError when the user gave one, else fallback.
  void failWith(const HostedException& fallback);

  HostedContext* context;
  HostedHttpClient* client;
  HostedBootstrapInfoCallback* callback;
  std::string product;
  uint64_t seed;
  bool started = false;
  uint32_t backoffSecs;
  BootstrapConfig::Parameters params;
  std::vector<std::string> serviceUris;
  std::set<std::string> triedServiceUris;
  std::vector<std::string> bootstrapUris;
  HostedException lastError;
  std::unique_ptr<BootstrapRequest> request;
  plat::Timer fetchTimer;
};

} // namespace hosted
