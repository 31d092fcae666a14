/*
 * Checks how the Authentication, Encryption and SecurityTypes texts become scheme indexes, labels,
 * ordered security type lists and parsed method flows. The calls under test share a process-wide
 * method registry, so a test that needs methods runs in the WithMethods fixture, which takes them
 * out again, while the plain tests count on finding it empty. Expected lists are compared whole,
 * so both order and repeats matter.
 */
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/svr/SAuthentication.h"
#include "zudadu/libs/svr/SvrMessages.h"
#include "zudadu/libs/svr/tests/ServerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using svr::SAuthentication;
using L = fb::SecTypeList;
using svrtest::ServerSettings;

namespace {

L secTypes(const char* st, const char* enc, const char* auth) {
  L out;
  SAuthentication::computeSecTypes(st, enc, auth, out);
  return out;
}

std::vector<std::string> strings(const std::vector<plat::String>& v) {
  std::vector<std::string> out;
  for (auto& s : v) out.push_back(s.c_str());
  return out;
}

// Registers methods for one test and removes them afterwards, so that the
// process-wide registry is empty for every other test.
class WithMethods : public ::testing::Test {
protected:
  void add(const char* name, uint32_t kind) {
    SAuthentication::registerMethod(name, kind, true);
    names.push_back(name);
  }
  // Runs after the test body even when an assertion ended it early, so a failed test leaves no
  // methods behind.
  void TearDown() override {
    for (auto& n : names) SAuthentication::registerMethod(n.c_str(), 0, false);
  }
  std::vector<std::string> names;
};

TEST(SAuthentication, SchemeNamesAndIndexes) {
  const char* names[] = {"None", "ZizAuth", "SystemAuth", "SingleSignOn,SystemAuth",
                         "InteractiveSystemAuth", "Certificate", "SystemAuth+Radius",
                         "SystemAuth+Duo", "SystemAuth+SecurID"};
  for (int i = 0; i < 9; i++) {
    EXPECT_STREQ(names[i], SAuthentication::schemeName(i, nullptr).get());
    EXPECT_EQ(i, SAuthentication::schemeIndex(names[i]));
  }
  EXPECT_EQ(2, SAuthentication::schemeIndex("systemauth"));
  EXPECT_EQ(8, SAuthentication::schemeIndex("SYSTEMAUTH+securid"));
  // The whole text is compared, not its parts: both methods are known, yet this pair is not an
  // entry and gives 9, whereas SingleSignOn,SystemAuth is entry 3.
  EXPECT_EQ(9, SAuthentication::schemeIndex("SystemAuth,ZizAuth"));
  EXPECT_EQ(9, SAuthentication::schemeIndex(""));
  EXPECT_EQ(9, SAuthentication::schemeIndex(nullptr));
  EXPECT_STREQ("x", SAuthentication::schemeName(12, "x").get());
  EXPECT_STREQ("x", SAuthentication::schemeName(9, "x").get());
  EXPECT_TRUE(SAuthentication::schemeName(-1, nullptr).isNull());
  EXPECT_STREQ("UNIX", SAuthentication::systemSchemeName());
}

TEST(SAuthentication, CurrentScheme) {
  ServerSettings s;
  EXPECT_EQ(2, SAuthentication::currentScheme(s.config));
  s.authentication.setParam("zizauth", 10);
  EXPECT_EQ(1, SAuthentication::currentScheme(s.config));
  // The value set at 20 wins over the one at 10, and the two flows together are no listed scheme,
  // hence 9.
  s.authentication.setParam("ZizAuth,None", 20);
  EXPECT_EQ(9, SAuthentication::currentScheme(s.config));
  s.authentication.unsetParam(20);
  s.secTypes.setParam("RA2", 10);
  EXPECT_EQ(9, SAuthentication::currentScheme(s.config));
  plat::Configuration empty("Empty");
  EXPECT_THROW(SAuthentication::currentScheme(empty), plat::Exception);
}

class SAuthenticationLabels : public loctest::EnglishTest {};

TEST_F(SAuthenticationLabels, LabelsAndDescriptions) {
  const char* labels[] = {"None",
                          "ZIZ password",
                          "UNIX password",
                          "Single sign-on",
                          "Interactive UNIX authentication",
                          "Smartcard/certificate store",
                          "UNIX password + RADIUS authentication",
                          "UNIX password + Duo authentication",
                          "UNIX password + RSA SecurID® authentication",
                          "Custom"};
  for (int i = 0; i < 10; i++) EXPECT_STREQ(labels[i], SAuthentication::describe(i).get()) << i;
  EXPECT_STREQ("", SAuthentication::describe(10).get());
  EXPECT_STREQ("", SAuthentication::describe(-1).get());

  EXPECT_STREQ("ZIZ Server is not password-protected. This is NOT recommended.",
               SAuthentication::describeLong(0).get());
  EXPECT_STREQ("When prompted, connecting users should enter their UNIX user name and password.",
               SAuthentication::describeLong(2).get());
  EXPECT_STREQ("When prompted, connecting users should enter their UNIX user name and password, "
               "then authenticate to a RADIUS server.",
               SAuthentication::describeLong(6).get());
  EXPECT_STREQ("When prompted, connecting users should enter their UNIX user name followed by any "
               "additional requested system credentials.",
               SAuthentication::describeLong(4).get());
  EXPECT_STREQ("", SAuthentication::describeLong(9).get());
  EXPECT_STREQ("", SAuthentication::describeLong(-3).get());

  // The raw text takes the system scheme name as its argument.
  EXPECT_STREQ("%1$S password", LOC_TRANSLATE_RAW("svr_sauthentication_system_password"));
  EXPECT_STREQ("UNIX password",
               loc::translateFormat("svr_sauthentication_system_password", "UNIX").get());
}

// The argument comes first in the German text and last in the Portuguese one, so code must not
// build these labels by joining pieces.
TEST_F(SAuthenticationLabels, TranslatedLabelsKeepTheArgument) {
  loctest::ScopedLocale german("de");
  EXPECT_STREQ("UNIX-Passwort + RADIUS-Authentifizierung", SAuthentication::describe(6).get());
  loctest::ScopedLocale brazilian("pt_BR");
  EXPECT_STREQ("Senha do UNIX", SAuthentication::describe(2).get());
}

TEST_F(SAuthenticationLabels, CatalogueHas86KeysInOrder) {
  svr::initMessageCatalogue();
  svr::initMessageCatalogue();
  loctest::expectRegisteredCatalogue("svr", 86);
}

TEST(SAuthentication, SecurityTypesWithAnEmptyRegistry) {
  EXPECT_EQ(0u, SAuthentication::methodKind("ZizAuth"));
  // PreferOn lists the AlwaysOn types and then the AlwaysOff ones, 13, 133, 5, 129 before 6, 130,
  // 1; PreferOff swaps the two groups. The order carries the preference, so sorting the list would
  // lose it.
  EXPECT_EQ((L{13, 133, 5, 129, 6, 130, 1}), secTypes("<auto>", "PreferOn", "None"));
  EXPECT_EQ((L{6, 130, 1, 13, 133, 5, 129}), secTypes("<AUTO>", "preferoff", "None"));
  EXPECT_EQ((L{6, 130, 1}), secTypes("<auto>", "AlwaysOff", "None"));
  EXPECT_EQ((L{13, 133, 5, 129}), secTypes("<auto>", "AlwaysOn", "None"));
  EXPECT_EQ((L{133, 129}), secTypes("<auto>", "AlwaysMaximum", "None"));
  EXPECT_EQ((L{133, 129, 134, 131}), secTypes("<auto>", "AlwaysMaximum", "None,SingleSignOn"));
  // None and SingleSignOn work without being registered; ZizAuth does not, so the empty registry
  // leaves it without types.
  EXPECT_EQ((L{}), secTypes("<auto>", "PreferOn", "ZizAuth"));
  EXPECT_EQ((L{}), secTypes("<auto>", "Custom", "None"));
  EXPECT_EQ((L{}), secTypes("<auto>", nullptr, "None"));
  // The empty item and the chain None+X add nothing, and singlesignon matches in lower case too,
  // so its 12 and 132 are all that remains.
  EXPECT_EQ((L{12, 132}), secTypes("<auto>", "AlwaysOff", ",singlesignon,None+X"));
  // An explicit list wins over the other two settings.
  EXPECT_EQ((L{13, 133, 5, 129, 1}), secTypes("RA2,None", "AlwaysOff", "ZizAuth"));
  EXPECT_EQ((L{}), secTypes("", "AlwaysOff", "None"));
  EXPECT_EQ((L{}), secTypes(nullptr, "AlwaysOff", "None"));

  ServerSettings s;
  s.authentication.setParam("None", 10);
  // The 99 put in beforehand must survive at the front: types are appended, so a caller wanting
  // just the configured ones passes an empty list.
  L out{99};
  SAuthentication::secTypesFromConfig(s.config, out);
  EXPECT_EQ((L{99, 13, 133, 5, 129, 6, 130, 1}), out);
}

TEST_F(WithMethods, SecurityTypesOfRegisteredMethods) {
  add("ZizAuth", 1);
  add("SystemAuth", 1);
  add("Radius", 2);
  EXPECT_EQ((L{6, 130, 2}), secTypes("<auto>", "AlwaysOff", "ZizAuth"));
  // Method names are case-sensitive in the registry.
  EXPECT_EQ((L{}), secTypes("<auto>", "AlwaysOff", "zizauth"));
  EXPECT_EQ((L{13, 133, 5, 129, 6, 130}), secTypes("<auto>", "PreferOn", "SystemAuth"));
  // Chains and methods of other kinds add nothing.
  EXPECT_EQ((L{6, 130, 1}), secTypes("<auto>", "AlwaysOff", "SystemAuth+Radius,Radius,None"));
  // Two methods with the same types yield them twice, since repeats are not merged.
  EXPECT_EQ((L{133, 129, 133, 129}), secTypes("<auto>", "AlwaysMaximum", "ZizAuth,SystemAuth"));
}

TEST_F(WithMethods, RegistryAndListeners) {
  // Static because the listeners are still registered when the body ends: TearDown calls
  // registerMethod, which runs them, and a plain local would be gone by then.
  static std::vector<std::string> calls;
  calls.clear();
  SAuthentication::addRegistryListener([] { calls.push_back("first"); });
  SAuthentication::addRegistryListener([] { calls.push_back("second"); });
  add("ZizAuth", 1);
  EXPECT_EQ(1u, SAuthentication::methodKind("ZizAuth"));
  add("ZizAuth", 4);  // overwritten
  EXPECT_EQ(4u, SAuthentication::methodKind("ZizAuth"));
  SAuthentication::registerMethod("Missing", 0, false);  // erasing nothing still tells
  SAuthentication::registerMethod("ZizAuth", 0, false);
  EXPECT_EQ(0u, SAuthentication::methodKind("ZizAuth"));
  // Four registry calls were made: two adds, one erase that found nothing and one real erase. Each
  // runs both listeners in the order they were added, giving eight entries.
  EXPECT_EQ((std::vector<std::string>{"first", "second", "first", "second", "first", "second",
                                      "first", "second"}),
            calls);
}

TEST_F(WithMethods, ParsingAndWritingFlows) {
  add("ZizAuth", 1);
  add("SystemAuth", 1);
  add("Radius", 2);
  // None becomes a flow with no methods, ZizAuth+Bogus is dropped whole because one member is
  // unknown, and the empty item is skipped, so two flows are left of four items.
  qnauth::SAuthFlows lenient = SAuthentication::parseFlows("None,ZizAuth+Bogus,,ZizAuth", false);
  ASSERT_EQ(2u, lenient.size());
  EXPECT_TRUE(lenient[0].empty());
  ASSERT_EQ(1u, lenient[1].size());
  EXPECT_EQ(1u, lenient[1][0].kind);
  EXPECT_STREQ("ZizAuth", lenient[1][0].name.get());
  try {
    SAuthentication::parseFlows("None,ZizAuth+Bogus,,ZizAuth", true);
    ADD_FAILURE() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Unknown auth method \"Bogus\"", e.message);
  }
  // The trailing plus leaves an empty method name, which counts as unknown: strict parsing throws,
  // lenient parsing drops the flow.
  EXPECT_THROW(SAuthentication::parseFlows("ZizAuth+", true), plat::Exception);
  EXPECT_EQ(0u, SAuthentication::parseFlows("ZizAuth+", false).size());

