/*
 * Turns DER or PEM bytes, or a certificate mbedTLS has already parsed, into a certificate object,
 * and answers queries about it. Construction first parses into crt and then runs fill(), which
 * derives names, dates, usages and alternative names; the raw byte ranges it sets point into
 * memory owned by crt and live only as long as the object. CRL and OCSP addresses are instead
 * walked out of the raw extension block at each query. Public keys are exported by writing them to
 * a memory stream in the layout the crypto classes read back.
 */
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"

#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"

#include <mbedtls/asn1.h>
#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ssl {

namespace {

// fill() stores the result of keyTypeOf() in keyType without translating it, so both enums must
// agree in value.
static_assert((int)SslCertificate::KeyRsa == (int)MbedTlsPrivateKey::KeyRsa &&
                (int)SslCertificate::KeyEc == (int)MbedTlsPrivateKey::KeyEc &&
                (int)SslCertificate::KeyOther == (int)MbedTlsPrivateKey::KeyOther,
              "key type values differ");

// Parsers add a low-level ASN.1 code to this one. Both are negative and occupy separate digits, so
// the sum carries both: -0x2500 and -0x62 give -0x2562.
const int extError = MBEDTLS_ERR_X509_INVALID_EXTENSIONS;
const int seqTag = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;

// Extension and access-method OIDs (DER bodies).
const char oidSubjectAltName[] = "\x55\x1d\x11";               // 2.5.29.17
// Users of these arrays pass sizeof - 1 as the length, which leaves out the literal's closing NUL.
const char oidCrlDistributionPoints[] = "\x55\x1d\x1f";        // 2.5.29.31
const char oidAuthorityInfoAccess[] = "\x2b\x06\x01\x05\x05\x07\x01\x01";  // 1.3.6.1.5.5.7.1.1
const char oidAccessOcsp[] = "\x2b\x06\x01\x05\x05\x07\x30\x01";           // 1.3.6.1.5.5.7.48.1

// The MbedTlsException is built only to turn the error code into text; it is not thrown itself.
[[noreturn]] void throwInvalid(int ret) {
  throw SslException(SslException::InvalidCertificate, crypto::MbedTlsException(nullptr, ret).message);
}

// Values in other string types are left out of the attribute lists and the alternative names, and
// appear as hex in formatted names.
bool isTextString(int tag) {
  return tag == MBEDTLS_ASN1_UTF8_STRING || tag == MBEDTLS_ASN1_PRINTABLE_STRING ||
         tag == MBEDTLS_ASN1_IA5_STRING;
}

// Text with an embedded NUL would end early when read as a C string, so callers drop such values
// or write them as hex.
bool hasNul(const unsigned char* p, size_t len) { return len && memchr(p, 0, len); }

plat::String sanitized(const unsigned char* p, size_t len) {
  const char* s = (const char*)p;
  return plat::utf8Sanitize(s, s + len);
}

bool startsWithAny(const unsigned char* p, size_t len, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    size_t n = strlen(prefix);
    if (len >= n && !memcmp(p, prefix, n)) return true;
  }
  return false;
}

// Bit i moves to bit 7 - i: 0x80 becomes 0x01 and 0x20 becomes 0x04.
uint8_t reverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r |= (uint8_t)(0x80 >> i);
  return r;
}

// Reads one element's tag and length; p is left at its contents, which
// lie before end.
int readElement(unsigned char** p, const unsigned char* end, int* tag, size_t* len) {
  if (*p >= end) return MBEDTLS_ERR_ASN1_OUT_OF_DATA;
  *tag = **p;
  (*p)++;
  // Fails when the length exceeds what is left before end, so after success callers may add len to
  // the pointer without a further check.
  return mbedtls_asn1_get_len(p, end, len);
}

// The class is in the top two bits. The constructed bit 0x20 is ignored, so both 0x80 and 0xA0
// qualify.
bool isContextTag(int tag) { return (tag & 0xC0) == MBEDTLS_ASN1_CONTEXT_SPECIFIC; }
// Takes the low five bits: 0xA0 gives 0 and 0x81 gives 1.
int tagNumber(int tag) { return tag & 0x1F; }

