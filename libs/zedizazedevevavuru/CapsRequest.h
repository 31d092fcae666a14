#pragma once
// zedizazedevevavuru::CapsRequest: one call to a cloud service (a method, a
// path below the service's base address, an optional JSON body). The base
// address comes from the CapsClient or else from a bootstrap; the call may
// carry bearer or user/password credentials; it waits on "Retry-After",
// moves to another service node on network and server errors (at most
// "_HostedCapsMaxAttempts" nodes), follows 307/308 redirects to https
// addresses only, and ends in exactly one callback on the event loop.

#include "libs/hosted/HostedBootstrapInfo.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/HostedRequest.h"
#include "libs/zedizazedevevavuru/CapsCredProvider.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/StringSet.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>

namespace zedizazedevevavuru {

class CapsClient;
class CapsRequest;

class CapsRequestCallback {
public:
  // The reply body (valid during the call only) and its "Content-Type", or
  // null when it has none.
  virtual void requestComplete(CapsRequest* request, const plat::MBuf<unsigned char>& body,
                               const char* contentType) = 0;
  virtual void requestFailed(CapsRequest* request, const hosted::HostedException& error) = 0;
  // Which final HTTP statuses count as success.
  virtual bool isSuccess(CapsRequest* request, int status) = 0;
  virtual ~CapsRequestCallback();
};

class CapsRequest : public hosted::HostedBootstrapInfoCallback,
                    public hosted::HostedRequestCallback,
                    public plat::Timer::Callback {
public:
  // The provider the setters fill in: the token, else user and password.
  class DummyCapsCredProvider : public CapsCredProvider {
  public:
    explicit DummyCapsCredProvider(CapsClient* client);
    ~DummyCapsCredProvider() override;
    bool getBearerToken(plat::String& token) override;
    bool getUserPassword(plat::String& user, plat::String& password) override;
    std::unique_ptr<Outcome> onSuccess(CapsRequest* request) override;
    std::unique_ptr<Outcome> onFailure(CapsRequest* request,
                                       const hosted::HostedException& error) override;

    plat::String token;
    plat::String user;
    plat::String password;
  };

  // Without credentials. serviceIndex: a CapsClient::Service. body may be
  // empty (then no body is sent).
  CapsRequest(CapsClient* client, int serviceIndex, const char* path,
              CapsRequestCallback* callback, const char* method,
              const plat::MBuf<unsigned char>& body);
  // With the provider's credentials (not owned; it must outlive the
  // request); credentialsRequired: fail rather than send without them.
  CapsRequest(CapsCredProvider* credPdr, int serviceIndex, const char* path,
              CapsRequestCallback* callback, bool credentialsRequired, const char* method,
              const plat::MBuf<unsigned char>& body);
  // Nothing is reported after destruction.
  ~CapsRequest() override;
  CapsRequest(const CapsRequest&) = delete;
  CapsRequest& operator=(const CapsRequest&) = delete;

  // Credentials of the built-in provider, then required. Only when no
  // provider is set yet (fatal assertion "!credPdr").
  void setBearerToken(const char* token);
  void setUserPassword(const char* user, const char* password);

  // Begins the call; the result comes later, never from inside start.
  void start();

  // The "code" members of a 409 reply's "errors" entries, the "field"
  // members of a 400 reply's; an empty set for another error or a body
  // that does not hold such a list.
  static plat::StringSet conflictCodes(const hosted::HostedException& error,
                                       const plat::MBuf<unsigned char>& body,
                                       const char* contentType);
  static plat::StringSet badRequestFields(const hosted::HostedException& error,
                                          const plat::MBuf<unsigned char>& body,
                                          const char* contentType);

  // The "Retry-After" delay in ms, before the 60000 ms cap: -1 when value
  // is null or offers none. clockSkew is added to a date; now is the
  // local wall-clock time (100 ns ticks).
  static int retryAfterMs(const char* value, int64_t clockSkew, int64_t now);

  const char* getPath() const { return path.c_str(); }
  // The full address of the last attempt.
  const char* getUrl() const { return url.c_str(); }
  const char* getServiceUri() const { return serviceUri.get(); }
  // The last HTTP status, -1 before any reply.
  int getStatus() const { return status; }
  // The last reply's headers (replaced with each final reply).
  const plat::StringMapNoCase& getResponseHeaders() const { return responseHeaders; }
  int64_t getClockSkew() const { return clockSkew; }

  // hosted::HostedBootstrapInfoCallback
  void serviceUriReady(const char* uri) override;
  void bootstrapFailed(const hosted::HostedException& error) override;
  // hosted::HostedRequestCallback
  void requestComplete(hosted::HostedRequest* request, plat::MBuf<unsigned char> body,
                       const char* contentType) override;
  void requestFailed(hosted::HostedRequest* request, const plat::Exception& error) override;
  bool isSuccess(hosted::HostedRequest* request, int status) override;
  // plat::Timer::Callback
  bool timerExpired(plat::Timer* timer) override;

private:
  enum Outcome { Failed, Received };

  void send(const char* url);
  // send, a failure of which ends the request (and, with
  // forgetServiceUri, drops the client's address of the service).
  void sendOrFinish(const char* url, bool forgetServiceUri = false);
  void switchNode(const hosted::HostedException& error);
  bool followRedirect(const char* location);
  // Reports the end; touches no field after the callback.
  void finish(Outcome outcome, const hosted::HostedException& error);
  static plat::StringSet errorMembers(const char* wantedCode, const char* member,
                                      const hosted::HostedException& error,
                                      const plat::MBuf<unsigned char>& body,
                                      const char* contentType);

  CapsClient* client;
  int serviceIndex;
  plat::String path;
  plat::String method;
  plat::MBuf<unsigned char> body;
  CapsRequestCallback* callback;
  CapsCredProvider* credPdr;
  DummyCapsCredProvider dummyPdr;
  bool credentialsRequired;
  hosted::HostedBootstrapInfo bootstrapInfo;
  std::unique_ptr<hosted::HostedRequest> httpRequest;
  plat::String serviceUri;
  plat::String url;
  plat::Timer retryTimer;
  plat::Timer noCredsTimer;
  bool credentialsApplied = false;
  int nodeAttempts = 0;
  int retryAfterCount = 0;
  int redirectCount = 0;
  plat::StringMapNoCase responseHeaders;
  int status = -1;
  plat::MBuf<unsigned char> responseBody;
  int64_t clockSkew = 0;
};

} // namespace zedizazedevevavuru
