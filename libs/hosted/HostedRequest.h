#pragma once
// hosted::HostedRequest: one HTTP exchange with the cloud services. It adds
// the cloud headers (business and action identifiers, accepted media
// types, optional credentials), applies "HostedRequestTimeout", dumps the
// traffic when "_HostedRequestDump" asks for it and reports through a
// hosted::HostedRequestCallback.

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace hosted {

class HostedContext;
class HostedFormatCallback;
class HostedHttpClient;
class HostedRequest;

class HostedRequestCallback {
public:
  virtual ~HostedRequestCallback();
  // Success: the response body (taken over) and its "Content-Type", or
  // null when it has none.
  virtual void requestComplete(HostedRequest* request, plat::MBuf<unsigned char> body,
                               const char* contentType) = 0;
  // A transport failure, or an http::HttpError for a refused status.
  virtual void requestFailed(HostedRequest* request, const plat::Exception& error) = 0;
  // Whether the status counts as success.
  virtual bool isSuccess(HostedRequest* request, int status) = 0;
};

class HostedRequest : public http::HttpCallback {
public:
  // Built, not started. body may be empty; contentType is its media type.
  // An authenticated request must go to an "https://" address.
  HostedRequest(HostedHttpClient* client, const char* url, HostedRequestCallback* callback,
                const HostedContext& context, bool authenticate, const char* method,
                const plat::MBuf<unsigned char>& body, const char* contentType);
  ~HostedRequest() override;
  HostedRequest(const HostedRequest&) = delete;
  HostedRequest& operator=(const HostedRequest&) = delete;

  void setBasicAuth(const char* user, const char* password);
  void setHeader(const char* name, const char* value);
  // ms plus 15000 plus a quarter of ms below 60000 ms, else plus 15000.
  void setTimeoutWithMargin(int ms);
  void setCloseConnection();
  // Milliseconds since the request started.
  int64_t elapsedMs() const;
  // Dumps the request when asked and starts it; called once.
  void start();

  // text unchanged when it is only ASCII letters and digits, else "_" and
  // its URL-safe Base64 form without padding.
  static plat::String encodePrincipal(const char* text);
  // The value of a header (name ignoring case), or null.
  static const char* findHeader(const plat::StringMapNoCase& headers, const char* name);
  // The time-out in ms for a number of seconds.
  static int timeoutMs(int seconds);

  http::HttpRequest* getHttpRequest() const { return httpRequest.get(); }
  const char* getUrl() const { return url.c_str(); }

  // http::HttpCallback
  bool isSuccess(http::HttpRequest* request, int status) override;
  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;

private:
  std::unique_ptr<http::HttpRequest> httpRequest;
  HostedFormatCallback* formatCallback;
  HostedRequestCallback* callback;
  plat::String url;
  int64_t startedAt = 0;
};

} // namespace hosted