// The contents of the extnValue of the first extension with this OID.
bool findExtension(const mbedtls_x509_crt& crt, const char* oid, size_t oidLen,
                   unsigned char** start, unsigned char** end) {
  // A malformed extension block yields false further down too, so callers cannot tell it from a
  // missing extension.
  if (!crt.v3_ext.p || !crt.v3_ext.len) return false;
  unsigned char* p = crt.v3_ext.p;
  const unsigned char* e = p + crt.v3_ext.len;
  size_t len;
  if (mbedtls_asn1_get_tag(&p, e, &len, seqTag)) return false;
  e = p + len;
  while (p < e) {
    if (mbedtls_asn1_get_tag(&p, e, &len, seqTag)) return false;
    unsigned char* extEnd = p + len;
    if (mbedtls_asn1_get_tag(&p, extEnd, &len, MBEDTLS_ASN1_OID)) return false;
    // Remembered here because p must move past the OID before the value can be reached.
    bool match = len == oidLen && !memcmp(p, oid, len);
    p += len;
    int critical;
    int ret = mbedtls_asn1_get_bool(&p, extEnd, &critical);
    // The critical flag is optional and left out when false. An unexpected tag therefore means it
    // is absent, and p still stands at the value.
    if (ret && ret != MBEDTLS_ERR_ASN1_UNEXPECTED_TAG) return false;
    if (mbedtls_asn1_get_tag(&p, extEnd, &len, MBEDTLS_ASN1_OCTET_STRING)) return false;
    if (match) {
      *start = p;
      *end = p + len;
      return true;
    }
    p = extEnd;
  }
  return false;
}

// The SEQUENCE an extension's value consists of, filling it to the end;
// *p is left at its contents.
int readOuterSequence(unsigned char** p, const unsigned char* end, size_t* len) {
  int ret = mbedtls_asn1_get_tag(p, end, len, seqTag);
  if (ret) return extError + ret;
  // mbedtls_asn1_get_tag has already refused a length beyond end, so a mismatch here means bytes
  // follow the sequence.
  if (*p + *len != end) return extError + MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
  return 0;
}

// SubjectAltName walker; names read before an error stay in out.
int parseAltNames(unsigned char* p, const unsigned char* end, std::vector<SslAltName>& out) {
  size_t len;
  int ret = readOuterSequence(&p, end, &len);
  if (ret) return ret;
  while (p < end) {
    if (!isContextTag(*p)) return extError + MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
    int tag;
    if ((ret = readElement(&p, end, &tag, &len))) return extError + ret;
    unsigned char* v = p;
    // p moves to the next name before this one is examined, so skipping a name needs no further
    // step. Below, p also serves as the end of the current element.
    p += len;
    switch (tag) {
    case MBEDTLS_ASN1_CONTEXT_SPECIFIC | 2:  // dNSName
    case MBEDTLS_ASN1_CONTEXT_SPECIFIC | 1:  // rfc822Name
      // A name holding a NUL is passed over without ending the walk.
      if (!hasNul(v, len)) {
        SslAltName n;
        n.type = tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 2) ? SslAltName::Dns : SslAltName::Email;
        n.value = sanitized(v, len);
        out.push_back(std::move(n));
      }
      break;
    case MBEDTLS_ASN1_CONTEXT_SPECIFIC | 7: {  // iPAddress
      // Only IPv4 and IPv6 lengths are accepted. Any other length ends the walk, so the names
      // after it are lost while those before it stay.
      if (len != 4 && len != 16) return -1;
      SslAltName n;
      n.type = SslAltName::Ip;
      try {
        n.value.assign(io::IpInfo::fromBinAddr(v, (int)len, 0).getAddress());
      } catch (plat::Exception&) {
        return -1;
      }
      out.push_back(std::move(n));
      break;
    }
    // Holds a type OID followed by a value wrapped in its own [0] tag. Both the wrapper and the
    // string inside must end exactly where the name ends.
    case MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0: {  // otherName
      unsigned char* q = v;
      size_t l;
      if ((ret = mbedtls_asn1_get_tag(&q, p, &l, MBEDTLS_ASN1_OID))) return extError + ret;
      mbedtls_x509_buf typeOid;
      typeOid.tag = MBEDTLS_ASN1_OID;
      typeOid.len = l;
      typeOid.p = q;
      q += l;
      ret = mbedtls_asn1_get_tag(&q, p, &l,
                                 MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0);
      if (ret) return extError + ret;
      if (q + l != p) return extError + MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
      int stringTag;
      if ((ret = readElement(&q, p, &stringTag, &l))) return extError + ret;
      if (q + l != p) return extError + MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
      // Values that are not text are passed over, as are those whose OID has no text form; the
      // walk goes on.
      if (isTextString(stringTag)) {
        plat::String oidText = oidToText(typeOid);
        if (oidText) {
          SslAltName n;
          n.type = SslAltName::Other;
          n.value = sanitized(q, l);
          n.extra = std::move(oidText);
          out.push_back(std::move(n));
        }
      }
      break;
    }
    // Other kinds of name, such as URIs and directory names, are ignored.
    default:
      break;
    }
  }
  return 0;
}

