/*
 * Checks how an SslException builds its message from a table text chosen by kind and an optional
 * detail, and that the two TLS setting descriptions exist in five locales. The exception tests go
 * from the bare table through joined details to the length limit. They need no connection; the
 * last test depends on the current locale, which it sets itself.
 */
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslMessages.h"

#include <gtest/gtest.h>

#include <mbedtls/error.h>
#include <mbedtls/x509.h>

#include <cstring>
#include <string>

namespace {

// At namespace scope, so it outlives every test here rather than being rebuilt for each.
ssl::SslMessagesInit sslMessages;

TEST(SslException, TextTable) {
  const struct {
    uint32_t kind;
    const char* text;
  } rows[] = {
    {0, "X.509 Error: Invalid certificate"},
    {3, "X.509 Error: Unknown issuer or bad signature"},
    {8, "SSL Error: SSL Connection Closed"},
    {9, "SSL Error: SSL certificate does not match intended host"},
    {10, "X.509 Error: The CRL distribution points do not contain a supported endpoint"},
    {16, "SSL Error: Underlying stream truncated"},
    {17, "X.509 Error: Invalid key"},
    {23, "X.509 Error: OCSP responser is not a responder for this certificate"},
  };
  for (auto& r : rows) {
    EXPECT_STREQ(r.text, ssl::getSslErrorText(r.kind)) << r.kind;
    ssl::SslException e(r.kind);
    EXPECT_STREQ(r.text, e.message);
    EXPECT_STREQ("", e.typeName);
    EXPECT_EQ(r.kind, e.kind);
  }
  // Kinds 0 to 23 have a text and 24 is the first without. The null check is an ASSERT because
  // strncmp must not be given a null pointer.
  for (uint32_t k = 0; k < 24; k++) {
    ASSERT_NE(nullptr, ssl::getSslErrorText(k)) << k;
    EXPECT_TRUE(strncmp(ssl::getSslErrorText(k), "X.509 Error: ", 13) == 0 ||
                strncmp(ssl::getSslErrorText(k), "SSL Error: ", 11) == 0)
      << k;
  }
  EXPECT_EQ(nullptr, ssl::getSslErrorText(24));
  // As a signed number this kind would be -1 and pass a check of the upper bound alone.
  EXPECT_EQ(nullptr, ssl::getSslErrorText(0xFFFFFFFF));
}

TEST(SslException, Detail) {
  ssl::SslException usage(ssl::SslException::BadCertificateUsage, "missing serverAuth ext usage");
  EXPECT_STREQ("X.509 Error: Certificate usage not correct: missing serverAuth ext usage",
               usage.message);
  EXPECT_STREQ("", usage.typeName);
  EXPECT_EQ(6u, usage.getKind());

  // With no table text the detail stands alone, without a leading ": ". With neither, the message
  // is an empty string, not null.
  ssl::SslException beyond(24, "x");
  EXPECT_STREQ("x", beyond.message);
  EXPECT_EQ(24u, beyond.kind);
  EXPECT_STREQ("", ssl::SslException(99).message);
  EXPECT_STREQ("X.509 Error: Invalid key", ssl::SslException(17, "").message);

  // Caught as a plat::Exception, the text is kept.
  try {
    throw ssl::SslException(2, "not after 2020");
  } catch (plat::Exception& e) {
    EXPECT_STREQ("X.509 Error: Certificate expired: not after 2020", e.message);
  }
}

TEST(SslException, MbedTlsTextAsDetail) {
  crypto::MbedTlsException bare(nullptr, MBEDTLS_ERR_X509_INVALID_FORMAT);
  char text[200];
  mbedtls_strerror(MBEDTLS_ERR_X509_INVALID_FORMAT, text, sizeof(text));
  EXPECT_STREQ(text, bare.message);
  ssl::SslException wrapped(0, bare.message);
  // The std::string on the left makes this compare characters, not addresses.
  EXPECT_EQ(std::string("X.509 Error: Invalid certificate: ") + text, wrapped.message);
}

TEST(SslException, LongDetailIsCutOnACharacterBoundary) {
  std::string detail;
  while (detail.size() < 400) detail += "\xc3\xa9";  // U+00E9, two bytes each
  ssl::SslException e(0, detail.c_str());
  size_t len = strlen(e.message);
  // The prefix takes 34 bytes, leaving 221 of 255 for the detail. That is 110 two-byte characters
  // and one spare byte, so a clean cut gives 254; 255 would end in half a character.
  EXPECT_LE(len, 255u);
  EXPECT_GE(len, 254u);
  EXPECT_TRUE(plat::isValidUtf8(e.message, e.message + len)) << len;
  EXPECT_EQ(0, strncmp(e.message, "X.509 Error: Invalid certificate: \xc3\xa9", 36));
}

TEST(SslMessages, CatalogueInEveryLanguage) {
  {
    // The block ends this setter's life before the next one is made.
    loc::LocaleSetter en("en_US");
    EXPECT_EQ(0, strncmp(loc::translate("ssl_param_tlsprofile"),
                         "The security strength to enforce when making TLS connections. For "
                         "'Normal', TLS 1.2 is mandated",
                         90));
    EXPECT_STREQ("Do not use nonces with OCSP requests (None), or request nonces but do not "
                 "mandate a nonce's presence (Request), or request and mandate a nonce (Require, "
                 "most secure).",
                 loc::translate("ssl_param_ocspnonce"));
  }
  std::string english;
  {
    loc::LocaleSetter en("en_US");
    // Copied into a string so that the text stays usable after the locale changes.
    english = loc::translate("ssl_param_ocspnonce");
  }
  for (const char* locale : {"de_DE", "es_ES", "fr_FR", "pt_BR"}) {
    loc::LocaleSetter l(locale);
    for (const char* key : {"ssl_param_tlsprofile", "ssl_param_ocspnonce"}) {
      const char* t = loc::translate(key);
      // Neither the key itself nor the English text passes as a translation.
      EXPECT_STRNE(key, t) << locale;
      EXPECT_NE(english, t) << locale;
    }
  }
}

} // namespace
