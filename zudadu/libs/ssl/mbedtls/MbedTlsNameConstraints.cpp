#include "zudadu/libs/ssl/mbedtls/MbedTlsNameConstraints.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslHostnameVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"

#include <mbedtls/asn1.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The certificate parser of mbedTLS, as every part of the program and of
// the TLS library reaches it, with the extension callback that keeps the
// name-constraints extension instead of refusing it when it is critical.
// The program is linked with --wrap for these names, so every call from
// outside the parser's own file (the TLS layer's reading of a peer's
// chain, the program's own code) comes here; the library parses with the
// callback underneath. The library's own PEM reader calls its DER parser
// inside that file, where a wrap does not reach, so the PEM reader is
// replaced as well: it reads a certificate at a time through the DER
// parser above.
extern "C" int __wrap_mbedtls_x509_crt_parse_der(mbedtls_x509_crt* chain, const unsigned char* buf,
                                                 size_t buflen) {
  return mbedtls_x509_crt_parse_der_with_ext_cb(chain, buf, buflen, 1,
                                                ssl::acceptNameConstraintsExtension, nullptr);
}

extern "C" int __wrap_mbedtls_x509_crt_parse_der_nocopy(mbedtls_x509_crt* chain,
                                                        const unsigned char* buf, size_t buflen) {
  return mbedtls_x509_crt_parse_der_with_ext_cb(chain, buf, buflen, 0,
                                                ssl::acceptNameConstraintsExtension, nullptr);
}

extern "C" int __wrap_mbedtls_x509_crt_parse(mbedtls_x509_crt* chain, const unsigned char* buf,
                                             size_t buflen) {
  static const char begin[] = "-----BEGIN CERTIFICATE-----";
  bool pem = buflen > 0 && buf[buflen - 1] == 0 && strstr((const char*)buf, begin);
  if (!pem) return mbedtls_x509_crt_parse_der(chain, buf, buflen);
  int failed = 0, firstError = 0;
  bool success = false;
  while (buflen > 1) {
    mbedtls_pem_context ctx;
    mbedtls_pem_init(&ctx);
    size_t used = 0;
    int ret = mbedtls_pem_read_buffer(&ctx, begin, "-----END CERTIFICATE-----", buf, nullptr, 0,
                                      &used);
    if (ret == MBEDTLS_ERR_PEM_NO_HEADER_FOOTER_PRESENT) {
      mbedtls_pem_free(&ctx);
      break;
    }
    if (ret == MBEDTLS_ERR_PEM_BAD_INPUT_DATA) {
      mbedtls_pem_free(&ctx);
      return ret;
    }
    // A block that was not consumed cannot be passed over.
    if (used == 0 || used > buflen) {
      mbedtls_pem_free(&ctx);
      if (!firstError) firstError = ret ? ret : MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT;
      failed++;
      break;
    }
    buf += used;
    buflen -= used;
    if (ret == 0) ret = mbedtls_x509_crt_parse_der(chain, ctx.buf, ctx.buflen);
    mbedtls_pem_free(&ctx);
    if (ret == MBEDTLS_ERR_X509_ALLOC_FAILED) return ret;
    if (ret != 0) {
      if (!firstError) firstError = ret;
      failed++;
      continue;
    }
    success = true;
  }
  if (success) return failed;
  return firstError ? firstError : MBEDTLS_ERR_X509_CERT_UNKNOWN_FORMAT;
}

namespace ssl {

namespace {

// 2.5.29.30
const unsigned char nameConstraintsOid[] = {0x55, 0x1D, 0x1E};

// GeneralName tags (context-specific, implicit).
const unsigned char tagDns = MBEDTLS_ASN1_CONTEXT_SPECIFIC | 2;
const unsigned char tagIp = MBEDTLS_ASN1_CONTEXT_SPECIFIC | 7;

const char commonNameOid[] = "2.5.4.3";

struct Subtree {
  unsigned char tag;  // tagDns or tagIp
  std::string base;   // the name's bytes
};

struct Constraints {
  std::vector<Subtree> permitted, excluded;
};

[[noreturn]] void refuse(const std::string& detail) {
  throw SslException(SslException::InvalidCertificate, detail.c_str());
}

std::string caName(const mbedtls_x509_crt* ca) {
  try {
    return formatDn(&ca->subject).c_str();
  } catch (plat::Exception&) {
    return "a CA";
  }
}

[[noreturn]] void malformed(const mbedtls_x509_crt* ca) {
  refuse("Unreadable name constraints of " + caName(ca));
}

// The value of the name-constraints extension, or false when there is
// none.
bool findExtension(const mbedtls_x509_crt* crt, unsigned char** value, unsigned char** valueEnd) {
  if (!crt->v3_ext.p || !crt->v3_ext.len) return false;
  unsigned char* p = crt->v3_ext.p;
  unsigned char* end = p + crt->v3_ext.len;
  size_t len;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE))
    malformed(crt);
  end = p + len;
  while (p < end) {
    if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE))
      malformed(crt);
    unsigned char* extEnd = p + len;
    size_t oidLen;
    if (mbedtls_asn1_get_tag(&p, extEnd, &oidLen, MBEDTLS_ASN1_OID)) malformed(crt);
    bool match = oidLen == sizeof nameConstraintsOid &&
                 !memcmp(p, nameConstraintsOid, sizeof nameConstraintsOid);
    p += oidLen;
    int critical = 0;
    int ret = mbedtls_asn1_get_bool(&p, extEnd, &critical);
    if (ret && ret != MBEDTLS_ERR_ASN1_UNEXPECTED_TAG) malformed(crt);
    if (mbedtls_asn1_get_tag(&p, extEnd, &len, MBEDTLS_ASN1_OCTET_STRING)) malformed(crt);
    if (match) {
      *value = p;
      *valueEnd = p + len;
      return true;
    }
    p = extEnd;
  }
  return false;
}

