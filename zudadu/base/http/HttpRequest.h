#pragma once
// One asynchronous HTTP/1.1 exchange as its callers see it
// (http::HttpRequest), the interface through which they hear its outcome
// (http::HttpCallback) and the received body (http::ResponseBody).
//
// Callback contract: isSuccess is called once, after the status line and
// headers and before any body byte (returning false fails the request with
// an http::HttpError; the request must not be deleted inside it). Then
// exactly one of requestComplete and requestFailed follows for every
// started request, unless the request is deleted first (no callback comes
// then). Both final reports are the request's last action: the callback may
// delete the request inside them. The exception given to requestFailed is
// valid only during the call.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/SharedRef.h"

#include <cstdint>

namespace http {

// The bytes of a received body, shared by every copy; the last copy frees
// them. Empty (length 0, data null) when no body arrived.
class ResponseBody {
public:
  struct Buffer {
    explicit Buffer(unsigned char* d) : data(d) {}
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    unsigned char* data;  // malloc'd
  };

  ResponseBody() = default;
  // Takes over data (malloc'd, at least length bytes).
  ResponseBody(unsigned char* data, int length);

  int length = 0;
  const unsigned char* data = nullptr;

private:
  plat::SharedRef<Buffer> buffer;
};

class HttpRequest;

class HttpCallback {
public:
  virtual ~HttpCallback();
  // True only for 200 by default.
  virtual bool isSuccess(HttpRequest* request, int status);
  virtual void requestComplete(HttpRequest* request) = 0;
  virtual void requestFailed(HttpRequest* request, const plat::Exception& error) = 0;
};

class HttpRequest {
public:
  enum State {
    Created = 0,
    Failed = 1,
    HttpFailed = 2,
    Connecting = 3,
    Sending = 4,
    ReadingBody = 6,
    Complete = 7,
  };

  // Deleting a request that has not finished aborts it.
  virtual ~HttpRequest();
  // Time-out per phase in ms; negative: none.
  virtual void setTimeout(int ms) = 0;
  // Sets, or with a null user removes, the "Authorization" header.
  virtual void setBasicAuth(const char* user, const char* password) = 0;
  // The largest response body accepted.
  virtual void setMaxBodySize(int bytes) = 0;
  virtual void setHeader(const char* name, const char* value) = 0;
  // The request body with its type ("Content-Type", "Content-Length").
  virtual void setBody(const char* contentType, const plat::MBuf<unsigned char>& body) = 0;
  // A newly made connection is asked to close after this exchange.
  virtual void setCloseNewConnection() = 0;
  // Starts the exchange; once only, cb not null.
  virtual void start(HttpCallback* cb) = 0;

  virtual int state() = 0;
  virtual const char* url() = 0;
  virtual const char* method() = 0;
  virtual const plat::MBuf<unsigned char>& body() = 0;
  virtual const plat::StringMapNoCase& headers() = 0;
  // Monotonic times (100 ns ticks); -1 until they happen. The connect
  // start stays -1 when an idle connection was re-used.
  virtual int64_t startTime() = 0;
  virtual int64_t connectStartTime() = 0;
  virtual int64_t sentTime() = 0;
  // The first byte of the response (an interim one included) came in.
  virtual int64_t responseStartTime() = 0;
  virtual int64_t endTime() = 0;
  // Only once the status line was read (a fatal assertion before).
  virtual int statusCode() = 0;
  virtual const plat::StringMapNoCase& responseHeaders() = 0;
  virtual ResponseBody responseBody() = 0;
  // Body bytes received so far; the announced length (or -1) through
  // total. The default knows nothing: -1 both.
  virtual int64_t progress(int64_t* total);
};

} // namespace http