// Authority information access: the OCSP responder URLs.
int parseOcspResponders(unsigned char* p, const unsigned char* end,
                        std::vector<plat::String>& out) {
  size_t len;
  int ret = readOuterSequence(&p, end, &len);
  if (ret) return ret;
  while (p < end) {
    if ((ret = mbedtls_asn1_get_tag(&p, end, &len, seqTag))) return extError + ret;
    unsigned char* descEnd = p + len;
    if ((ret = mbedtls_asn1_get_tag(&p, descEnd, &len, MBEDTLS_ASN1_OID))) return extError + ret;
    bool ocsp = len == sizeof(oidAccessOcsp) - 1 && !memcmp(p, oidAccessOcsp, len);
    p += len;
    // Descriptions with another access method are skipped without looking at their location.
    if (ocsp) {
      if (p >= descEnd) return extError + MBEDTLS_ERR_ASN1_OUT_OF_DATA;
      if (!isContextTag(*p)) return MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
      int tag;
      if ((ret = readElement(&p, descEnd, &tag, &len))) return extError + ret;
      if (p + len != descEnd) return extError + MBEDTLS_ERR_ASN1_LENGTH_MISMATCH;
      // Tag 6 is a URI. Locations with another tag or scheme are left out silently and are not an
      // error.
      if (tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 6) && !hasNul(p, len) &&
          startsWithAny(p, len, {"http://", "https://"}))
        out.push_back(sanitized(p, len));
    }
    p = descEnd;
  }
  return 0;
}

// Bits gathered over all distribution points. They matter only when no point named a usable URL,
// to explain the failure.
enum CrlNote {
  NoteRelativeName = 1,
  NoteNoUrls = 2,
  NoteReasons = 4,
  NoteIssuer = 8,
};

// CRL distribution points: the URLs of the points without reasons or
// issuer; *anyUrls tells whether some point named a usable URL at all.
int parseCrlPoints(unsigned char* p, const unsigned char* end, std::vector<plat::String>& out,
                   int* notes, bool* anyUrls, bool* empty) {
  size_t len;
  int ret = readOuterSequence(&p, end, &len);
  if (ret) return ret;
  *empty = len == 0;
  while (p < end) {
    if ((ret = mbedtls_asn1_get_tag(&p, end, &len, seqTag))) return extError + ret;
    unsigned char* pointEnd = p + len;
    unsigned char* q = p;
    p = pointEnd;
    // A point without fields adds neither a URL nor a note.
    if (q >= pointEnd) continue;
    int tag;
    if (!isContextTag(*q)) return extError + MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
    if ((ret = readElement(&q, pointEnd, &tag, &len))) return extError + ret;
    unsigned char* fieldEnd = q + len;
    // Fields come in tag order, so a point that starts with [1] or a higher tag has no
    // distributionPoint and names no address.
    if (tagNumber(tag) == 1) {
      *notes |= NoteReasons;
      continue;
    }
    if (tagNumber(tag) != 0) {
      *notes |= NoteIssuer;
      continue;
    }
    // distributionPoint: fullName or nameRelativeToCRLIssuer.
    int inner;
    if ((ret = readElement(&q, fieldEnd, &inner, &len))) return extError + ret;
    // Only fullName, tag [0], lists complete names; the relative form cannot be turned into a URL
    // here.
    if (!isContextTag(inner) || tagNumber(inner) != 0) {
      *notes |= NoteRelativeName;
      continue;
    }
    unsigned char* namesEnd = q + len;
    // Collected apart from out, because a later field of this point may still rule its URLs out.
    std::vector<plat::String> urls;
    while (q < namesEnd) {
      int t;
      size_t l;
      if ((ret = readElement(&q, namesEnd, &t, &l))) return extError + ret;
      if (t == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 6) && !hasNul(q, l) &&
          startsWithAny(q, l, {"http://", "https://", "ldap://", "ldaps://"}))
        urls.push_back(sanitized(q, l));
      q += l;
    }
    // anyUrls is set before the test for further fields, so a point whose URLs are dropped below
    // still counts as having named some.
    if (urls.empty())
      *notes |= NoteNoUrls;
    else
      *anyUrls = true;
    q = fieldEnd;
    // A field after distributionPoint limits the point to certain reasons or to another issuer, so
    // its URLs are not passed on.
    if (q < pointEnd) {
      *notes |= tagNumber(*q) == 1 ? NoteReasons : NoteIssuer;
      continue;
    }
    for (plat::String& u : urls) out.push_back(std::move(u));
  }
  return 0;
}

