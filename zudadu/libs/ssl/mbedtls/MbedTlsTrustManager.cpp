#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsNameConstraints.h"

#include <mbedtls/ecp.h>
#include <mbedtls/pk.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ssl {

SslCertificateLookup::~SslCertificateLookup() = default;

namespace {

plat::LogSrc vlog("SslTrustManager");

const char trustStoreName[] = "cacerts.pem";
const int64_t maxTrustStoreBytes = 2147483646;
const size_t maxChain = 8;

// The certificates of an mbedTLS list (an initialised but empty list has
// no raw data).
template <class F>
void forEachCrt(const mbedtls_x509_crt* list, F f) {
  for (const mbedtls_x509_crt* c = list; c && c->raw.p; c = c->next)
    if (!f(c)) return;
}

void logFlags(const mbedtls_x509_crt* crt, uint32_t flags) {
  if (!flags || !vlog.wants(plat::LogLevelDebug)) return;
  vlog.debug("Certificate validation failed for certificate:");
  for (int i = 0; i < 2; i++) {
    const char* label = i ? "   Issuer  = %s" : "   Subject = %s";
    try {
      vlog.debug(label, formatDn(i ? &crt->issuer : &crt->subject).c_str());
    } catch (plat::Exception& e) {
      vlog.debug(label, e.message);
    }
  }
  char info[256];
  if (mbedtls_x509_crt_verify_info(info, sizeof(info), "", flags) < 0) info[0] = 0;
  char* cursor = info;
  while (cursor && *cursor) {
    char* nl = strchr(cursor, '\n');
    if (nl) *nl = 0;
    if (*cursor) vlog.debug("   %s", cursor);
    cursor = nl ? nl + 1 : nullptr;
  }
}

} // namespace

// ------------------------------------------------------------ creation

MbedTlsTrustManager::MbedTlsTrustManager(bool imm, std::unique_ptr<SslCertificateLookup> d)
  : immutable(imm), delegate(std::move(d)) {
  mbedtls_x509_crt_init(&store);
}

MbedTlsTrustManager::~MbedTlsTrustManager() { mbedtls_x509_crt_free(&store); }

std::unique_ptr<MbedTlsTrustManager> MbedTlsTrustManager::create() {
  return std::unique_ptr<MbedTlsTrustManager>(new MbedTlsTrustManager(false, nullptr));
}

std::unique_ptr<MbedTlsTrustManager> MbedTlsTrustManager::createSystem() {
  std::vector<plat::String> dirs, tops;
  os::getShareDirs(dirs);
  os::getShareDirTops(tops);
  std::unique_ptr<MbedTlsTrustManager> tm(new MbedTlsTrustManager(true, nullptr));
  tm->loadSystemRoots(dirs, tops);
  return tm;
}

std::unique_ptr<MbedTlsTrustManager> MbedTlsTrustManager::createSystem(
  const std::vector<plat::String>& dirs) {
  std::unique_ptr<MbedTlsTrustManager> tm(new MbedTlsTrustManager(true, nullptr));
  tm->loadSystemRoots(dirs, dirs);
  return tm;
}

std::unique_ptr<MbedTlsTrustManager> MbedTlsTrustManager::createWithLookup(
  std::unique_ptr<SslCertificateLookup> d) {
  return std::unique_ptr<MbedTlsTrustManager>(new MbedTlsTrustManager(true, std::move(d)));
}

void MbedTlsTrustManager::loadSystemRoots(const std::vector<plat::String>& dirs,
                                          const std::vector<plat::String>& tops) {
  std::string buf;
  std::string source;
  plat::CheckedFile file = plat::findFileMayBeRead(dirs, tops, trustStoreName, vlog);
  if (file.isOpen()) {
    plat::MBuf<unsigned char> data;
    if (file.size() > 0) file.readAll(data, (int)maxTrustStoreBytes);
    buf.assign((const char*)data.data(), (size_t)data.length());
    source = file.path();
  } else {
    std::string all;
    for (const plat::String& dir : dirs) {
      if (!dir) continue;
      if (!all.empty()) all += ',';
      all += plat::pathJoin(dir.get(), trustStoreName).c_str();
    }
    vlog.debug("No file found in \"%s\"", all.c_str());
    plat::Resource r = plat::getResource(trustStoreName);
    if (!r.data) {
      vlog.debug("Unable to find certificates from built-in resource");
      return;
    }
    buf.assign((const char*)r.data, r.size);
    source = "built-in resource";
  }
  // mbedTLS reads PEM only with the terminating NUL counted.
  int ret = mbedtls_x509_crt_parse(&store, (const unsigned char*)buf.c_str(), buf.size() + 1);
  if (ret < 0)
    vlog.error("Unable to load certificates from \"%s\": %s", source.c_str(),
               crypto::MbedTlsException(nullptr, ret).message);
  else
    vlog.debug("Using certificates from \"%s\"", source.c_str());
}

