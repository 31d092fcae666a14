#include "Pki.h"

#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"

#include <mbedtls/pk.h>

#include <string>

using namespace ssl;
using ssltest::readPki;

namespace {

SslException keyFailure(const char* text, const char* password) {
  try {
    MbedTlsPrivateKey key(text, password);
  } catch (SslException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return SslException(0);
}

} // namespace

TEST(MbedTlsPrivateKey, LoadsKeyFormsWithTheirTypes) {
  struct Case {
    const char* file;
    int type;
  } cases[] = {
    {"rsa2048.key", MbedTlsPrivateKey::KeyRsa},     // "RSA PRIVATE KEY"
    {"ec256.key", MbedTlsPrivateKey::KeyEc},        // SEC1 "EC PRIVATE KEY"
    {"ec256-pkcs8.key", MbedTlsPrivateKey::KeyEc},  // PKCS#8
    {"k256.key", MbedTlsPrivateKey::KeyEc},
    {"bp256.key", MbedTlsPrivateKey::KeyEc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MbedTlsPrivateKey key(readPki(c.file).c_str(), nullptr);
    EXPECT_EQ(c.type, key.getKeyType());
  }
}

TEST(MbedTlsPrivateKey, PasswordProtectedKeys) {
  std::string enc = readPki("enc-pkcs8.key");
  EXPECT_EQ(nullptr, MbedTlsPrivateKey::tryLoad(enc.c_str(), nullptr));
  EXPECT_EQ(nullptr, MbedTlsPrivateKey::tryLoad(enc.c_str(), "wrong"));
  SslException e = keyFailure(enc.c_str(), nullptr);
  EXPECT_EQ(17u, e.getKind());
  EXPECT_STREQ("BadPassword", e.typeName);
  EXPECT_EQ(0u, std::string(e.message).rfind("X.509 Error: Invalid key: ", 0)) << e.message;

  // The password is the text's bytes: the key made with "secret" opens and
  // is the same key as its plain form.
  std::unique_ptr<MbedTlsPrivateKey> key = MbedTlsPrivateKey::tryLoad(enc.c_str(), "secret");
  ASSERT_NE(nullptr, key);
  MbedTlsPrivateKey plain(readPki("ec256.key").c_str(), nullptr);
  EXPECT_TRUE(key->getEcPrivateKey()->equals(*plain.getEcPrivateKey()));

  // Other failures are not about passwords: no tag, and tryLoad throws.
  std::string x25519 = readPki("x25519.key");
  for (const char* text : {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
                           x25519.c_str(),
                           "not a key", "", (const char*)nullptr}) {
    SCOPED_TRACE(text ? text : "(null)");
    SslException f = keyFailure(text, nullptr);
    EXPECT_EQ(17u, f.getKind());
    EXPECT_STREQ("", f.typeName);
    EXPECT_THROW(MbedTlsPrivateKey::tryLoad(text, nullptr), SslException);
  }
}

// About one wrong password in 256 decrypts to garbage with valid padding, so
// the library reports a malformed key instead of a password mismatch. Find
// such a password for this run's key and check it still counts as a wrong
// password.
TEST(MbedTlsPrivateKey, WrongPasswordPassingThePaddingCheckIsStillABadPassword) {
  std::string enc = readPki("enc-pkcs8.key");
  std::string found;
  for (int i = 0; i < 6000 && found.empty(); i++) {
    std::string pwd = "wrong" + std::to_string(i);
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    int ret = mbedtls_pk_parse_key(&pk, (const unsigned char*)enc.c_str(), enc.size() + 1,
                                   (const unsigned char*)pwd.data(), pwd.size());
    mbedtls_pk_free(&pk);
    if (ret != 0 && ret != MBEDTLS_ERR_PK_PASSWORD_MISMATCH) found = pwd;
  }
  ASSERT_FALSE(found.empty()) << "no wrong password got past the padding check";
  EXPECT_EQ(nullptr, MbedTlsPrivateKey::tryLoad(enc.c_str(), found.c_str()));
  SslException e = keyFailure(enc.c_str(), found.c_str());
  EXPECT_EQ(17u, e.getKind());
  EXPECT_STREQ("BadPassword", e.typeName);
}

TEST(MbedTlsPrivateKey, RsaExportKeepsTheKeyAndItsFieldSizes) {
  MbedTlsPrivateKey key(readPki("rsa2047.key").c_str(), nullptr);
  std::unique_ptr<crypto::RsaPrivateKey> rsa = key.getRsaPrivateKey();
  EXPECT_EQ(2047, rsa->bits());
  rsa->check();
  // N, E and D take 256 bytes each, the five prime-sized values 128.
  rdr::MemOutStream out;
  rsa->write(out);
  EXPECT_EQ(4 + 3 * 256 + 5 * 128, out.length());

  // A signature made with the exported key verifies with the certificate's
  // public key of the same key pair.
  MbedTlsPrivateKey key2048(readPki("rsa2048.key").c_str(), nullptr);
  std::unique_ptr<crypto::RsaPrivateKey> priv = key2048.getRsaPrivateKey();
  std::unique_ptr<crypto::RsaPublicKey> pub = ssltest::loadCert("leaf-rsa.pem")->getRsaPublicKey();
  rdr::MemOutStream sig;
  priv->signPss(sig, 5, "hello", 256);
  EXPECT_TRUE(pub->verify(sig.length() - 2, sig.data() + 2, 5, "hello", 256));

  EXPECT_THROW(MbedTlsPrivateKey(readPki("ec256.key").c_str(), nullptr).getRsaPrivateKey(),
               plat::Exception);
}

TEST(MbedTlsPrivateKey, EcExportAndCurves) {
  // A scalar shorter than the field size is exported at its own length.
  MbedTlsPrivateKey shortKey(readPki("ec256-short.key").c_str(), nullptr);
  std::unique_ptr<crypto::EcKey> ec = shortKey.getEcPrivateKey();
  EXPECT_EQ(crypto::EcKey::CurveP256, ec->curve());
  rdr::MemOutStream pub;
  ec->writeRawPublic(pub);
  EXPECT_EQ(readPki("ec256-short.pub"),
            plat::binToHex((size_t)pub.length(), pub.data()).c_str());
  rdr::MemOutStream priv;
  ec->writePrivate(priv);
  EXPECT_LT(priv.length(), 2 + 32);

  MbedTlsPrivateKey p384(readPki("p384.key").c_str(), nullptr);
  EXPECT_EQ(crypto::EcKey::CurveP384, p384.getEcPrivateKey()->curve());

  for (const char* file : {"p192.key", "k256.key", "bp256.key"}) {
    SCOPED_TRACE(file);
    MbedTlsPrivateKey key(readPki(file).c_str(), nullptr);
    try {
      key.getEcPrivateKey();
      ADD_FAILURE() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ("Unsupported curve", e.message);
    }
  }
  try {
    MbedTlsPrivateKey(readPki("rsa2048.key").c_str(), nullptr).getEcPrivateKey();
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Private key is not an ECDSA key", e.message);
  }
}