std::vector<SslNameAttribute> nameAttributes(const mbedtls_x509_name* name) {
  std::vector<SslNameAttribute> out;
  for (const mbedtls_x509_name* n = name; n; n = n->next) {
    // Skips entries without an OID, such as the empty head node of an empty name.
    if (!n->oid.p || !isTextString(n->val.tag) || hasNul(n->val.p, n->val.len)) continue;
    plat::String oid = oidToText(n->oid);
    if (!oid) continue;
    out.push_back({std::move(oid), sanitized(n->val.p, n->val.len)});
  }
  // mbedTLS lists attributes in encoded order; the result runs backwards, as in formatDn(): C, O,
  // CN becomes CN, O, C.
  std::reverse(out.begin(), out.end());
  return out;
}

// One attribute value of a distinguished name, RFC 4514 escaped.
void appendDnValue(std::string& out, const mbedtls_x509_buf& val) {
  // Values that cannot be shown as text are written as '#' and the hex of their bytes.
  if (!isTextString(val.tag) || hasNul(val.p, val.len)) {
    out += '#';
    out += plat::binToHex(val.len, val.p).c_str();
    return;
  }
  const char* p = (const char*)val.p;
  const char* end = p + val.len;
  bool first = true;
  while (p < end) {
    const char* start = p;
    unsigned char lead = (unsigned char)*p++;
    uint32_t cp = lead;
    if (lead >= 0x80) {
      // The length passed counts the lead byte too. The call moves p past the whole character, so
      // the test for the last character below holds for multi-byte ones as well.
      cp = plat::utf8Decode(lead, &p, (int)(end - start));
      if (cp == plat::kInvalidCodePoint) throw plat::Exception("bad UTF-8 in certificate");
    }
    bool last = p == end;
    if (cp && cp < 0x80 && strchr("\"+,;<>\\", (int)cp))
      out += '\\';
    else if ((cp == '#' || cp == ' ') && first)
      out += '\\';
    else if (cp == ' ' && last)
      out += '\\';
    // Copies the original bytes, so nothing has to be encoded again.
    out.append(start, (size_t)(p - start));
    first = false;
  }
}

} // namespace

plat::String oidToText(const mbedtls_x509_buf& oid) {
  // Tries 32, 64 and then 128 bytes. When none succeeds, the result is an empty String object,
  // which callers test as false.
  for (size_t size = 32; size <= 128; size *= 2) {
    char buf[128];
    int ret = mbedtls_oid_get_numeric_string(buf, size, &oid);
    if (ret >= 0 && (size_t)ret < size) return plat::String(buf);
  }
  return plat::String();
}

// Returns false when either date cannot be converted. The second conversion is then possibly not
// run, so the outputs must not be used.
bool validityOf(const mbedtls_x509_crt& crt, int64_t* notBefore, int64_t* notAfter) {
  const mbedtls_x509_time& from = crt.valid_from;
  const mbedtls_x509_time& to = crt.valid_to;
  return plat::timeFromFields(*notBefore, from.year, from.mon, from.day, from.hour, from.min,
                              from.sec) &&
         plat::timeFromFields(*notAfter, to.year, to.mon, to.day, to.hour, to.min, to.sec);
}

