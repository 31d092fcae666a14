#pragma once
// The reason phrases of HTTP status codes.

namespace http {

// The standard phrase of status ("Not Found" for 404), "Unknown Error" for
// a code without one.
const char* httpStatusText(int status);

} // namespace http
