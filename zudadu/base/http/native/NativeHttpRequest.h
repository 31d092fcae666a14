#pragma once
// http::NativeHttpRequest: one HTTP/1.1 exchange of an
// http::NativeHttpClient. It takes a connection for its origin from the
// client's pool, writes the request head and body, reads the status line,
// the headers and a fixed-length or chunked body, gives the connection
// back (or discards it) and reports once to its http::HttpCallback.
// Everything runs on the thread's event loop: connection readiness, the
// pool's connector and one timer (time-out and deferred failure report).
// Interim 1xx responses other than 101 are skipped, at most
// MaxInterimResponses of them. Redirects are not followed and nothing is
// re-sent. Log source "HttpRequest".
//
// A server that keeps sending cannot hold the loop: one call reads at most
// one rdr::ReadBudget of the response, then the reading resumes from a 0 ms
// timer on the next turn, so the time-out and everything else on the loop
// run on time.

#include "zudadu/base/http/HttpHeaderParser.h"
#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/ReadBudget.h"

#include <memory>

namespace http {

class NativeHttpClient;

class NativeHttpRequest : public HttpRequest,
                          public plat::Timer::Callback,
                          public io::IoHandler,
                          public io::IoConnected {
public:
  // Interim responses accepted before the final one; one more fails the
  // request ("Too many interim responses").
  static constexpr int MaxInterimResponses = 10;

  // Made by NativeHttpClient::createRequest; target: the path and query
  // of the request line ("/path?query").
  NativeHttpRequest(NativeHttpClient* client, const char* url, const char* hostPort,
                    const char* origin, const char* target, const char* method);
  // Aborts: a held connection is discarded ("request aborted") and shut
  // down, a connector still connecting is deleted; no callback comes.
  ~NativeHttpRequest() override;
  NativeHttpRequest(const NativeHttpRequest&) = delete;
  NativeHttpRequest& operator=(const NativeHttpRequest&) = delete;

  void setTimeout(int ms) override;
  void setBasicAuth(const char* user, const char* password) override;
  void setMaxBodySize(int bytes) override;
  void setHeader(const char* name, const char* value) override;
  void setBody(const char* contentType, const plat::MBuf<unsigned char>& body) override;
  void setCloseNewConnection() override;
  void start(HttpCallback* cb) override;

  int state() override { return state_; }
  const char* url() override { return url_.c_str(); }
  const char* method() override { return method_.c_str(); }
  const plat::MBuf<unsigned char>& body() override { return body_; }
  const plat::StringMapNoCase& headers() override { return headers_; }
  int64_t startTime() override { return startTime_; }
  int64_t connectStartTime() override { return connectStartTime_; }
  int64_t sentTime() override { return sentTime_; }
  int64_t responseStartTime() override { return responseStartTime_; }
  int64_t endTime() override { return endTime_; }
  int statusCode() override;
  const plat::StringMapNoCase& responseHeaders() override { return parser->headers; }
  ResponseBody responseBody() override { return responseBody_; }
  int64_t progress(int64_t* total) override;
  // The connector's progress report keeps its own meaning beside it.
  using io::IoConnected::progress;

  const char* origin() const { return origin_.c_str(); }
  int timeout() const { return timeoutMs; }
  int maxBodySize() const { return maxBodySize_; }

  bool timerExpired(plat::Timer* timer) override;
  void connected(io::IoConnector* connector, io::Io* io) override;
  void failed(io::IoConnector* connector, const plat::Exception& e) override;
  void readable(io::Io* io) override;
  void writable(io::Io* io) override;
  void shutdownComplete(io::Io* io) override;

private:
  using Step = bool (NativeHttpRequest::*)();

  void sendRequest();
  void sendBody();
  void fail(const plat::Exception& e);
  // The pending failure, reported from the timer on the next loop turn.
  void failWith(std::unique_ptr<plat::Exception> e);
  void dropConnection(const char* reason);
  void complete();

  bool readStatusAndHeaders();
  bool readFixedBody();
  bool readChunkSize();
  bool readChunkData();
  bool readTrailer();
  // Copies up to remaining bytes into the body buffer; true once none are
  // left, false when the input ran dry first.
  bool copyBody();
  // The limit check and the buffer's room for remaining more bytes.
  void reserveBody(bool exact);

  NativeHttpClient* client;
  plat::String url_, origin_, target_, method_;
  HttpCallback* callback = nullptr;
  plat::Timer timer;
  // Resumes reading on the next turn once a turn's budget was spent.
  plat::Timer resumeTimer;
  rdr::ReadBudget budget;
  int interimResponses = 0;
  int timeoutMs = 15000;
  int maxBodySize_ = 1048576;
  int64_t startTime_ = -1, connectStartTime_ = -1, sentTime_ = -1, responseStartTime_ = -1,
          endTime_ = -1;
  int state_ = Created;
  io::Io* io = nullptr;
  std::unique_ptr<io::IoConnector> connector;
  std::unique_ptr<plat::Exception> error;
  plat::StringMapNoCase headers_;
  plat::MBuf<unsigned char> body_;
  std::unique_ptr<rdr::MemInStream> bodyStream;
  bool closeNewConnection = false;
  bool bodyPending = false;
  std::unique_ptr<HttpResponseHeaderParser> parser;
  // The received body: malloc'd (freed with free()), grown to the announced
  // length at once; a large one of known length asks for large pages.
  unsigned char* data = nullptr;
  int dataLen = 0;
  int dataCap = 0;
  ResponseBody responseBody_;
  Step readStep;
  int remaining = -1;
  int contentLength = -1;
  int refusedStatus = 0;
};

// Test seam: allocations of the response body larger than this many bytes
// fail as if the system had no memory left (0: no limit).
void setBodyAllocLimitForTest(size_t bytes);
// Test seam: the thread's CPU time (microseconds) spent so far growing
// response body buffers. A sanitizer's allocator touches every page of a
// large buffer at once (tens of milliseconds for 64 MiB), which a plain
// build's does not; a test of the loop's pace can leave that out.
int64_t bodyAllocCpuUsForTest();

} // namespace http
