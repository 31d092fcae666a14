#include "zudadu/libs/ssl/CustomSslFactory.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/libs/ssl/SslConnector.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

namespace ssl {

namespace {

// Path of a PEM file whose certificates are trusted instead of the
// built-in "cacerts.pem" (test features only); a developer setting without
// help text.
plat::StringParameter certsPem("_CertsPem", "", "");

const int maxPemFileBytes = 16777216;

} // namespace

// ------------------------------------------------------- custom factory

CustomSslFactory::CustomSslFactory(SslVerifier* v)
  : trustManager(MbedTlsTrustManager::create()), verifier(v ? v : &publicHttpsVerifier()) {}

CustomSslFactory::~CustomSslFactory() = default;

std::unique_ptr<io::IoConnector> CustomSslFactory::wrapConnector(
  std::unique_ptr<io::IoConnector> inner, const char* hostName) {
  return std::make_unique<SslConnector>(std::move(inner), verifier, trustManager.get(), hostName,
                                        nullptr);
}

void CustomSslFactory::addCertificates(const SslCertChain& certs, bool ignoreErrors) {
  for (const SslCertificateRef& c : certs) {
    try {
      trustManager->addCertificate(c.get());
    } catch (plat::Exception&) {
      if (!ignoreErrors) throw;
    }
  }
}

void CustomSslFactory::addPemCertificates(size_t length, const char* text, bool ignoreErrors) {
  SslCertChain certs = readPemCertificates(length, text);
  if (certs.empty()) throw plat::Exception("No certificates found in PEM file");
  addCertificates(certs, ignoreErrors);
}

// ------------------------------------------------------ the wizard's one

std::unique_ptr<CustomSslFactory> createSetupSslFactory() {
  std::unique_ptr<CustomSslFactory> f(new CustomSslFactory(nullptr));
  const char* path = certsPem.getValuePtr();
  if (path[0] && plat::testFeaturesEnabled()) {
    plat::StdioFile file(path, plat::StdioFile::ModeRead);
    plat::MBuf<unsigned char> data;
    file.readAll(data, maxPemFileBytes);
    f->addPemCertificates((size_t)data.length(), (const char*)data.data(), true);
  } else {
    plat::Resource r = plat::getResource("cacerts.pem");
    f->addPemCertificates(r.size, (const char*)r.data, true);
  }
  return f;
}

} // namespace ssl
