#pragma once
// hosted::HostedHttpClient: the HTTP client of cloud traffic. Its TLS
// trusts only the vendor configuration's certificates and presents the
// context's client certificate when the context has both certificate and
// key. It owns the bootstrap client that shares GETs among its requests.

#include "zudadu/base/plat/SharedRef.h"

#include <memory>

namespace http {
class NativeHttpClient;
}

namespace hosted {

class BootstrapClient;
class HostedContext;
class HostedFormatCallback;

class HostedHttpClient {
public:
  // formatCallback renders bodies in the traffic dump; may be null.
  HostedHttpClient(const plat::SharedRef<HostedContext>& context,
                   HostedFormatCallback* formatCallback);
  // The bootstrap client goes first, then the HTTP client.
  ~HostedHttpClient();
  HostedHttpClient(const HostedHttpClient&) = delete;
  HostedHttpClient& operator=(const HostedHttpClient&) = delete;

  std::unique_ptr<http::NativeHttpClient> httpClient;
  std::unique_ptr<BootstrapClient> bootstrapClient;
  HostedFormatCallback* formatCallback;
};

} // namespace hosted