// ---------------------------------------------------------- the store

int MbedTlsTrustManager::storeSize() const {
  int n = 0;
  forEachCrt(&store, [&](const mbedtls_x509_crt*) {
    n++;
    return true;
  });
  return n;
}

SslCertificateRef MbedTlsTrustManager::lookup(const SslBytes& issuerName) {
  SslCertificateRef found;
  forEachCrt(&store, [&](const mbedtls_x509_crt* c) {
    if (c->subject_raw.len != issuerName.length ||
        memcmp(c->subject_raw.p, issuerName.data, issuerName.length))
      return true;
    try {
      found.reset(new MbedTlsCertificate(c));
      return false;
    } catch (plat::Exception& e) {
      // A stored certificate whose names cannot be read is passed over.
      vlog.debug("Skipping trusted certificate: %s", e.message);
      return true;
    }
  });
  if (!found && delegate) return delegate->lookup(issuerName);
  return found;
}

void MbedTlsTrustManager::addCertificate(const SslCertificate* cert) {
  PLAT_ASSERT_TEXT(!immutable, "!immutable");
  cert->checkValidity();
  const SslBytes& der = cert->getDer();
  bool duplicate = false;
  forEachCrt(&store, [&](const mbedtls_x509_crt* c) {
    duplicate = c->raw.len == der.length && !memcmp(c->raw.p, der.data, der.length);
    return !duplicate;
  });
  if (duplicate) throw plat::Exception("Attempted to add duplicate certificate to store");
  int ret = mbedtls_x509_crt_parse_der(&store, der.data, der.length);
  PLAT_ASSERT_TEXT(!ret, "!ret");
}

// ------------------------------------------------------- verification

const mbedtls_x509_crt_profile* MbedTlsTrustManager::getProfile() const {
  (void)strictProfile;  // every trust manager uses the strict profile
  return &mbedtls_x509_crt_profile_next;
}

SslCertChain MbedTlsTrustManager::verify(const SslCertificate& leaf, const SslCertChain* chain,
                                         int64_t time) {
  VerifyTimeOverride clock(time);

  // The chain handed to mbedTLS: shallow copies of the parsed
  // certificates, linked afresh and never freed deeply.
  mbedtls_x509_crt temp[maxChain];
  const MbedTlsCertificate* m = dynamic_cast<const MbedTlsCertificate*>(&leaf);
  PLAT_ASSERT(m);
  memcpy(&temp[0], m->getCrt(), sizeof(mbedtls_x509_crt));
  temp[0].next = nullptr;
  size_t n = 1;
  const SslCertificate* last = &leaf;
  while (n < maxChain && chain && !last->isSelfSigned()) {
    const SslCertificate* parent = nullptr;
    for (const SslCertificateRef& c : *chain) {
      if (c && c->getSubjectName() == last->getIssuerName()) {
        parent = c.get();
        break;
      }
    }
    if (!parent) break;
    const MbedTlsCertificate* pm = dynamic_cast<const MbedTlsCertificate*>(parent);
    PLAT_ASSERT(pm);
    memcpy(&temp[n], pm->getCrt(), sizeof(mbedtls_x509_crt));
    temp[n].next = nullptr;
    temp[n - 1].next = &temp[n];
    n++;
    last = parent;
  }

  collected.clear();
  lastDepth = -1;
  callbackFailed = false;
  uint32_t flags = 0;
  int ret = mbedtls_x509_crt_verify_with_profile(&temp[0], store.raw.p ? &store : nullptr,
                                                 nullptr, getProfile(), nullptr, &flags,
                                                 verifyCallback, this);
  throwCallbackError();
  if (ret == 0) {
    SslCertChain verified = takeChain();
    checkNameConstraints(verified);
    return verified;
  }
  if (ret == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) throwVerifyError(flags, collected);
  throw SslException(SslException::InvalidCertificate,
                     crypto::MbedTlsException(nullptr, ret).message);
}