  qnauth::SAuthFlows two = SAuthentication::parseFlows("none,SystemAuth+Radius", true);
  // Writing normalises the spelling, as none is held as an empty flow. One empty flow gives None,
  // while no flows at all give an empty text.
  EXPECT_STREQ("None,SystemAuth+Radius", SAuthentication::flowsToText(two).get());
  EXPECT_STREQ("", SAuthentication::flowsToText(qnauth::SAuthFlows()).get());

  EXPECT_TRUE(SAuthentication::flowsAllowNone("ZizAuth,NONE"));
  EXPECT_FALSE(SAuthentication::flowsAllowNone("ZizAuth,,Bogus"));

  EXPECT_TRUE(SAuthentication::flowsUseMethod("Radius", "SystemAuth+Radius", nullptr));
  EXPECT_FALSE(SAuthentication::flowsUseMethod("radius", "SystemAuth+Radius", nullptr));
  EXPECT_FALSE(SAuthentication::flowsUseMethod("Radius", "SystemAuth+Radius+Bogus", nullptr));
  // The third argument is a second flow list, which is searched too when it is not null.
  EXPECT_TRUE(SAuthentication::flowsUseMethod("ZizAuth", "SystemAuth", "ZizAuth"));
  EXPECT_FALSE(SAuthentication::flowsUseMethod("ZizAuth", "SystemAuth", "None"));

  ServerSettings s;
  s.authentication.setParam("Radius", 10);
  EXPECT_FALSE(SAuthentication::configHasKindOne(s.config));
  // Radius alone is kind 2; the chain also holds SystemAuth, which is kind 1, and one such member
  // is enough.
  s.authentication.setParam("Radius,SystemAuth+Radius", 10);
  EXPECT_TRUE(SAuthentication::configHasKindOne(s.config));

  add("Certificate", 4);
  // Items keep their order, spelling and repeats, so None and none both stay. Chains, the kind 2
  // Radius, the empty item and the unknown Bogus fall out.
  EXPECT_EQ((std::vector<std::string>{"None", "ZizAuth", "Certificate", "none"}),
            strings(SAuthentication::singleMethods(
              "None,ZizAuth,SystemAuth+Radius,Radius,,Certificate,Bogus,none")));
}

} // namespace