// GeneralSubtrees: one or more GeneralSubtree { base, [0] minimum
// DEFAULT 0, [1] maximum OPTIONAL }.
void readSubtrees(const mbedtls_x509_crt* ca, unsigned char* p, unsigned char* end,
                  std::vector<Subtree>& out) {
  if (p == end) malformed(ca);
  while (p < end) {
    size_t len;
    if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE))
      malformed(ca);
    unsigned char* subEnd = p + len;
    if (p >= subEnd) malformed(ca);
    unsigned char tag = *p++;
    if (mbedtls_asn1_get_len(&p, subEnd, &len)) malformed(ca);
    if (tag != tagDns && tag != tagIp)
      refuse("Name constraints of a form that is not checked in " + caName(ca));
    if (tag == tagIp && len != 8 && len != 32) malformed(ca);
    out.push_back(Subtree{tag, std::string((const char*)p, len)});
    p += len;
    // A minimum other than 0 or any maximum is not allowed for these forms.
    while (p < subEnd) {
      unsigned char t = *p++;
      size_t n;
      if (mbedtls_asn1_get_len(&p, subEnd, &n)) malformed(ca);
      bool zeroMinimum = t == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 0) && n == 1 && *p == 0;
      if (!zeroMinimum) refuse("Name constraints with a distance in " + caName(ca));
      p += n;
    }
  }
}

Constraints readConstraints(const mbedtls_x509_crt* ca, unsigned char* p, unsigned char* end) {
  Constraints c;
  size_t len;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) ||
      p + len != end)
    malformed(ca);
  bool any = false;
  for (int which = 0; which < 2; which++) {
    unsigned char* q = p;
    if (mbedtls_asn1_get_tag(&q, end, &len,
                             MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | which))
      continue;
    readSubtrees(ca, q, q + len, which == 0 ? c.permitted : c.excluded);
    p = q + len;
    any = true;
  }
  if (!any || p != end) malformed(ca);
  return c;
}

std::string lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && !s.compare(s.size() - tail.size(), tail.size(), tail);
}

// Whether the DNS name lies in the subtree.
bool dnsWithin(const std::string& name, const std::string& subtree) {
  std::string n = lower(name), c = lower(subtree);
  if (c.empty()) return true;
  if (c[0] == '.') return n.size() > c.size() && endsWith(n, c);
  return n == c || endsWith(n, "." + c);
}

// Whether a wildcard name could stand for a name in the subtree: "*.R"
// stands for every "L.R" with L one label.
bool wildcardReaches(const std::string& name, const std::string& subtree) {
  std::string n = lower(name), c = lower(subtree);
  if (n.compare(0, 2, "*.") != 0) return false;
  if (!c.empty() && c[0] == '.') c.erase(0, 1);
  std::string rest = n.substr(1);  // ".R"
  if (!endsWith(c, rest) || c.size() == rest.size()) return false;
  std::string label = c.substr(0, c.size() - rest.size());
  return label.find('.') == std::string::npos;
}

bool ipWithin(const std::string& ip, const std::string& subtree) {
  if (subtree.size() != 2 * ip.size()) return false;
  for (size_t i = 0; i < ip.size(); i++) {
    unsigned char mask = (unsigned char)subtree[ip.size() + i];
    if (((unsigned char)ip[i] & mask) != ((unsigned char)subtree[i] & mask)) return false;
  }
  return true;
}

std::string ipText(const std::string& ip) {
  char text[INET6_ADDRSTRLEN] = "";
  if (ip.size() == 4 || ip.size() == 16)
    inet_ntop(ip.size() == 4 ? AF_INET : AF_INET6, ip.data(), text, sizeof text);
  return text;
}

// The names of one certificate that name constraints judge.
struct Names {
  std::vector<std::string> dns, ip;
};

