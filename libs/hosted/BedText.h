#pragma once
// The readable text form of BED values, and the body formatters that the
// cloud request code applies to request and response bodies before it logs
// them. The text is for people; nothing parses it back.

#include "libs/hosted/Bed.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>

namespace hosted {

// The text form of v from indent 0.
plat::String bedToText(const BedValue& v);

// The body decoded (contentType checked, a map required) and written as
// bedToText does, or "<not BED-encoded data: %s>" with the message of the
// plat::Exception that stopped it. Other exceptions pass on.
plat::String bedBodyToText(const void* body, size_t length, const char* contentType);

// A formatter of bodies for the debug log.
class HostedFormatCallback {
public:
  virtual ~HostedFormatCallback();
  // A new text for the body (contentType may be null).
  virtual plat::String format(const char* contentType, size_t length, const void* body) = 0;
};

// Formats with bedBodyToText.
class BedFormatCallback : public HostedFormatCallback {
public:
  plat::String format(const char* contentType, size_t length, const void* body) override;
};

// A content type without "json" in it goes to the BED formatter; otherwise
// the body is parsed as JSON and written back, or "<not JSON-encoded data:
// %s>".
class JsonFormatCallback : public HostedFormatCallback {
public:
  plat::String format(const char* contentType, size_t length, const void* body) override;
};

// The two formatters, alive for the whole program.
extern HostedFormatCallback* const bedFormatCallback;
extern HostedFormatCallback* const jsonFormatCallback;

} // namespace hosted