// Rounds down to a whole second, the resolution of certificate dates, so a certificate stays valid
// throughout its notAfter second. The correction of rem keeps the rounding downward for negative
// times: at -1 tick, rem becomes TicksPerSecond - 1 and the result is -TicksPerSecond.
int64_t verificationSecond() {
  int64_t now = sslVerificationTime();
  int64_t rem = now % plat::TicksPerSecond;
  if (rem < 0) rem += plat::TicksPerSecond;
  return now - rem;
}

// Writes the name last attribute first and throws plat::Exception for an OID without a text form
// or for bad UTF-8.
plat::String formatDn(const mbedtls_x509_name* name) {
  std::vector<const mbedtls_x509_name*> nodes;
  for (const mbedtls_x509_name* n = name; n; n = n->next)
    if (n->oid.p) nodes.push_back(n);
  std::string out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const mbedtls_x509_name* n = *it;
    // next_merged marks a node that shares one multi-valued part with its successor, and walking
    // backwards that successor has just been written. C=US followed by the set CN=a, OU=b gives
    // "OU=b+CN=a,C=US".
    if (it != nodes.rbegin()) out += n->next_merged ? '+' : ',';
    const char* shortName = nullptr;
    // Attributes unknown to mbedTLS are labelled with their dotted OID instead.
    if (mbedtls_oid_get_attr_short_name(&n->oid, &shortName) == 0 && shortName) {
      out += shortName;
    } else {
      plat::String text = oidToText(n->oid);
      if (!text) throw plat::Exception("unsupported OID");
      out += text.get();
    }
    out += '=';
    appendDnValue(out, n->val);
  }
  return plat::String(out.c_str());
}

// ------------------------------------------------------- construction

MbedTlsCertificate::MbedTlsCertificate() { mbedtls_x509_crt_init(&crt); }

// Parses the raw bytes again, so the object has its own copy and does not depend on the lifetime
// of parsed. As the default constructor has completed by then, the destructor still runs and frees
// crt when the body throws.
MbedTlsCertificate::MbedTlsCertificate(const mbedtls_x509_crt* parsed) : MbedTlsCertificate() {
  // What mbedTLS hands over may come from a peer: a certificate that does
  // not parse again (or the empty placeholder of an empty CA list) is an
  // invalid certificate, never a fatal error.
  int ret = parse(parsed->raw.len, parsed->raw.p);
  if (ret) throwInvalid(ret);
  fill();
}

MbedTlsCertificate::~MbedTlsCertificate() { mbedtls_x509_crt_free(&crt); }

std::unique_ptr<MbedTlsCertificate> MbedTlsCertificate::create(const char* text) {
  if (!text) throwInvalid(MBEDTLS_ERR_PEM_NO_HEADER_FOOTER_PRESENT);
  mbedtls_pem_context pem;
  mbedtls_pem_init(&pem);
  size_t used = 0;
  // Reads the first certificate block only; text after it is ignored. The search needs a
  // NUL-terminated text.
  int ret = mbedtls_pem_read_buffer(&pem, "-----BEGIN CERTIFICATE-----",
                                    "-----END CERTIFICATE-----", (const unsigned char*)text,
                                    nullptr, 0, &used);
  if (ret) {
    mbedtls_pem_free(&pem);
    throwInvalid(ret);
  }
  // The parser makes its own copy of the DER bytes, so the PEM buffer can be released on both
  // paths.
  try {
    std::unique_ptr<MbedTlsCertificate> cert = createFromDer((uint32_t)pem.buflen, pem.buf);
    mbedtls_pem_free(&pem);
    return cert;
  } catch (...) {
    mbedtls_pem_free(&pem);
    throw;
  }
}

std::unique_ptr<MbedTlsCertificate> MbedTlsCertificate::createFromDer(uint32_t length,
                                                                      const unsigned char* der) {
  std::unique_ptr<MbedTlsCertificate> cert(new MbedTlsCertificate());
  int ret = cert->parse(length, der);
  if (ret) throwInvalid(ret);
  cert->fill();
  return cert;
}

