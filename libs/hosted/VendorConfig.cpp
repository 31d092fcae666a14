/*
 * Turns a configuration package into a trust manager, a bootstrap configuration and a checksum.
 * The constructors for files and memory blocks read the package first and delegate to the one
 * taking a PackageReader, which runs load. Both steps go through guarded, which gives their
 * failures one log line and one exception type. load writes the process-wide addresses only after
 * the certificates and the bootstrap configuration have been accepted.
 */
#include "libs/hosted/VendorConfig.h"

#include "libs/hosted/Bed.h"
#include "libs/hosted/BedCodec.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/Package.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

namespace hosted {

plat::String portalUri;

namespace {

plat::LogSrc vlog("VendorConfig");

[[noreturn]] void fail(const plat::Exception& e) {
  vlog.error("Unable to read VendorConfig: %s", e.message);
  throw HostedException(HostedException::AreaConfiguration, HostedException::ConfigPkg, e.message);
}

template <typename F>
void guarded(F&& f) {
  // The HostedException clause comes first so that such an error keeps its own area and code
  // instead of being wrapped by fail.
  try {
    f();
  } catch (const HostedException&) {
    throw;
  } catch (const plat::Exception& e) {
    fail(e);
  }
}

} // namespace

std::unique_ptr<PackageReader> VendorConfig::readPackage(const char* fileName) {
  vlog.debug("Reading VendorConfig from %s", fileName);
  std::unique_ptr<PackageReader> package;
  guarded([&] { package = std::make_unique<PackageReader>(fileName); });
  return package;
}

std::unique_ptr<PackageReader> VendorConfig::readPackage(const plat::MBuf<unsigned char>& configData) {
  vlog.debug("Reading VendorConfig from configData");
  std::unique_ptr<PackageReader> package;
  guarded([&] { package = std::make_unique<PackageReader>(configData); });
  return package;
}

// The argument is evaluated before the delegated constructor enters its own guarded call, which is
// why readPackage has one too. The temporary package lives until that constructor returns.
VendorConfig::VendorConfig(const char* fileName) : VendorConfig(*readPackage(fileName)) {}

VendorConfig::VendorConfig(const plat::MBuf<unsigned char>& configData)
  : VendorConfig(*readPackage(configData)) {}

VendorConfig::VendorConfig(const PackageReader& package) {
  guarded([&] { load(package); });
}

VendorConfig::~VendorConfig() = default;

void VendorConfig::load(const PackageReader& package) {
  trustManager = ssl::MbedTlsTrustManager::create();

  const plat::MBuf<unsigned char>& certSection = package.get("vendorCfg.Certificates");
  BedRef doc = decodeBed(certSection.data(), certSection.length(), nullptr, true);
  const BedSeq& certs = doc->asMap().get("certificates").asSeq();
  int added = 0;
  int index = 0;
  // A certificate that cannot be parsed or added is logged and skipped, so one bad entry out of
  // three still loads two. The lookup of the PEM text is outside both try blocks, so an exception
  // there ends the whole load.
  for (const BedRef& element : certs) {
    const char* pem = element->asMap().get("ziz/PEM-certificate").asString().get();
    std::unique_ptr<ssl::MbedTlsCertificate> cert;
    try {
      cert = ssl::MbedTlsCertificate::create(pem);
    } catch (const plat::Exception& e) {
      vlog.error("Error in Certificate \"%d\": %s", index, e.message);
      index++;
      continue;
    }
    try {
      trustManager->addCertificate(cert.get());
      added++;
    } catch (const plat::Exception& e) {
      vlog.error("Error in Certificate \"%s\": %s", cert->getSubjectText(), e.message);
    }
    index++;
  }
  if (added == 0) throw plat::Exception("Could not load any certificates from VendorConfig");

  const plat::MBuf<unsigned char>& btp = package.get("vendorCfg.BootstrapConfig");
  try {
    // Rethrown as a plain exception, a failure here no longer passes through guarded unchanged but
    // is reported with the ConfigPkg code.
    bootstrapConfig = std::make_unique<BootstrapConfig>(btp.length(), btp.data(), nullptr, nullptr, false);
  } catch (const HostedException& e) {
    // A bad built-in configuration is a fault of this package.
    throw plat::Exception(e.message);
  }

  const BootstrapConfig::Parameters& params = bootstrapConfig->parameters;
  auto website = params.find("enterprise/website-uri");
  if (website != params.end())
    plat::Configuration::global()->set("_ProductUri", website->second.c_str(), plat::PriorityDefault);
  // A package without this parameter clears the address left by an earlier one, whereas a missing
  // website address leaves "_ProductUri" as it was.
  auto portal = params.find("enterprise/portal-uri");
  if (portal != params.end())
    portalUri = plat::String(portal->second.c_str());
  else if (portalUri.get())
    portalUri = plat::String();

  checksum = package.digest();
}

} // namespace hosted
