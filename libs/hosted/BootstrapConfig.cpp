#include "libs/hosted/BootstrapConfig.h"

#include "libs/hosted/Bed.h"
#include "libs/hosted/BedCodec.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/SslCertificate.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/SslTrustManager.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapConfig");

const char* const SignedDataKey = "any/signed-data";
const char* const SignatureKey = "any/signed-data-signature";
const int64_t TicksPerSecond = 10000000;
const int64_t SkewTicks = 3600 * TicksPerSecond;

[[noreturn]] void fail(const char* text) {
  throw HostedException(HostedException::AreaBootstrap, (const char*)nullptr, text);
}

// A document holding only the given top-level keys in front of the signed
// bytes, literal and in order (a zero-length signature under the signature
// key), with the signed bytes after them: the message in which those bytes
// are read as the layout with those keys in front numbers them.
std::string inLayout(bool signatureFirst, const BedView& span) {
  auto key = [](std::string& out, const char* k) {
    out += (char)0x80;
    out += (char)strlen(k);
    out += k;
  };
  std::string doc("\xE0\x01", 2);
  doc += (char)(signatureFirst ? 4 : 2);
  if (signatureFirst) {
    key(doc, SignatureKey);
    doc.append("\x81\x00", 2);
  }
  key(doc, SignedDataKey);
  doc.append((const char*)span.data, (size_t)span.length);
  return doc;
}

// The encoding of a tree, to compare two readings of the same bytes.
std::string encoded(const BedValue& v) {
  plat::MBuf<unsigned char> bytes = encodeBed(v);
  return std::string((const char*)bytes.data(), bytes.length());
}

} // namespace

const char* const BootstrapConfig::SignatureAlgorithm = "ziz/rsapss-sha256";

BootstrapConfig::BootstrapConfig(int len, const void* data, ssl::SslTrustManager* verifier,
                                 const char* sourceUri, bool requireSignature) {
  const unsigned char* bytes = (const unsigned char*)data;
  try {
    BedRef doc = decodeBed(bytes, len, nullptr, true);
    const BedMap& top = doc->asMap();
    const BedMap& signedMap = top.get(SignedDataKey).asMap();
    const BedMapEntry* sigEntry = top.find(SignatureKey);
    const BedOpaque* sig = sigEntry && sigEntry->value ? &sigEntry->value->asOpaque() : nullptr;
    bool hasSignature = sig && sig->data.length() >= 1;
    parse(signedMap);

    if (!hasSignature) {
      isSigned = false;
      if (requireSignature) throw plat::Exception("Unable to find signature for Bootstrap");
      return;
    }
    isSigned = true;
    verify(len, bytes, top, signedMap, sig->data.data(), sig->data.length(), verifier, sourceUri);
  } catch (const HostedException&) {
    throw;
  } catch (const BedException& e) {
    throw HostedException(HostedException::AreaBootstrap, HostedException::BED, e.message);
  } catch (const plat::Exception& e) {
    fail(e.message);
  }
}

void BootstrapConfig::parse(const BedMap& m) {
  if (const BedMapEntry* params = m.find("any/parameters")) {
    if (!params->value) throw BedException(1, "BED key '%s' not found", "any/parameters");
    for (const BedRef& element : params->value->asSeq()) {
      const BedMap& pair = element->asMap();
      const char* name = pair.get("any/name").asString().get();
      const char* value = pair.get("any/value").asString().get();
      parameters[plat::String(name)] = plat::String(value);
    }
  }
  validFrom = m.get("any/valid-from").asTime().value;

  bootstrapUris.clear();
  for (const BedRef& element : m.get("btp/bootstrap-uris").asSeq()) {
    bootstrapUris.emplace_back(element->asString().get());
    checkUri(bootstrapUris.back().get(), true);
  }

  configCount = (int32_t)m.get("btp/config-count").asInt().value;
  if (configCount < 1) throw plat::Exception("Invalid \"btp/config-count\", must be >= 1");

  discoveryUris.clear();
  const char* discovery = m.get("btp/initial-discovery-uri").asString().get();
  if (discovery && *discovery) {
    checkUri(discovery, false);
    discoveryUris.emplace_back(discovery);
  }

  // Ages beyond what 64-bit ticks hold saturate: such a configuration
  // lives for ever rather than wrapping into the past.
  int64_t ageSecs = m.get("btp/max-age-secs").asInt().value;
  maxAge = ageSecs > INT64_MAX / TicksPerSecond   ? INT64_MAX
           : ageSecs < INT64_MIN / TicksPerSecond ? INT64_MIN
                                                  : ageSecs * TicksPerSecond;
  int64_t backoff = m.get("btp/max-backoff-secs").asInt().value;
  maxBackoffSecs = backoff < 0 ? 0 : backoff > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)backoff;
}

void BootstrapConfig::checkUri(const char* uri, bool allowHttp) {
  io::EndpointUri parsed(uri);
  if (parsed.query.get() || parsed.fragment.get() || (uri && strpbrk(uri, "?#")))
    throw plat::ExceptionFmt("Invalid URI query: %s", uri);
  const char* scheme = parsed.scheme.get();
  if (!scheme || !(!strcmp(scheme, "https") || (allowHttp && !strcmp(scheme, "http"))))
    throw plat::ExceptionFmt("Invalid URI scheme: %s", uri ? uri : "(null)");
  io::normaliseEndpointName(parsed.hostAndPort.c_str(), 8080);
}