// Meant for one call on a freshly initialised crt: mbedTLS appends a further certificate to the
// list, whereas fill() reads only the head.
int MbedTlsCertificate::parse(size_t length, const unsigned char* bytes) {
  if (!bytes || !length) return MBEDTLS_ERR_X509_BAD_INPUT_DATA;
  return mbedtls_x509_crt_parse_der(&crt, bytes, length);
}

// Must follow a successful parse(). It throws when a name, the key or the dates cannot be used,
// while a faulty alternative-name extension only shortens that list.
void MbedTlsCertificate::fill() {
  der = {(uint32_t)crt.raw.len, crt.raw.p};
  issuerName = {(uint32_t)crt.issuer_raw.len, crt.issuer_raw.p};
  subjectName = {(uint32_t)crt.subject_raw.len, crt.subject_raw.p};
  serial = {(uint32_t)crt.serial.len, crt.serial.p};
  issuerText = formatDn(&crt.issuer);
  subjectText = formatDn(&crt.subject);

  // The public key as mbedTLS writes it, found inside the DER encoding.
  {
    // mbedTLS writes backwards from the end of the buffer and leaves p at the first byte. The key
    // is part of the certificate, so a buffer as long as the certificate is large enough.
    std::vector<unsigned char> scratch(der.length);
    unsigned char* p = scratch.data() + scratch.size();
    int n = mbedtls_pk_write_pubkey(&p, scratch.data(), &crt.pk);
    if (n < 0) throw crypto::MbedTlsException("mbedtls_pk_write_pubkey", n);
    // Finding the key in the DER bytes lets publicKey point there instead of owning a copy. A key
    // whose encoding in the certificate differs from what mbedTLS writes is refused.
    const void* at = n ? memmem(der.data, der.length, p, (size_t)n) : nullptr;
    if (!at) throw SslException(SslException::InvalidCertificate, "key not substring");
    publicKey = {(uint32_t)n, (const unsigned char*)at};
  }

  issuerAttrs = nameAttributes(&crt.issuer);
  subjectAttrs = nameAttributes(&crt.subject);

  // Converted once here, so checkValidity() only compares numbers.
  if (!validityOf(crt, &notBefore, &notAfter))
    throw SslException(SslException::InvalidCertificate);

  if (crt.ext_types & MBEDTLS_X509_EXT_KEY_USAGE) {
    hasKeyUsage = true;
    // mbedTLS keeps the first named bit in 0x80. Reversing each byte gives named bit n the value 1
    // << n: digitalSignature 0x80 becomes 0x01, keyEncipherment 0x20 becomes 0x04 and decipherOnly
    // 0x8000 becomes 0x0100.
    unsigned v = crt.key_usage;
    keyUsage = (uint16_t)(reverseBits((uint8_t)(v & 0xFF)) |
                          (reverseBits((uint8_t)((v >> 8) & 0xFF)) << 8));
  }

  if (crt.ext_types & MBEDTLS_X509_EXT_EXTENDED_KEY_USAGE) {
    // Set even when no usage can be listed, since a present extension is a restriction and a
    // missing one is not.
    hasExtendedKeyUsage = true;
    for (const mbedtls_x509_sequence* s = &crt.ext_key_usage; s; s = s->next) {
      if (!s->buf.p) continue;
      plat::String text = oidToText(s->buf);
      if (text) extKeyUsages.push_back(std::move(text));
    }
  }

  unsigned char* start;
  unsigned char* end;
  if (findExtension(crt, oidSubjectAltName, sizeof(oidSubjectAltName) - 1, &start, &end))
    parseAltNames(start, end, altNames);  // an error ends the list where it stands

  keyType = MbedTlsPrivateKey::keyTypeOf(crt.pk);
}

// ------------------------------------------------------------ queries

void MbedTlsCertificate::checkValidity() const {
  int64_t now = verificationSecond();
  // Both limits are inclusive: a time equal to notBefore or notAfter passes.
  if (notAfter < now) throw SslException(SslException::CertificateExpired);
  if (notBefore > now) throw SslException(SslException::CertificateNotYetValid);
}

