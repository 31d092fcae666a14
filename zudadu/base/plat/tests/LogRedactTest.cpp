/*
 * Checks what may reach the log when settings and addresses are written there. Each test walks a
 * table of inputs, then tries null, which must be taken as a name that is not secret or as empty
 * text.
 */
#include "zudadu/base/plat/LogRedact.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogRedact, SecretSettingsShowOnlyTheirLength) {
  struct {
    const char* name;
    bool secret;
  } names[] = {
    {"Password", true},        {"password", true}, {"ViewerPassword", true},
    {"AdminPASSWORD", true},   {"JoinToken", true}, {"token", true},
    {"RefreshTokens", true},   {"Authentication", false}, {"PasswordHint", false},
    {"EnableAnalytics", false}, {"", false},
  };
  // The word must end the name, in any case and with an optional plural s: RefreshTokens is
  // secret, PasswordHint is not.
  for (auto& n : names) EXPECT_EQ(n.secret, plat::isSecretSettingName(n.name)) << n.name;
  EXPECT_FALSE(plat::isSecretSettingName(nullptr));
  EXPECT_STREQ("*** (6 bytes)", plat::loggableSettingValue("Password", "P2a0ff").c_str());
  EXPECT_STREQ("*** (0 bytes)", plat::loggableSettingValue("Password", nullptr).c_str());
  EXPECT_STREQ("ZizAuth", plat::loggableSettingValue("Authentication", "ZizAuth").c_str());
}

TEST(LogRedact, AddressesKeepSchemeHostPathAndParameterNames) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
    {"com.zezuvuz.ravazidedoraror://install?state=abc&server=T-svr&viewer=T-vwr",
     "com.zezuvuz.ravazidedoraror://install?state=***&server=***&viewer=***"},
    {"https://user:pw@host.example:8443/a/b?x=1;y=2#frag=3&f",
     "https://***@host.example:8443/a/b?x=***;y=***#frag=***&f"},
    {"https://host/path", "https://host/path"},
    {"x://y", "x://y"},
    {"x://y?", "x://y?"},
    {"x://y?a=&=b&&c", "x://y?a=***&=***&&c"},
    {"install?state=s", "install?state=***"},
    {"no scheme at all", "no scheme at all"},
    {"", ""},
  };
  // A value runs from = to the next &, ; or # and turns into three stars even when empty, while a
  // piece without =, such as the last f, stays.
  for (auto& c : cases) EXPECT_STREQ(c.out, plat::redactUri(c.in).c_str()) << c.in;
  EXPECT_STREQ("", plat::redactUri(nullptr).c_str());
}

} // namespace
