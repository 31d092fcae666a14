#pragma once
// The entry point of the capabilities library: the hosted client context
// built from "CloudConfig.pkg", the long-lived capabilities client with the
// base address of each cloud service as the last bootstrap found it, and
// the per-program persistent store of the cloud files.

#include "libs/hosted/BootstrapConfig.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hosted {
class HostedContext;
class HostedHttpClient;
} // namespace hosted

namespace os {
class PersistentStore;
class PersistentStoreFile;
} // namespace os

namespace plat {
class LogSrc;
}

namespace zedizazedevevavuru {

class CapsClient {
public:
  enum Service { AuthService = 0, DirectoryService = 1, PresenceService = 2, ServiceCount = 3 };

  class Listener {
  public:
    virtual ~Listener() = default;
    // A service address was recorded; parameters: those of the bootstrap
    // result that produced it.
    virtual void uriRecorded(const hosted::BootstrapConfig::Parameters& parameters) = 0;
  };

  CapsClient(const plat::SharedRef<hosted::HostedContext>& context,
             hosted::HostedHttpClient* hostedHttpClient);
  virtual ~CapsClient();
  CapsClient(const CapsClient&) = delete;
  CapsClient& operator=(const CapsClient&) = delete;

  // "enterprise/auth-uris", "enterprise/directory-uris",
  // "enterprise/presence-uris"; another index is a fatal assertion.
  static const char* serviceName(int index);
  // The index of a name (case-insensitive); an unknown name is a fatal
  // assertion.
  static int serviceIndex(const char* name);

  const char* getServiceUri(int index) const;
  void clearServiceUri(int index);
  void recordServiceUri(int index, const char* uri, uint32_t maxBackoffSecs,
                        const hosted::BootstrapConfig::Parameters& parameters);
  // Removes the listener, then appends it when add.
  void setListener(Listener* listener, bool add);

  plat::SharedRef<hosted::HostedContext> context;
  hosted::HostedHttpClient* hostedHttpClient;
  std::vector<Listener*> listeners;
  plat::String serviceUris[ServiceCount];
  uint32_t maxBackoffSecs;
};

// The hosted context from the "CloudConfig.pkg" of the program's data
// directories (at most 1 MiB), else from the built-in package. A missing
// built-in package throws plat::Exception "CloudConfig.pkg not available";
// a bad package throws the context's HostedException.
std::unique_ptr<hosted::HostedContext> createHostedContext(plat::LogSrc& log,
                                                           os::PersistentStore* store);

// The process-wide store, pointed at application's directory
// ("<user drop-in dir>/<application>.d"). A later call with another name
// re-points it for every holder. flag has no effect.
os::PersistentStoreFile* getPersistentStore(const char* application, bool flag);

} // namespace zedizazedevevavuru
