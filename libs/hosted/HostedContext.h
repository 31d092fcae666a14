#pragma once
// hosted::HostedContext: what every part of the cloud client shares: the
// client's identity (texts and the business identifier sent with every
// request), the vendor configuration (trust, built-in bootstrap
// configuration), the bootstrap cache and the optional client certificate
// and key for mutual TLS. Built once from the signed cloud configuration
// package and shared through plat::SharedRef.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

namespace os {
class PersistentStore;
}

namespace hosted {

class BootstrapCache;
class PackageReader;
class VendorConfig;

class HostedContext {
public:
  // Every text may be null; businessId null: a new random UUID. store may
  // be null (no bootstrap cache file). A bad package throws
  // HostedException area 1, code "ConfigPkg".
  HostedContext(const char* userName, const PackageReader& package, os::PersistentStore* store,
                const char* secret, const char* accessToken, const char* businessId);
  HostedContext(const char* userName, const char* fileName, os::PersistentStore* store,
                const char* secret, const char* accessToken, const char* businessId);
  HostedContext(const char* userName, const plat::MBuf<unsigned char>& configData,
                os::PersistentStore* store, const char* secret, const char* accessToken,
                const char* businessId);
  HostedContext(const HostedContext& other);
  HostedContext& operator=(const HostedContext&) = delete;
  ~HostedContext();

  plat::String userName;
  plat::String secret;
  plat::String accessToken;
  plat::String businessId;
  os::PersistentStore* store;
  plat::MBuf<unsigned char> clientCertificate;  // PEM, empty when none
  plat::MBuf<unsigned char> clientKey;          // PEM, empty when none
  plat::SharedRef<VendorConfig> vendorConfig;
  plat::SharedRef<BootstrapCache> bootstrapCache;

private:
  void setTexts(const char* userName, const char* secret, const char* accessToken,
                const char* businessId);
  void setUp(const PackageReader& package);
  // The vendor configuration of the package, then setUp with its failures
  // made "ConfigPkg".
  void setUpMapped(const PackageReader& package);
};

} // namespace hosted
