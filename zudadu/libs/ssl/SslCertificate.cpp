#include "zudadu/libs/ssl/SslCertificate.h"

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"

#include <cstring>
#include <memory>
#include <string>

namespace ssl {

bool SslBytes::operator==(const SslBytes& o) const {
  return length == o.length && (length == 0 || !memcmp(data, o.data, length));
}

SslCertificate::~SslCertificate() = default;

bool SslCertificate::isSelfSigned() const { return issuerName == subjectName; }

bool SslCertificate::hasExtKeyUsage(const char* oid) const {
  for (const plat::String& e : extKeyUsages) {
    if (!oid || !e.get()) {
      if (!oid && !e.get()) return true;
      continue;
    }
    if (!strcmp(e.get(), oid)) return true;
  }
  return false;
}

bool SslCertificate::hasAllExtKeyUsages(const std::vector<const char*>& oids) const {
  for (const char* oid : oids)
    if (!hasExtKeyUsage(oid)) return false;
  return true;
}

plat::String SslCertificate::getFingerprint() const {
  crypto::Sha sha(160, true);
  sha.update(der.length, der.data);
  unsigned char digest[20];
  sha.final(digest, sizeof(digest));
  return plat::binToHex(sizeof(digest), digest);
}

const char* SslCertificate::getAttribute(const std::vector<SslNameAttribute>& attrs,
                                         const char* oid) {
  for (const SslNameAttribute& a : attrs)
    if (!strcmp(a.oid.c_str(), oid)) return a.value.c_str();
  return nullptr;
}

std::vector<plat::String> SslCertificate::getAttributes(
  const std::vector<SslNameAttribute>& attrs, const char* oid) {
  std::vector<plat::String> out;
  for (const SslNameAttribute& a : attrs)
    if (!strcmp(a.oid.c_str(), oid)) out.push_back(a.value);
  return out;
}

const char* SslCertificate::getDisplayName(const std::vector<SslNameAttribute>& attrs,
                                           const std::vector<SslAltName>* alt) {
  static const char* const preferred[] = {"2.5.4.3", "2.5.4.11", "2.5.4.10",
                                          "1.2.840.113549.1.9.1"};
  for (const char* oid : preferred)
    if (const char* v = getAttribute(attrs, oid)) return v;
  if (alt)
    for (const SslAltName& n : *alt)
      if (n.type == SslAltName::Email) return n.value.c_str();
  if (!attrs.empty()) return attrs.front().value.c_str();
  return "";
}

// ------------------------------------------------------------ PEM bundles

namespace {

// The certificate of one PEM block ("-----BEGIN CERTIFICATE-----", base64
// lines, the end marker, NUL-terminated) by a plain base64 decode of its
// body and a DER parse. mbedTLS's PEM reader decodes in constant time,
// which is meant for secrets and costs a large bundle of public roots
// several milliseconds; null when the block is anything but plain base64
// lines (headers, stray characters), which the caller leaves to mbedTLS.
std::unique_ptr<MbedTlsCertificate> fromPlainPem(const char* block) {
  static const char beginMarker[] = "-----BEGIN CERTIFICATE-----";
  static const char endMarker[] = "-----END CERTIFICATE-----";
  const char* begin = strstr(block, beginMarker);
  if (!begin) return nullptr;
  begin += sizeof(beginMarker) - 1;
  if (*begin == '\r') begin++;
  if (*begin != '\n') return nullptr;  // the marker must end its line
  const char* end = strstr(begin, endMarker);
  if (!end) return nullptr;
  // The lines joined (each ends in LF or CR LF); base64Decode refuses any
  // other character but those of the URL-safe alphabet, which PEM has not.
  std::string body;
  body.reserve((size_t)(end - begin));
  for (const char* p = begin + 1; p < end;) {
    const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
    if (!nl) return nullptr;
    const char* lineEnd = nl > p && nl[-1] == '\r' ? nl - 1 : nl;
    body.append(p, (size_t)(lineEnd - p));
    p = nl + 1;
  }
  plat::MBuf<unsigned char> der;
  if (body.empty() || strpbrk(body.c_str(), "-_") ||
      !plat::base64Decode(body.c_str(), der))
    return nullptr;
  return MbedTlsCertificate::createFromDer((uint32_t)der.length(), der.data());
}

} // namespace

size_t readPemCertificates(SslCertChain& out, size_t length, const char* text, size_t limit,
                           size_t* resume) {
  static const char endMarker[] = "-----END CERTIFICATE-----";
  // A NUL-terminated copy that the loop cuts into pieces in place.
  std::string copy(text ? text : "", text ? length : 0);
  char* pos = copy.data();
  size_t built = 0;
  size_t next = copy.size();
  for (;;) {
    if (!strstr(pos, "BEGIN CERTIFICATE")) break;
    char* end = strstr(pos, endMarker);
    if (!end) break;
    end += sizeof(endMarker) - 1;
    char saved = *end;
    *end = 0;
    try {
      std::unique_ptr<MbedTlsCertificate> cert = fromPlainPem(pos);
      if (!cert) cert = MbedTlsCertificate::create(pos);
      out.emplace_back(cert.release());
      built++;
    } catch (plat::Exception&) {
      // A block that does not build is skipped.
    }
    if (!saved) break;
    *end = saved;
    pos = end + 1;
    if (built >= limit) {
      next = (size_t)(pos - copy.data());
      break;
    }
  }
  if (resume) *resume = next;
  return out.size();
}

size_t readPemCertificates(SslCertChain& out, size_t length, const char* text) {
  return readPemCertificates(out, length, text, (size_t)-1, nullptr);
}

SslCertChain readPemCertificates(size_t length, const char* text) {
  SslCertChain out;
  readPemCertificates(out, length, text);
  return out;
}

// ---------------------------------------------------- verification clock

namespace {
bool overrideSet = false;
int64_t overrideTime = 0;
} // namespace

int64_t sslVerificationTime() { return overrideSet ? overrideTime : plat::timeNow(); }

bool sslVerificationTimeOverridden() { return overrideSet; }

VerifyTimeOverride::VerifyTimeOverride(int64_t time)
  : prevSet(overrideSet), prevTime(overrideTime) {
  overrideSet = true;
  overrideTime = time;
}

VerifyTimeOverride::~VerifyTimeOverride() {
  overrideSet = prevSet;
  overrideTime = prevTime;
}

} // namespace ssl
