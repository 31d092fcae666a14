#pragma once
// hosted::BootstrapRequest asks one bootstrap address for its configuration
// document on behalf of one caller; hosted::BootstrapClient makes the GETs,
// shares one open GET among all requests for the same address, parses and
// verifies the answer once, stores it in the bootstrap cache and hands it to
// every waiting request. A request for the cache's source address is
// answered from a fresh cache without any traffic.

#include "libs/hosted/HostedRequest.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <vector>

namespace hosted {

class BootstrapConfig;
class BootstrapRequest;
class HostedContext;
class HostedException;
class HostedHttpClient;

class BootstrapRequestCallback {
public:
  virtual void bootstrapResponse(BootstrapRequest* request,
                                 const plat::SharedRef<BootstrapConfig>& config) = 0;
  virtual void bootstrapFailed(BootstrapRequest* request, const HostedException& error) = 0;
  virtual ~BootstrapRequestCallback();
};

class BootstrapRequest : public plat::Timer::Callback {
public:
  // Starts a 0 ms timer; nothing happens before it fires. context and
  // client must outlive the request.
  BootstrapRequest(const HostedContext* context, HostedHttpClient* client,
                   BootstrapRequestCallback* callback, const char* uri);
  // Detaches from the client (no callback follows) and cancels the timer.
  ~BootstrapRequest() override;
  BootstrapRequest(const BootstrapRequest&) = delete;
  BootstrapRequest& operator=(const BootstrapRequest&) = delete;

  bool timerExpired(plat::Timer* timer) override;

  const char* getUri() const { return uri.c_str(); }
  bool wasSent() const { return sent; }

private:
  friend class BootstrapClient;

  const HostedContext* context;
  HostedHttpClient* client;
  BootstrapRequestCallback* callback;
  plat::String uri;
  plat::Timer timer;
  bool sent = false;
};

class BootstrapClient : public HostedRequestCallback {
public:
  BootstrapClient(HostedHttpClient* client, const plat::SharedRef<HostedContext>& context);
  ~BootstrapClient() override;
  BootstrapClient(const BootstrapClient&) = delete;
  BootstrapClient& operator=(const BootstrapClient&) = delete;

  // add: join the open GET for uri or start one; !add: leave every GET.
  void attach(const char* uri, BootstrapRequest* request, bool add);

  // HostedRequestCallback
  void requestComplete(HostedRequest* request, plat::MBuf<unsigned char> body,
                       const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  bool isSuccess(HostedRequest* request, int status) override;

  // The number of GETs in flight.
  size_t openRequests() const { return requests.size(); }

private:
  struct Entry {
    plat::SharedRef<HostedRequest> get;
    std::vector<BootstrapRequest*> waiting;
  };
  // Removes the entry of get and returns it.
  Entry take(HostedRequest* get);

  HostedHttpClient* client;
  // Not owned: the HTTP client's TLS factory keeps it alive.
  const HostedContext* context;
  std::vector<Entry> requests;
};

} // namespace hosted
