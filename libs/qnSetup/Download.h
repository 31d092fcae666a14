#pragma once
// qnSetup::Download: one package file's HTTPS GET, with no time-out and a
// body of at most 1 GiB, reporting progress every 1000 ms. Only status 200
// counts as success.

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>

namespace http {
class HttpClient;
}

namespace qnSetup {

class Download : public http::HttpCallback, public plat::Timer::Callback {
public:
  enum { MaxBodyBytes = 1073741824, ProgressMs = 1000 };

  class Callback : public http::HttpCallback {
  public:
    virtual void progress(http::HttpRequest* request, int64_t received, int64_t total);
  };

  // Starts the request at once; creation failures throw.
  Download(Callback* owner, http::HttpClient* client, const char* uri);
  // Aborts a running request.
  ~Download() override;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;
  bool timerExpired(plat::Timer* timer) override;

  http::HttpRequest* getRequest() const { return request.get(); }

private:
  Callback* owner;
  plat::Timer timer;
  std::unique_ptr<http::HttpRequest> request;
};

} // namespace qnSetup
