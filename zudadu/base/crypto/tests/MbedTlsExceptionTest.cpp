/*
 * Checks how crypto::MbedTlsException builds its message, code and type name from a function name,
 * an mbedTLS error number or a printf-style format.
 */
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"

#include <gtest/gtest.h>

#include <mbedtls/error.h>
#include <mbedtls/x509.h>

#include <cstring>
#include <string>

namespace {

TEST(MbedTlsException, FunctionNameAndErrorText) {
  crypto::MbedTlsException e("mbedtls_pk_write_pubkey", MBEDTLS_ERR_X509_INVALID_FORMAT);
  EXPECT_STREQ("MbedTls", e.typeName);
  EXPECT_EQ(MBEDTLS_ERR_X509_INVALID_FORMAT, e.getCode());
  char text[200];
  mbedtls_strerror(MBEDTLS_ERR_X509_INVALID_FORMAT, text, sizeof(text));
  EXPECT_EQ(std::string("mbedtls_pk_write_pubkey: ") + text, e.message);
  EXPECT_NE(nullptr, strstr(e.message, "X509"));

  // With code 0 neither a separator nor an error text follows the name.
  crypto::MbedTlsException plain("mbedtls_pk_write_pubkey", 0);
  EXPECT_STREQ("mbedtls_pk_write_pubkey", plain.message);
  EXPECT_STREQ("MbedTls", plain.typeName);

  // No name: mbedTLS's text alone.
  crypto::MbedTlsException bare(nullptr, MBEDTLS_ERR_X509_INVALID_FORMAT);
  EXPECT_STREQ(text, bare.message);

  crypto::MbedTlsException fmt(1, "RSA verify error: bad length %d (should be %d)", 255, 256);
  EXPECT_STREQ("RSA verify error: bad length 255 (should be 256)", fmt.message);
  // The leading 1 of the formatted constructor does not become the code.
  EXPECT_EQ(0, fmt.code);
  EXPECT_STREQ("MbedTls", fmt.typeName);

  // A long name leaves what room there is to the error text.
  std::string longName(250, 'n');
  crypto::MbedTlsException cut(longName.c_str(), -0x4080);
  // The message stops at 255 characters: 250 of name, two for the separator at offsets 250 and
  // 251, and three of error text.
  EXPECT_EQ(255u, strlen(cut.message));
  EXPECT_EQ(0, strncmp(cut.message + 250, ": ", 2));
}

} // namespace
