#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"

#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/SslException.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <mbedtls/rsa.h>

#include <cstring>

namespace ssl {

SslPrivateKey::~SslPrivateKey() = default;

namespace {

// A memory stream whose bytes are wiped when it goes.
struct SecretOutStream : rdr::MemOutStream {
  explicit SecretOutStream(int capacity) : rdr::MemOutStream(capacity) {}
  ~SecretOutStream() override {
    if (data()) plat::secureZero(const_cast<uint8_t*>(data()), (size_t)length());
  }
};

// A wrong password is caught by the cipher's padding check only most of the
// time: about one time in 256 the garbage it decrypts to has valid padding,
// and the failure then comes from reading that garbage as a key. For an
// encrypted key given a password, a malformed inner key is a wrong password.
bool wrongPasswordGaveGarbage(const char* keyText, size_t pwdLen, int ret) {
  if (!keyText || !pwdLen) return false;
  int high = -(-ret & 0xFF80);
  if (high != MBEDTLS_ERR_PK_KEY_INVALID_FORMAT) return false;
  return strstr(keyText, "-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
         strstr(keyText, "Proc-Type: 4,ENCRYPTED");
}

} // namespace

MbedTlsPrivateKey::MbedTlsPrivateKey(const char* keyText, const char* password) {
  mbedtls_pk_init(&pk);
  static const unsigned char none = 0;
  const unsigned char* key = keyText ? (const unsigned char*)keyText : &none;
  size_t keyLen = keyText ? strlen(keyText) + 1 : 0;
  const unsigned char* pwd = (const unsigned char*)password;
  size_t pwdLen = password ? strlen(password) : 0;
  int ret = mbedtls_pk_parse_key(&pk, key, keyLen, pwd, pwdLen);
  if (ret) {
    mbedtls_pk_free(&pk);
    SslException e(SslException::InvalidKey, crypto::MbedTlsException(nullptr, ret).message);
    if (ret == MBEDTLS_ERR_PK_PASSWORD_REQUIRED || ret == MBEDTLS_ERR_PK_PASSWORD_MISMATCH ||
        wrongPasswordGaveGarbage(keyText, pwdLen, ret))
      e.setTypeName("BadPassword");
    throw e;
  }
  keyType = keyTypeOf(pk);
}

int MbedTlsPrivateKey::keyTypeOf(const mbedtls_pk_context& pk) {
  switch (mbedtls_pk_get_type(&pk)) {
  case MBEDTLS_PK_RSA: return KeyRsa;
  case MBEDTLS_PK_ECKEY:
  case MBEDTLS_PK_ECDSA: return KeyEc;
  default: return KeyOther;
  }
}

int MbedTlsPrivateKey::ecCurveOf(const mbedtls_ecp_keypair& ec) {
  switch (ec.grp.id) {
  case MBEDTLS_ECP_DP_SECP224R1: return crypto::EcKey::CurveP224;
  case MBEDTLS_ECP_DP_SECP256R1: return crypto::EcKey::CurveP256;
  case MBEDTLS_ECP_DP_SECP384R1: return crypto::EcKey::CurveP384;
  case MBEDTLS_ECP_DP_SECP521R1: return crypto::EcKey::CurveP521;
  default: throw plat::Exception("Unsupported curve");
  }
}

MbedTlsPrivateKey::~MbedTlsPrivateKey() { mbedtls_pk_free(&pk); }

std::unique_ptr<MbedTlsPrivateKey> MbedTlsPrivateKey::tryLoad(const char* keyText,
                                                              const char* password) {
  try {
    return std::unique_ptr<MbedTlsPrivateKey>(new MbedTlsPrivateKey(keyText, password));
  } catch (plat::Exception& e) {
    if (e.hasTag("BadPassword")) return nullptr;
    throw;
  }
}

std::unique_ptr<crypto::RsaPrivateKey> MbedTlsPrivateKey::getRsaPrivateKey() const {
  if (keyType != KeyRsa) throw plat::Exception("Private key is not an RSA key");
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(pk);
  crypto::Mpi n, p, q, d, e, dp, dq, qp;
  int ret = mbedtls_rsa_export(rsa, &n.v, &p.v, &q.v, &d.v, &e.v);
  if (!ret) ret = mbedtls_rsa_export_crt(rsa, &dp.v, &dq.v, &qp.v);
  if (ret) throw crypto::MbedTlsException("mbedtls_rsa_export", ret);
  int bits = (int)mbedtls_mpi_bitlen(&n.v);
  int L = (bits + 7) / 8;
  int H = ((bits + 1) / 2 + 7) / 8;
  SecretOutStream out(3 * L + 4 + 5 * H);
  out.writeU32((uint32_t)bits);
  for (const crypto::Mpi* x : {&n, &e, &d})
    crypto::bigNumWriteF(out, x->v, L);
  for (const crypto::Mpi* x : {&p, &q, &dp, &dq, &qp})
    crypto::bigNumWriteF(out, x->v, H);
  rdr::MemInStream in(out.data(), out.length());
  std::unique_ptr<crypto::RsaPrivateKey> key(new crypto::RsaPrivateKey());
  PLAT_ASSERT(key->read(in));
  return key;
}

std::unique_ptr<crypto::EcKey> MbedTlsPrivateKey::getEcPrivateKey() const {
  if (keyType != KeyEc) throw plat::Exception("Private key is not an ECDSA key");
  const mbedtls_ecp_keypair* ec = mbedtls_pk_ec(pk);
  int curve = ecCurveOf(*ec);
  size_t len = mbedtls_mpi_size(&ec->d);
  unsigned char scalar[66];
  PLAT_ASSERT(len <= sizeof(scalar));
  int ret = mbedtls_mpi_write_binary(&ec->d, scalar, len);
  PLAT_ASSERT_TEXT(!ret, "!ret");
  SecretOutStream out(2 + (int)len);
  out.writeU16((uint16_t)len);
  out.writeBytes(scalar, (int)len);
  plat::secureZero(scalar, sizeof(scalar));
  rdr::MemInStream in(out.data(), out.length());
  std::unique_ptr<crypto::EcKey> key(new crypto::EcKey(curve));
  key->readPrivate(in);
  return key;
}

} // namespace ssl