// A certificate's subjectAltName DNS names and IP addresses. For the leaf
// (isLeaf) with no DNS name among them, also each common name the host
// check could match a host with: that check falls back to the common name
// then. A CA's common name is never matched with a host and is not judged.
Names namesOf(const SslCertificate& cert, const mbedtls_x509_crt* crt, bool isLeaf) {
  Names names;
  for (const mbedtls_x509_sequence* s = &crt->subject_alt_names; s && s->buf.p; s = s->next) {
    std::string value((const char*)s->buf.p, s->buf.len);
    if (s->buf.tag == tagDns) names.dns.push_back(value);
    if (s->buf.tag == tagIp) names.ip.push_back(value);
  }
  if (isLeaf && names.dns.empty()) {
    for (const plat::String& cn :
         SslCertificate::getAttributes(cert.getSubjectAttributes(), commonNameOid))
      if (nameCanMatchHost(cn.get())) names.dns.push_back(cn.get());
  }
  return names;
}

// Issued by the subject itself (a CA's key rollover): its names are not
// held to the constraints of the CAs above it.
bool selfIssued(const mbedtls_x509_crt* crt) {
  return crt->subject_raw.len == crt->issuer_raw.len &&
         !memcmp(crt->subject_raw.p, crt->issuer_raw.p, crt->subject_raw.len);
}

// owner: "" for the leaf, else " of <the certificate's name>".
void checkOne(const mbedtls_x509_crt* ca, const Constraints& c, const Names& names,
              const std::string& owner) {
  for (int form = 0; form < 2; form++) {
    unsigned char tag = form == 0 ? tagDns : tagIp;
    const std::vector<std::string>& list = form == 0 ? names.dns : names.ip;
    bool anyPermitted = false;
    for (const Subtree& s : c.permitted) anyPermitted |= s.tag == tag;
    for (const std::string& n : list) {
      std::string shown = (form == 0 ? n : ipText(n)) + owner;
      if (form == 1 && n.size() != 4 && n.size() != 16 && (anyPermitted || !c.excluded.empty()))
        refuse("Unreadable IP address" + owner + " under the name constraints of " + caName(ca));
      auto within = [&](const Subtree& s) {
        return form == 0 ? dnsWithin(n, s.base) : ipWithin(n, s.base);
      };
      for (const Subtree& s : c.excluded)
        if (s.tag == tag && (within(s) || (form == 0 && wildcardReaches(n, s.base))))
          refuse("Name " + shown + " excluded by " + caName(ca));
      if (!anyPermitted) continue;
      bool ok = false;
      for (const Subtree& s : c.permitted) ok |= s.tag == tag && within(s);
      if (!ok) refuse("Name " + shown + " not permitted by " + caName(ca));
    }
  }
}

} // namespace

int acceptNameConstraintsExtension(void*, const mbedtls_x509_crt*, const mbedtls_x509_buf* oid,
                                   int, const unsigned char*, const unsigned char*) {
  if (oid && oid->len == sizeof nameConstraintsOid &&
      !memcmp(oid->p, nameConstraintsOid, sizeof nameConstraintsOid))
    return 0;
  return MBEDTLS_ERR_X509_INVALID_EXTENSIONS + MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
}

void checkNameConstraints(const SslCertChain& chain) {
  if (chain.size() < 2 || !chain[0]) return;
  std::vector<const MbedTlsCertificate*> certs;
  for (const SslCertificateRef& c : chain)
    certs.push_back(dynamic_cast<const MbedTlsCertificate*>(c.get()));
  PLAT_ASSERT(certs[0]);
  // Each CA's constraints, read once; null where it has none.
  std::vector<std::unique_ptr<Constraints>> constraints(certs.size());
  bool any = false;
  for (size_t i = 1; i < certs.size(); i++) {
    unsigned char *p, *end;
    if (!certs[i] || !findExtension(certs[i]->getCrt(), &p, &end)) continue;
    constraints[i] = std::make_unique<Constraints>(readConstraints(certs[i]->getCrt(), p, end));
    any = true;
  }
  if (!any) return;
  // Every certificate is held to the constraints of each CA above it: the
  // intermediates as well as the leaf, but for self-issued ones.
  for (size_t i = 0; i + 1 < certs.size(); i++) {
    const MbedTlsCertificate* cert = certs[i];
    if (!cert || (i > 0 && selfIssued(cert->getCrt()))) continue;
    Names names;
    bool haveNames = false;
    for (size_t j = i + 1; j < certs.size(); j++) {
      if (!constraints[j]) continue;
      if (!haveNames) {
        names = namesOf(*cert, cert->getCrt(), i == 0);
        haveNames = true;
      }
      checkOne(certs[j]->getCrt(), *constraints[j], names,
               i == 0 ? "" : " of " + caName(cert->getCrt()));
    }
  }
}

} // namespace ssl
