/*
 * Checks how a User-Agent text is put together from facts and how single parts are read back out
 * of one. Layout alters one fixed set of facts step by step, FromThisProcess compares the text
 * made without arguments with one assembled from the os calls, and Parts feeds literal texts to
 * the readers, which give null for a part that is absent or malformed.
 */
#include "zudadu/base/http/UserAgent.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/System.h"
#include "zudadu/libs/product/Product.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The version carries a revision tail, so expecting "2.2.1" also checks that the tail is cut.
http::UserAgentFacts facts() {
  http::UserAgentFacts f;
  f.app.assign("ravazidedoraror");
  f.version.assign("2.2.1 (r51360)");
  f.distribution.assign("Debian GNU/Linux 12");
  f.osVersion.assign("Linux 6.1.0");
  f.machine.assign("aarch64");
  f.locale.assign("de_DE");
  return f;
}

std::string ua(const http::UserAgentFacts& f) { return http::getUserAgent(f).c_str(); }

TEST(UserAgent, Layout) {
  http::UserAgentFacts f = facts();
  EXPECT_EQ(ua(f), "ravazidedoraror/2.2.1 (Debian GNU/Linux 12; Linux 6.1.0; aarch64; de_DE)");
  EXPECT_STREQ(http::userAgentProduct(f).c_str(), "ravazidedoraror/2.2.1");
  EXPECT_STREQ(http::userAgentPlatform(f).c_str(), "Debian GNU/Linux 12; Linux 6.1.0; aarch64");

  // A missing fact takes its "; " with it. The changes add up from here, so the distribution stays
  // out until the facts are made afresh.
  f.distribution = plat::String();
  EXPECT_EQ(ua(f), "ravazidedoraror/2.2.1 (Linux 6.1.0; aarch64; de_DE)");

  f.version.assign("7.0d1");
  EXPECT_EQ(ua(f), "ravazidedoraror/7.0 (Linux 6.1.0; aarch64; de_DE)");
  // Without a version the slash goes too.
  f.version = plat::String();
  EXPECT_EQ(ua(f), "ravazidedoraror (Linux 6.1.0; aarch64; de_DE)");

  // 64 characters is the longest locale kept; with 65 the text falls back to en_US.
  f.locale.assign(std::string(64, 'x').c_str());
  EXPECT_EQ(ua(f), "ravazidedoraror (Linux 6.1.0; aarch64; " + std::string(64, 'x') + ")");
  f.locale.assign(std::string(65, 'x').c_str());
  EXPECT_EQ(ua(f), "ravazidedoraror (Linux 6.1.0; aarch64; en_US)");

  f = facts();
  f.extraPlatform.assign("Kiosk");
  f.extraSuffix.assign("Extra/1");
  EXPECT_EQ(ua(f), "ravazidedoraror/2.2.1 (Kiosk; Debian GNU/Linux 12; Linux 6.1.0; aarch64; de_DE) Extra/1");
}

// This process's value: the name set at start-up, the recorded version,
// this machine, and the first locale of the order.
TEST(UserAgent, FromThisProcess) {
  os::AppInfo::setApp("ravazidedoraror");
  product::setVersion("2.2.1 (r51360)");
  loctest::ScopedEnv language("LANGUAGE", nullptr);
  loctest::ScopedLocale locale("pt_BR:fr");
  plat::DString dist;
  // The distribution may be unknown on the machine running the test, so its separator is expected
  // only along with it.
  bool known = os::getDistribution(dist);
  char machine[32];
  os::getMachine(machine);
  std::string want = "ravazidedoraror/2.2.1 (" + std::string(known ? dist.get() : "") +
                     (known ? "; " : "") + os::getOsVersion().c_str() + "; " + machine + "; pt_BR)";
  EXPECT_EQ(std::string(http::getUserAgent().c_str()), want);
  EXPECT_STREQ(http::userAgentProduct().c_str(), "ravazidedoraror/2.2.1");
}

TEST(UserAgent, Parts) {
  const char* full = "ravazidedoraror/2.2.1 (Debian GNU/Linux 12; Linux 6.1.0; aarch64; de_DE)";
  EXPECT_STREQ(http::userAgentLocale(full).get(), "de_DE");
  // Extra spaces before the locale are skipped, and a hyphen serves as well as an underscore.
  EXPECT_STREQ(http::userAgentLocale("a/1 (Linux 6.1; x86_64;  pt-BR)").get(), "pt-BR");
  EXPECT_STREQ(http::userAgentLocale("a/1 (Linux; en)").get(), "en");
  EXPECT_EQ(http::userAgentLocale("a/1 (Linux 6.1.0)").get(), nullptr);
  // A locale with a charset is refused, not trimmed.
  EXPECT_EQ(http::userAgentLocale("a/1 (Linux; de_DE.UTF-8)").get(), nullptr);
  EXPECT_EQ(http::userAgentLocale("a/1").get(), nullptr);
  EXPECT_EQ(http::userAgentLocale(nullptr).get(), nullptr);

  EXPECT_STREQ(http::userAgentProductName(full).get(), "ravazidedoraror");
  EXPECT_EQ(http::userAgentProductName("noslash").get(), nullptr);
  EXPECT_EQ(http::userAgentProductName("/1.0").get(), nullptr);
  EXPECT_EQ(http::userAgentProductName(nullptr).get(), nullptr);

  EXPECT_STREQ(http::userAgentProductWithVersion(full).get(), "ravazidedoraror/2.2.1");
  // The version alone is not enough: the parenthesised part must follow.
  EXPECT_EQ(http::userAgentProductWithVersion("ravazidedoraror/2.2.1").get(), nullptr);
  EXPECT_EQ(http::userAgentProductWithVersion(" (x)").get(), nullptr);
}

} // namespace
