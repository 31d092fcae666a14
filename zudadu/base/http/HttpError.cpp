/*
 * Turns a refused status into an exception whose type name carries the number, so 404 gives
 * "HttpStatus404".
 */
#include "zudadu/base/http/HttpError.h"

#include "zudadu/base/http/HttpStatus.h"

#include <cstdio>

namespace http {

HttpError::HttpError(int st) : plat::Exception(1, "HTTP status %d (%s)", st, httpStatusText(st)), status(st) {
  char tag[32];
  snprintf(tag, sizeof(tag), "HttpStatus%d", st);
  setTypeName(tag);
}

HttpError::~HttpError() = default;

} // namespace http
