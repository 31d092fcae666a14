/*
 * Builds the shared client state in a fixed order: the texts first, then the vendor configuration,
 * then what depends on them. setUp() needs the texts in place because it fills in a missing
 * businessId, and the vendor configuration because the bootstrap cache is built on it. The
 * constructors that take a package or its source differ in where it comes from and in whether
 * setUp() failures are mapped. A copy reads no package and shares the vendor configuration and the
 * cache with its original.
 */
#include "libs/hosted/HostedContext.h"

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/Package.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/plat/Uuid.h"

namespace hosted {

namespace {

// The client identity and the cache: a HostedException passes, any other
// failure becomes "ConfigPkg".
template <typename F>
void mapped(F&& f) {
  // HostedException is itself a plat::Exception, so its handler must come first; otherwise the
  // second one would replace its area and code.
  try {
    f();
  } catch (const HostedException&) {
    throw;
  } catch (const plat::Exception& e) {
    throw HostedException(HostedException::AreaConfiguration, HostedException::ConfigPkg, e.message);
  }
}

void copySection(plat::MBuf<unsigned char>& out, const plat::MBuf<unsigned char>& in) {
  // The secure mark is carried over first, so the buffer already has it when the bytes arrive.
  out.setSecure(in.secure());
  out.assign(in.length(), in.data());
}

} // namespace

HostedContext::HostedContext(const char* userName_, const PackageReader& package,
                             os::PersistentStore* store_, const char* secret_,
                             const char* accessToken_, const char* businessId_)
  : store(store_) {
  setTexts(userName_, secret_, accessToken_, businessId_);
  vendorConfig.reset(new VendorConfig(package));
  setUp(package);
}

HostedContext::HostedContext(const char* userName_, const char* fileName,
                             os::PersistentStore* store_, const char* secret_,
                             const char* accessToken_, const char* businessId_)
  : store(store_) {
  setTexts(userName_, secret_, accessToken_, businessId_);
  setUpMapped(*VendorConfig::readPackage(fileName));
}

HostedContext::HostedContext(const char* userName_, const plat::MBuf<unsigned char>& configData,
                             os::PersistentStore* store_, const char* secret_,
                             const char* accessToken_, const char* businessId_)
  : store(store_) {
  setTexts(userName_, secret_, accessToken_, businessId_);
  setUpMapped(*VendorConfig::readPackage(configData));
}

HostedContext::HostedContext(const HostedContext& o)
  : userName(o.userName.get()), secret(o.secret.get()), accessToken(o.accessToken.get()),
    businessId(o.businessId.get()), store(o.store), vendorConfig(o.vendorConfig),
    bootstrapCache(o.bootstrapCache) {
  copySection(clientCertificate, o.clientCertificate);
  copySection(clientKey, o.clientKey);
}

HostedContext::~HostedContext() {
  // The cache was built with a raw pointer to the vendor configuration, so it is released first.
  bootstrapCache = nullptr;
  vendorConfig = nullptr;
  // Marked secure whatever the package said, before the member destructors release the buffers.
  clientKey.setSecure(true);
  clientCertificate.setSecure(true);
}

void HostedContext::setTexts(const char* userName_, const char* secret_, const char* accessToken_,
                             const char* businessId_) {
  userName = plat::String(userName_);
  secret = plat::String(secret_);
  accessToken = plat::String(accessToken_);
  businessId = plat::String(businessId_);
}

void HostedContext::setUpMapped(const PackageReader& package) {
  // Stays outside mapped(), so what the VendorConfig constructor throws passes unchanged.
  vendorConfig.reset(new VendorConfig(package));
  mapped([&] { setUp(package); });
}

void HostedContext::setUp(const PackageReader& package) {
  if (!businessId.get()) {
    unsigned char id[16];
    plat::Uuid::generate(id);
    businessId = plat::Uuid::toString(id, true);
  }
  const plat::MBuf<unsigned char>* cert = package.find("client.certificate");
  const plat::MBuf<unsigned char>* key = package.find("client.key");
  // One without the other is ignored: both buffers then stay empty, which the TLS setup takes as
  // no client identity.
  if (cert && key) {
    copySection(clientCertificate, *cert);
    copySection(clientKey, *key);
  }
  bootstrapCache.reset(new BootstrapCache(store, vendorConfig.get()));
}

} // namespace hosted
