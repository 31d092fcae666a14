/*
 * Makes TLS connectors that share one verifier and one trust store, and fills that store from PEM
 * text. A deferred bundle has its first certificate parsed at once, so a bundle without any fails
 * early; the rest waits until getTrustManager is first called. wrapConnector and addCertificates
 * reach the store through getTrustManager, so the deferred certificates are tried before a
 * connector or a later addition uses it.
 */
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

// Defined here because the header only forward-declares MbedTlsTrustManager, and unique_ptr needs
// the complete type to delete it.
CustomSslFactory::~CustomSslFactory() = default;

std::unique_ptr<io::IoConnector> CustomSslFactory::wrapConnector(
  std::unique_ptr<io::IoConnector> inner, const char* hostName) {
  return std::make_unique<SslConnector>(std::move(inner), verifier, getTrustManager(), hostName,
                                        nullptr);
}

MbedTlsTrustManager* CustomSslFactory::getTrustManager() const {
  addDeferred();
  return trustManager.get();
}

namespace {

void addToStore(MbedTlsTrustManager& store, const SslCertChain& certs, bool ignoreErrors) {
  for (const SslCertificateRef& c : certs) {
    try {
      store.addCertificate(c.get());
    } catch (plat::Exception&) {
      if (!ignoreErrors) throw;
    }
  }
}

} // namespace

void CustomSslFactory::addCertificates(const SslCertChain& certs, bool ignoreErrors) {
  addToStore(*getTrustManager(), certs, ignoreErrors);
}

void CustomSslFactory::addPemCertificates(size_t length, const char* text, bool ignoreErrors) {
  SslCertChain certs = readPemCertificates(length, text);
  if (certs.empty()) throw plat::Exception("No certificates found in PEM file");
  addCertificates(certs, ignoreErrors);
}

void CustomSslFactory::deferPemCertificates(size_t length, const char* text,
                                            std::string owned) {
  deferredOwned = std::move(owned);
  if (!deferredOwned.empty()) {
    // Taken only after the move: a short string may keep its bytes inside the object, so a pointer
    // into owned would not carry over.
    text = deferredOwned.data();
    length = deferredOwned.size();
  }
  size_t resume = 0;
  if (!readPemCertificates(deferredFirst, length, text, 1, &resume))
    throw plat::Exception("No certificates found in PEM file");
  // resume is the offset behind the first certificate that parsed. If the character after its end
  // marker is at offset 1200 of a 5000-byte text, resume is 1201 and 3799 bytes remain; if the
  // text ends with that marker, nothing remains.
  deferredText = text + resume;
  deferredLength = length - resume;
}

void CustomSslFactory::addDeferred() const {
  std::call_once(deferredOnce, [this] {
    if (deferredFirst.empty()) return;
    SslCertChain certs;
    certs.swap(deferredFirst);
    readPemCertificates(certs, deferredLength, deferredText);
    // Uses trustManager directly, since getTrustManager would enter call_once again on the same
    // flag from inside it.
    addToStore(*trustManager, certs, true);
  });
}

// ------------------------------------------------------ the wizard's one

std::unique_ptr<CustomSslFactory> createSetupSslFactory() {
  std::unique_ptr<CustomSslFactory> f(new CustomSslFactory(nullptr));
  const char* path = certsPem.getValuePtr();
  if (path[0] && plat::testFeaturesEnabled()) {
    plat::StdioFile file(path, plat::StdioFile::ModeRead);
    plat::MBuf<unsigned char> data;
    file.readAll(data, maxPemFileBytes);
    std::string text;
    if (data.length() > 0) text.assign((const char*)data.data(), (size_t)data.length());
    // An empty file leaves text empty, so the null pointer with length 0 is read instead and the
    // call throws for want of a certificate.
    f->deferPemCertificates(0, nullptr, std::move(text));
  } else {
    plat::Resource r = plat::getResource("cacerts.pem");
    // The bytes are not copied: deferredText keeps pointing into the resource until the store is
    // first used.
    f->deferPemCertificates(r.size, (const char*)r.data, std::string());
  }
  return f;
}

} // namespace ssl
