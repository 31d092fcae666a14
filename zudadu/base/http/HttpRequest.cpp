/*
 * Supplies the defaults behind the request interface; a body's bytes are released with free() when
 * the last ResponseBody sharing their Buffer goes.
 */
#include "zudadu/base/http/HttpRequest.h"

#include <cstdlib>

namespace http {

ResponseBody::Buffer::~Buffer() { free(data); }

ResponseBody::ResponseBody(unsigned char* d, int len)
    : length(len), data(d), buffer(new Buffer(d)) {}

HttpCallback::~HttpCallback() = default;

bool HttpCallback::isSuccess(HttpRequest*, int status) { return status == 200; }

HttpRequest::~HttpRequest() = default;

int64_t HttpRequest::progress(int64_t* total) {
  if (total) *total = -1;
  return -1;
}

} // namespace http