std::vector<plat::String> MbedTlsCertificate::getCrlDistributionPoints() const {
  std::vector<plat::String> out;
  unsigned char* start;
  unsigned char* end;
  if (!findExtension(crt, oidCrlDistributionPoints, sizeof(oidCrlDistributionPoints) - 1, &start,
                     &end))
    return out;
  int notes = 0;
  bool anyUrls = false;
  bool empty = false;
  int ret = parseCrlPoints(start, end, out, &notes, &anyUrls, &empty);
  if (ret) throwInvalid(ret);
  // The list may be empty here: the extension had no points, or the points that named URLs were
  // all limited by reasons or issuer.
  if (empty || anyUrls) return out;
  std::string detail;
  static const struct {
    int note;
    const char* text;
  } texts[] = {
    {NoteRelativeName, "nameRelativeToCRLIssuer given"},
    {NoteNoUrls, "no URLs specifying the CRL given"},
    {NoteReasons, "no CRL found with all reasons"},
    {NoteIssuer, "no CRL with matching issuer given"},
  };
  // Joins the notes in table order. One point with a relative name and another without a usable
  // URL give 1 | 2 = 3 and "nameRelativeToCRLIssuer given, no URLs specifying the CRL given".
  for (const auto& t : texts) {
    if (!(notes & t.note)) continue;
    if (!detail.empty()) detail += ", ";
    detail += t.text;
  }
  throw SslException(SslException::CrlNoSupportedEndpoint, detail.c_str());
}

std::vector<plat::String> MbedTlsCertificate::getOcspResponders() const {
  std::vector<plat::String> out;
  unsigned char* start;
  unsigned char* end;
  if (!findExtension(crt, oidAuthorityInfoAccess, sizeof(oidAuthorityInfoAccess) - 1, &start,
                     &end))
    return out;
  int ret = parseOcspResponders(start, end, out);
  // A malformed extension discards the URLs already read; a missing one gives an empty list.
  if (ret) throwInvalid(ret);
  return out;
}

std::unique_ptr<crypto::RsaPublicKey> MbedTlsCertificate::getRsaPublicKey() const {
  if (mbedtls_pk_get_type(&crt.pk) != MBEDTLS_PK_RSA)
    throw plat::Exception("Certificate public key is not an RSA key");
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(crt.pk);
  int bits = (int)mbedtls_mpi_bitlen(&rsa->N);
  // Rounds up to whole bytes: 2048 bits give 256, and the stream takes 4 + 2 * 256 = 516 bytes.
  // The exponent is padded to the same width as the modulus.
  int n = (bits + 7) / 8;
  rdr::MemOutStream out(4 + 2 * n);
  out.writeU32((uint32_t)bits);
  crypto::bigNumWriteF(out, rsa->N, n);
  crypto::bigNumWriteF(out, rsa->E, n);
  rdr::MemInStream in(out.data(), out.length());
  std::unique_ptr<crypto::RsaPublicKey> key(new crypto::RsaPublicKey());
  PLAT_ASSERT(key->read(in, false));
  return key;
}

std::unique_ptr<crypto::EcKey> MbedTlsCertificate::getEcPublicKey() const {
  mbedtls_pk_type_t type = mbedtls_pk_get_type(&crt.pk);
  if (type != MBEDTLS_PK_ECKEY && type != MBEDTLS_PK_ECDSA)
    throw plat::Exception("Certificate public key is not an ECDSA key");
  const mbedtls_ecp_keypair* ec = mbedtls_pk_ec(crt.pk);
  int curve = MbedTlsPrivateKey::ecCurveOf(*ec);
  // Room for the format byte and two coordinates of the largest supported curve: P-521 needs (521
  // + 7) / 8 = 66 bytes each.
  unsigned char point[1 + 2 * 66];
  size_t len = 0;
  int ret = mbedtls_ecp_point_write_binary(&ec->grp, &ec->Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &len,
                                           point, sizeof(point));
  // The length must fit the single byte written below; a P-256 point takes 1 + 2 * 32 = 65 bytes.
  PLAT_ASSERT_TEXT(!ret && len < 256, "!ret && len < 256");
  rdr::MemOutStream out(5 + (int)len);
  // The layout readPublic() takes: this four-byte constant, one length byte, then the point.
  out.writeU32(0xFFFECD5A);
  out.writeU8((uint8_t)len);
  out.writeBytes(point, (int)len);
  rdr::MemInStream in(out.data(), out.length());
  std::unique_ptr<crypto::EcKey> key(new crypto::EcKey(curve));
  key->readPublic(in);
  return key;
}

} // namespace ssl
