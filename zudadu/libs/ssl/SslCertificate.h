#pragma once
// ssl::SslCertificate: the program's view of one X.509 certificate. Every
// value the TLS layer, the verifiers and the cloud client read is extracted
// once when the certificate is built; afterwards the object is immutable
// and is shared through plat::SharedRef. Chains are vectors of such
// references, leaf first.

#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace crypto {
class EcKey;
class RsaPublicKey;
}

namespace ssl {

class SslCertificate;
using SslCertificateRef = plat::SharedRef<SslCertificate>;
// A certificate chain, leaf first.
using SslCertChain = std::vector<SslCertificateRef>;

// A byte range that the certificate owns (or another owner keeps alive).
struct SslBytes {
  uint32_t length = 0;
  const unsigned char* data = nullptr;

  bool operator==(const SslBytes& o) const;
};

// One attribute of a distinguished name: its OID as numeric dotted text
// and its value as UTF-8.
struct SslNameAttribute {
  plat::String oid;
  plat::String value;
};

// One subject alternative name. extra is the type OID of an other name
// (numeric text) and null for the other types.
struct SslAltName {
  enum Type : uint32_t { Dns = 0, Ip = 1, Email = 2, Other = 3 };
  uint32_t type = Dns;
  plat::String value;
  plat::String extra;
};

class SslCertificate {
public:
  enum KeyType { KeyRsa = 0, KeyEc = 1, KeyOther = 2 };
  // KeyUsage bits, numbered as in RFC 5280.
  enum KeyUsage : uint16_t {
    DigitalSignature = 1 << 0,
    NonRepudiation = 1 << 1,
    KeyEncipherment = 1 << 2,
    DataEncipherment = 1 << 3,
    KeyAgreement = 1 << 4,
    KeyCertSign = 1 << 5,
    CrlSign = 1 << 6,
    EncipherOnly = 1 << 7,
    DecipherOnly = 1 << 8
  };

  virtual ~SslCertificate();
  SslCertificate(const SslCertificate&) = delete;
  SslCertificate& operator=(const SslCertificate&) = delete;

  // The public key as the program's own key objects. A key of another type
  // throws plat::Exception ("Certificate public key is not an RSA key",
  // "... is not an ECDSA key"); an EC curve other than P-224, P-256, P-384
  // or P-521 throws "Unsupported curve".
  virtual std::unique_ptr<crypto::RsaPublicKey> getRsaPublicKey() const = 0;
  virtual std::unique_ptr<crypto::EcKey> getEcPublicKey() const = 0;
  // Throws SslException kind 2 (expired) or else kind 1 (not yet valid)
  // judged at the verification clock (sslVerificationTime).
  virtual void checkValidity() const = 0;
  // The http, https, ldap and ldaps URLs of the CRL distribution points;
  // kind 10 when the extension names no usable point, kind 0 for a
  // malformed extension.
  virtual std::vector<plat::String> getCrlDistributionPoints() const = 0;
  // The http and https URLs of the OCSP responders; kind 0 when malformed.
  virtual std::vector<plat::String> getOcspResponders() const = 0;

  // Issuer name equals subject name (length and bytes).
  bool isSelfSigned() const;
  // The OID text is in the extended-key-usage list.
  bool hasExtKeyUsage(const char* oid) const;
  // True for an empty list, else every OID is present.
  bool hasAllExtKeyUsages(const std::vector<const char*>& oids) const;
  // SHA-1 over the DER encoding, 40 lower-case hexadecimal digits.
  plat::String getFingerprint() const;

  // The value of the first attribute with that OID, or null.
  static const char* getAttribute(const std::vector<SslNameAttribute>& attrs, const char* oid);
  // Copies of every value with that OID, in list order.
  static std::vector<plat::String> getAttributes(const std::vector<SslNameAttribute>& attrs,
                                                 const char* oid);
  // The first found of commonName, organizationalUnitName,
  // organizationName, emailAddress; then the first e-mail alternative name
  // (when altNames is given); then the first attribute; else "". The text
  // belongs to the lists.
  static const char* getDisplayName(const std::vector<SslNameAttribute>& attrs,
                                    const std::vector<SslAltName>* altNames);

  int getKeyType() const { return keyType; }
  const SslBytes& getDer() const { return der; }
  const char* getIssuerText() const { return issuerText.c_str(); }
  const char* getSubjectText() const { return subjectText.c_str(); }
  const SslBytes& getIssuerName() const { return issuerName; }
  const SslBytes& getSubjectName() const { return subjectName; }
  const SslBytes& getSerial() const { return serial; }
  const SslBytes& getPublicKey() const { return publicKey; }
  const std::vector<SslNameAttribute>& getIssuerAttributes() const { return issuerAttrs; }
  const std::vector<SslNameAttribute>& getSubjectAttributes() const { return subjectAttrs; }
  const std::vector<SslAltName>& getAltNames() const { return altNames; }
  // 100 ns ticks since 1601-01-01 UTC.
  int64_t getNotBefore() const { return notBefore; }
  int64_t getNotAfter() const { return notAfter; }
  uint16_t getKeyUsage() const { return keyUsage; }
  bool getHasKeyUsage() const { return hasKeyUsage; }
  bool getHasExtKeyUsage() const { return hasExtendedKeyUsage; }
  const std::vector<plat::String>& getExtKeyUsages() const { return extKeyUsages; }

protected:
  SslCertificate() = default;

  int keyType = KeyOther;
  SslBytes der;
  plat::String issuerText;
  plat::String subjectText;
  SslBytes issuerName;
  SslBytes subjectName;
  SslBytes serial;
  SslBytes publicKey;
  std::vector<SslNameAttribute> issuerAttrs;
  std::vector<SslNameAttribute> subjectAttrs;
  std::vector<SslAltName> altNames;
  int64_t notBefore = -1;
  int64_t notAfter = -1;
  uint16_t keyUsage = 0;
  bool hasKeyUsage = false;
  bool hasExtendedKeyUsage = false;
  std::vector<plat::String> extKeyUsages;
};

// Appends every certificate of a PEM bundle of length bytes to out and
// returns out's new size. Blocks that do not build are skipped; text
// around the blocks is ignored. Never throws for bad input.
size_t readPemCertificates(SslCertChain& out, size_t length, const char* text);
SslCertChain readPemCertificates(size_t length, const char* text);
// As above, but stops once limit certificates have been built and sets
// *resume (when not null) to the offset in text where the reading would go
// on (length when the bundle was read to its end): reading the rest from
// there appends what one whole reading would have.
size_t readPemCertificates(SslCertChain& out, size_t length, const char* text, size_t limit,
                           size_t* resume);

// The verification clock: the time set by the innermost live
// VerifyTimeOverride, else the current wall-clock time (100 ns ticks since
// 1601).
int64_t sslVerificationTime();
// Whether a VerifyTimeOverride is in force.
bool sslVerificationTimeOverridden();

// Sets the verification clock for its lifetime and puts the previous state
// back when it ends. Process-wide; main thread only.
class VerifyTimeOverride {
public:
  explicit VerifyTimeOverride(int64_t time);
  ~VerifyTimeOverride();
  VerifyTimeOverride(const VerifyTimeOverride&) = delete;
  VerifyTimeOverride& operator=(const VerifyTimeOverride&) = delete;

private:
  bool prevSet;
  int64_t prevTime;
};

} // namespace ssl
