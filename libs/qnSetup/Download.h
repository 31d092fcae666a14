#pragma once
// qnSetup::Download: one package file's HTTPS GET, with no time-out and a
// body of at most 1 GiB, reporting progress every 1000 ms. Only status 200
// counts as success.
//
// No time-out, so that a slow link may take as long as it needs; but a
// download that receives nothing for StallMs once its response has begun
// (no body byte, no step of the request) is stalled: it is aborted and
// fails with the HTTP client's time-out text "Timed out fetching
// resource". Before the response's first byte a server (or a proxy that
// fetches the whole file first) may think for FirstByteMs. A download that
// moves, however slowly, never fails on time, and time in which the loop
// stood still (a modal box runs, the machine slept) does not count.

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
  enum { MaxBodyBytes = 1073741824, ProgressMs = 1000, StallMs = 60000, FirstByteMs = 300000 };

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
  // Also a stalled download's end: the request is gone then, and null is
  // passed.
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;
  bool timerExpired(plat::Timer* timer) override;

  http::HttpRequest* getRequest() const { return request.get(); }

  // Tests: the stall limit in ms instead of StallMs (0: StallMs again).
  static void setStallMsForTest(int ms);
  // Tests: the limit before the response in ms instead of FirstByteMs (0:
  // FirstByteMs again).
  static void setFirstByteMsForTest(int ms);

private:
  // Whether anything arrived since the last look; fails a stalled
  // download (true then: this object may be gone).
  bool checkStall();

  Callback* owner;
  plat::Timer timer;
  // Looks for a stall, a tenth of the stall limit apart (at most a
  // second).
  plat::Timer stallTimer;
  std::unique_ptr<http::HttpRequest> request;
  int stallMs;
  int firstByteMs;
  int64_t lastReceived = -1;
  int lastState = -1;
  bool lastBegun = false;
  int64_t lastActivity = 0;
  int64_t lastCheck = 0;
};

} // namespace qnSetup
