#pragma once
// hosted::VendorConfig: the vendor section of the signed cloud
// configuration package: the trust certificates (the only anchors of cloud
// TLS and of cached bootstrap signatures), the built-in bootstrap
// configuration and the package checksum that binds the bootstrap cache to
// this package.
//
// Loading also sets the process-wide portal address (hosted::portalUri)
// and "_ProductUri" from the configuration's parameters.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <memory>

namespace ssl {
class MbedTlsTrustManager;
}

namespace hosted {

class BootstrapConfig;
class PackageReader;

// The cloud portal's address ("enterprise/portal-uri"), null until a
// configuration sets it. Main thread only.
extern plat::String portalUri;

class VendorConfig {
public:
  // Any failure throws HostedException area 1, code "ConfigPkg", with the
  // failure's message as detail (a HostedException passes unchanged).
  explicit VendorConfig(const char* fileName);
  explicit VendorConfig(const plat::MBuf<unsigned char>& configData);
  explicit VendorConfig(const PackageReader& package);
  ~VendorConfig();
  // The package of a file or a memory block, read once for everything
  // built from it; a failure logs and throws as the constructors do.
  static std::unique_ptr<PackageReader> readPackage(const char* fileName);
  static std::unique_ptr<PackageReader> readPackage(const plat::MBuf<unsigned char>& configData);
  VendorConfig(const VendorConfig&) = delete;
  VendorConfig& operator=(const VendorConfig&) = delete;

  std::unique_ptr<ssl::MbedTlsTrustManager> trustManager;
  std::unique_ptr<BootstrapConfig> bootstrapConfig;
  plat::MBuf<unsigned char> checksum;  // the package digest (20 bytes)

private:
  void load(const PackageReader& package);
};

} // namespace hosted
