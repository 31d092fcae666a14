#pragma once
// zedizazedevevavuru::CapsException: an error of the capabilities requests'
// own making, always in the "Application" area.

#include "libs/hosted/HostedException.h"

namespace zedizazedevevavuru {

class CapsException : public hosted::HostedException {
public:
  static const char* const Obsolete;     // "CAPSObsolete": "Software update required"
  static const char* const BadRedirect;  // "CAPSBadRedirect": "Bad redirect"
  static const char* const NoCreds;      // "CAPSNoCreds": "Credentials required but not available"

  // Another code carries no message of its own.
  explicit CapsException(const char* code);
  ~CapsException() override;
  CapsException(const CapsException&) = default;
  CapsException& operator=(const CapsException&) = default;
};

} // namespace zedizazedevevavuru