int MbedTlsTrustManager::verifyCallback(void* ctx, mbedtls_x509_crt* crt, int depth,
                                        uint32_t* flags) {
  MbedTlsTrustManager* tm = static_cast<MbedTlsTrustManager*>(ctx);
  // mbedTLS judged the dates by the current time; judge them again by the
  // verification clock when it has been set.
  if (sslVerificationTimeOverridden()) {
    int64_t now = verificationSecond();
    int64_t notBefore, notAfter;
    if (validityOf(*crt, &notBefore, &notAfter)) {
      *flags &= ~(uint32_t)(MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_FUTURE);
      if (notAfter < now) *flags |= MBEDTLS_X509_BADCERT_EXPIRED;
      if (notBefore > now) *flags |= MBEDTLS_X509_BADCERT_FUTURE;
    }
  }
  try {
    if (tm->lastDepth != -1 && tm->lastDepth != depth + 1) {
      tm->lastDepth = depth;
      logFlags(crt, *flags);
      return 0;
    }
    tm->collected.insert(tm->collected.begin(), SslCertificateRef(new MbedTlsCertificate(crt)));
    tm->lastDepth = depth;
    logFlags(crt, *flags);
  } catch (plat::Exception& e) {
    // Nothing may unwind through mbedTLS: the failure is kept and the
    // verification stopped.
    tm->callbackFailed = true;
    tm->callbackError[0] = 0;
    plat::strCatBounded(tm->callbackError, sizeof(tm->callbackError), e.message);
    return MBEDTLS_ERR_X509_FATAL_ERROR;
  } catch (std::bad_alloc&) {
    tm->callbackFailed = true;
    tm->callbackError[0] = 0;
    plat::strCatBounded(tm->callbackError, sizeof(tm->callbackError), "out of memory");
    return MBEDTLS_ERR_X509_FATAL_ERROR;
  }
  return 0;
}

void MbedTlsTrustManager::throwCallbackError() {
  if (!callbackFailed) return;
  callbackFailed = false;
  throw SslException(SslException::InvalidCertificate, callbackError);
}

SslCertChain MbedTlsTrustManager::takeChain() {
  SslCertChain chain = std::move(collected);
  collected.clear();
  lastDepth = -1;
  while (!chain.empty() && chain.size() < maxChain && !chain.back()->isSelfSigned()) {
    SslCertificateRef issuer = lookup(chain.back()->getIssuerName());
    if (!issuer) break;
    chain.push_back(std::move(issuer));
  }
  return chain;
}

void MbedTlsTrustManager::throwVerifyError(uint32_t flags, const SslCertChain& chain) {
  if (flags & MBEDTLS_X509_BADCERT_FUTURE) throw SslException(SslException::CertificateNotYetValid);
  if (flags & MBEDTLS_X509_BADCERT_EXPIRED) throw SslException(SslException::CertificateExpired);
  if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED) {
    if (!chain.empty() && chain.back() && chain.back()->isSelfSigned())
      throw SslException(SslException::SelfSignedNotTrusted);
    throw SslException(SslException::UnknownIssuer);
  }
  if (flags & (MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_EXT_KEY_USAGE |
               MBEDTLS_X509_BADCERT_NS_CERT_TYPE))
    throw SslException(SslException::BadCertificateUsage);
  if (flags & (MBEDTLS_X509_BADCERT_BAD_MD | MBEDTLS_X509_BADCERT_BAD_PK |
               MBEDTLS_X509_BADCERT_BAD_KEY))
    throw SslException(SslException::WeakSignature);
  throw SslException(SslException::InvalidCertificate);
}

// ------------------------------------------------------ profile checks

bool MbedTlsTrustManager::profileRefusesDigest(const mbedtls_x509_crt_profile* profile,
                                               mbedtls_md_type_t md) {
  if (md == MBEDTLS_MD_NONE) return true;
  return !(profile->allowed_mds & MBEDTLS_X509_ID_FLAG(md));
}

bool MbedTlsTrustManager::profileRefusesPkAlg(const mbedtls_x509_crt_profile* profile,
                                              mbedtls_pk_type_t pk) {
  if (pk == MBEDTLS_PK_NONE) return true;
  return !(profile->allowed_pks & MBEDTLS_X509_ID_FLAG(pk));
}

bool MbedTlsTrustManager::profileRefusesKey(const mbedtls_x509_crt_profile* profile,
                                            const mbedtls_pk_context* key) {
  mbedtls_pk_type_t type = mbedtls_pk_get_type(key);
  if (type == MBEDTLS_PK_RSA || type == MBEDTLS_PK_RSASSA_PSS)
    return mbedtls_pk_get_bitlen(key) < profile->rsa_min_bitlen;
  if (type == MBEDTLS_PK_ECKEY || type == MBEDTLS_PK_ECKEY_DH || type == MBEDTLS_PK_ECDSA) {
    mbedtls_ecp_group_id id = mbedtls_pk_ec(*key)->grp.id;
    if (id == MBEDTLS_ECP_DP_NONE) return true;
    return !(profile->allowed_curves & MBEDTLS_X509_ID_FLAG(id));
  }
  return true;
}

} // namespace ssl
