#pragma once
// http::HttpError: an HTTP response whose status the receiver refused.
// Message "HTTP status %d (%s)" with the status and its standard reason
// phrase (http::httpStatusText, not the phrase the server sent); type name
// "HttpStatus%d".

#include "zudadu/base/plat/Exception.h"

namespace http {

class HttpError : public plat::Exception {
public:
  explicit HttpError(int status);
  ~HttpError() override;

  int status;
};

} // namespace http