plat::String BootstrapConfig::findParameter(const BedMap& signedMap, const char* name) {
  const BedMapEntry* params = signedMap.find("any/parameters");
  if (!params || !params->value || !name) return plat::String();
  for (const BedRef& element : params->value->asSeq()) {
    const BedMap& pair = element->asMap();
    if (!strcmp(pair.get("any/name").asString().value.c_str(), name))
      return plat::String(pair.get("any/value").asString().get());
  }
  return plat::String();
}

void BootstrapConfig::verify(int len, const unsigned char* bytes, const BedMap& top,
                             const BedMap& signedMap, const unsigned char* sig, int sigLen,
                             ssl::SslTrustManager* verifier, const char* sourceUri) {
  if (!verifier || !sourceUri) throw plat::Exception("Bootstrap signature unverifiable");

  plat::String pem = findParameter(signedMap, "certificates");
  ssl::SslCertChain certs;
  if (pem.get()) certs = ssl::readPemCertificates(strlen(pem.get()), pem.get());
  if (certs.empty()) fail("Package has no issuing certificate");
  ssl::SslCertChain intermediates(certs.begin() + 1, certs.end());

  ssl::SslCertChain chain;
  try {
    chain = verifier->verify(*certs[0], &intermediates, ssl::sslVerificationTime());
  } catch (const plat::Exception& e) {
    vlog.debug("Bootstrap not issued by RoduzeVazizi: %s", e.message);
    fail("Untrusted Bootstrap certificate");
  }

  try {
    // The host-name check wants a port: the URI's own, else the scheme's.
    io::EndpointUri uri(sourceUri);
    plat::String host;
    int port = 0;
    int defaultPort = uri.scheme.get() && !strcmp(uri.scheme.get(), "http") ? 80 : 443;
    io::parseEndpointName(uri.hostAndPort.c_str(), host, &port, defaultPort, 0);
    plat::String endpoint = io::makeEndpointName(host.c_str(), port, -1, 1);
    ssl::publicHttpsVerifier().verify(chain, endpoint.c_str());
  } catch (const plat::Exception& e) {
    vlog.debug("Bootstrap not valid for URL: %s", e.message);
    fail("Bootstrap certificate not valid for URL");
  }

  BedView span = bedFindInMap(len, bytes, SignedDataKey);
  // Nothing but the signature may come before the signed map, and the
  // signed map may not refer to the key texts before it.
  if (span.entryIndex > 1 ||
      (span.entryIndex == 1 && strcmp(top.entries[0].key.c_str(), SignatureKey) != 0))
    throw plat::Exception("Unsigned data before the signed data");
  try {
    BedReader own(span.length, span.data);
    own.setOuterStrings(span.stringsBefore);
    decodeBed(own, nullptr, true);
  } catch (const plat::Exception&) {
    throw plat::Exception("Signed data refers to unsigned data");
  }
  checkOtherLayout(span, span.entryIndex == 0, signedMap);

  plat::String algorithm = findParameter(signedMap, "algorithm");
  if (!algorithm.get() || strcasecmp(algorithm.get(), SignatureAlgorithm) != 0)
    throw plat::Exception("Signed with unsupported algorithm");

  bool good = false;
  try {
    std::unique_ptr<crypto::RsaPublicKey> key = certs[0]->getRsaPublicKey();
    good = key->verify((size_t)sigLen, sig, (size_t)span.length, span.data, 256, true);
  } catch (const plat::Exception& e) {
    vlog.debug("Bootstrap signature check: %s", e.message);
  }
  if (!good) throw plat::Exception("Invalid signature");
}

void BootstrapConfig::checkOtherLayout(const BedView& span, bool signedFirst,
                                       const BedMap& signedMap) {
  // The signature covers the signed map's bytes but not the keys in front
  // of them, and back-references count those keys: the same signed bytes
  // with the signature key moved to the other side of them number their
  // strings differently. A document whose signed bytes are also a valid
  // configuration when read in the other layout, with other values, could
  // have been signed as either; it is refused rather than guessed at.
  std::string other = inLayout(signedFirst, span);
  BedRef otherDoc;
  try {
    otherDoc = decodeBed(other.data(), (int)other.size(), nullptr, true);
    BootstrapConfig check;
    check.parse(otherDoc->asMap().get(SignedDataKey).asMap());
  } catch (const plat::Exception&) {
    return;  // not a configuration in the other layout: one reading only
  }
  if (encoded(signedMap) != encoded(otherDoc->asMap().get(SignedDataKey)))
    throw plat::Exception("Signed data reads differently in the other layout");
}

int64_t BootstrapConfig::expiryFrom(int64_t now) const {
  int64_t sum;
  if (__builtin_add_overflow(now, maxAge, &sum)) return maxAge > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

bool BootstrapConfig::isValidNow() const {
  return plat::timeNow() + SkewTicks >= validFrom;
}

} // namespace hosted
