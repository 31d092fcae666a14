#pragma once
// hosted::HostedBootstrapException: a bootstrap that cannot go on, always
// in the "Bootstrap" area.

#include "libs/hosted/HostedException.h"

namespace hosted {

class HostedBootstrapException : public HostedException {
public:
  static const char* const NoBootstrap;     // "BTPNoBootstrap": "No more Bootstrap servers"
  static const char* const BootstrapLimit;  // "BTPBootstrapLimit": "Gave up after too many attempts"

  // message null: the code's own message (none for other codes).
  HostedBootstrapException(const char* code, const char* message);
  // Code and message derived from another error.
  explicit HostedBootstrapException(const plat::Exception& cause);
  ~HostedBootstrapException() override;
  HostedBootstrapException(const HostedBootstrapException&) = default;
  HostedBootstrapException& operator=(const HostedBootstrapException&) = default;
};

} // namespace hosted
