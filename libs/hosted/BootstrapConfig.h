#pragma once
// hosted::BootstrapConfig: a parsed and verified bootstrap configuration.
//
// The document is a BED map: "any/signed-data" (a map: the configuration
// proper) and an optional "any/signed-data-signature" (opaque: an RSA-PSS
// SHA-256 signature over the exact encoded bytes of the signed map; absent
// or empty means unsigned). A signed document names its signer and the
// intermediates in the "certificates" parameter; the signer must chain to
// the vendor's trust manager and be valid for the host the document came
// from. Construction parses and verifies in one step and throws
// hosted::HostedException (area "Bootstrap") on any failure.
//
// String back-references count every string before them in the whole
// message, the keys in front of the signed map included, so the values
// are read from the whole document as it stands. A signed document whose
// signed bytes would also read as a valid configuration with other values
// in the other layout (the signature key on the other side of them) is
// refused: what the signer meant cannot be told.

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ssl {
class SslTrustManager;
}

namespace hosted {

class BedMap;
struct BedView;

class BootstrapConfig {
public:
  using Parameters = std::map<plat::String, plat::String, plat::StringLess>;

  // The only signature algorithm accepted (compared ignoring case).
  static const char* const SignatureAlgorithm;  // "ziz/rsapss-sha256"

  BootstrapConfig() = default;
  // bytes: the encoded document (len bytes, not kept). verifier: the
  // trust manager of the vendor configuration, or null. sourceUri: where
  // the document came from, or null. requireSignature refuses an unsigned
  // document.
  BootstrapConfig(int len, const void* bytes, ssl::SslTrustManager* verifier,
                  const char* sourceUri, bool requireSignature);

  // The current time plus one hour of tolerated skew is at or after
  // validFrom.
  bool isValidNow() const;
  // now + maxAge, saturated at the 64-bit limits (a configuration whose
  // age reaches past them lives for ever).
  int64_t expiryFrom(int64_t now) const;
  // The value of the first "any/parameters" element of the signed map
  // named name (case-sensitive), or null.
  static plat::String findParameter(const BedMap& signedMap, const char* name);
  // Throws unless uri is an acceptable bootstrap or discovery address:
  // no query or fragment, scheme "https" (or "http" when allowed) and a
  // valid host-and-port.
  static void checkUri(const char* uri, bool allowHttp);

  int32_t configCount = 0;
  std::vector<plat::String> bootstrapUris;
  std::vector<plat::String> discoveryUris;
  int64_t validFrom = 0;     // 100 ns ticks since 1601
  int64_t maxAge = 0;        // 100 ns ticks, saturated
  uint32_t maxBackoffSecs = 300;
  Parameters parameters;
  bool isSigned = false;  // carried a signature that verified

private:
  void parse(const BedMap& signedMap);
  void verify(int len, const unsigned char* bytes, const BedMap& top, const BedMap& signedMap,
              const unsigned char* sig, int sigLen, ssl::SslTrustManager* verifier,
              const char* sourceUri);
  // Throws when the signed bytes read as another valid configuration in
  // the layout the document does not have.
  static void checkOtherLayout(const BedView& span, bool signedFirst, const BedMap& signedMap);
};

} // namespace hosted
