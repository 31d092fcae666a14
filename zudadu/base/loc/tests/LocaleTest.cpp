/*
 * Tests how the locale order is built and applied. The order comes from the "Locale" parameter or
 * from LANG and LANGUAGE, and Localize uses it for translations. LocaleSetter overrides it for a
 * scope, and sanitizeLocaleList cleans raw lists. Most tests use a fixture that fixes the
 * environment and resets Localize, because the order persists between calls.
 */
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using Strings = std::vector<std::string>;

class LocaleTest : public ::testing::Test {
protected:
  void SetUp() override { loc::Localize::instance().resetForTest(); }
  void TearDown() override {
    loc::Localize::instance().resetForTest();
    setlocale(LC_ALL, "C");
  }
  // These are set when the fixture is constructed, before SetUp, so the reset there already sees
  // the fixed environment. They are restored only after TearDown.
  loctest::ScopedEnv lcAll{"LC_ALL", nullptr};
  loctest::ScopedEnv lcMessages{"LC_MESSAGES", nullptr};
  loctest::ScopedEnv lang{"LANG", "C"};
  loctest::ScopedEnv language{"LANGUAGE", nullptr};
};

// A bare language gains a country ("de" becomes "de_DE"), codeset and modifier are dropped, and
// en_US closes the list without being repeated. The lookup order adds the bare language after each
// locale, so "pt_BR" is followed by "pt". Duplicates and malformed elements disappear.
TEST_F(LocaleTest, OrderFromTheLocaleParameter) {
  struct {
    const char* value;
    Strings requested;
    Strings order;
  } cases[] = {
    {"de", {"de_DE", "en_US"}, {"de_DE", "de", "en_US", "en"}},
    {"pt_BR:fr", {"pt_BR", "fr_FR", "en_US"}, {"pt_BR", "pt", "fr_FR", "fr", "en_US", "en"}},
    {"fr_CA.UTF-8@euro", {"fr_CA", "en_US"}, {"fr_CA", "fr", "en_US", "en"}},
    {"xx:de:de_DE", {"xx", "de_DE", "en_US"}, {"xx", "de_DE", "de", "en_US", "en"}},
    {"::../etc:de", {"de_DE", "en_US"}, {"de_DE", "de", "en_US", "en"}},
    {"en", {"en_US"}, {"en_US", "en"}},
  };
  for (auto& c : cases) {
    loctest::ScopedLocale l(c.value);
    EXPECT_EQ(c.requested, loc::Localize::instance().getRequestedLocales()) << c.value;
    EXPECT_EQ(c.order, loc::Localize::instance().getLocaleOrder()) << c.value;
  }
}

// LANGUAGE takes precedence over LANG but is ignored when LANG is "C". An empty list or one of
// bare colons counts as unset. With LANG fr_CA, the "fr" in LANGUAGE becomes fr_CA rather than
// fr_FR.
TEST_F(LocaleTest, OrderFromTheEnvironment) {
  struct {
    const char* lang;
    const char* language;
    Strings requested;
  } cases[] = {
    {"fr_CA.UTF-8", nullptr, {"fr_CA", "en_US"}},
    {"fr_CA.UTF-8", "de:fr", {"de_DE", "fr_CA", "en_US"}},
    {"fr_CA.UTF-8", "", {"fr_CA", "en_US"}},
    {"fr_CA.UTF-8", ":::", {"fr_CA", "en_US"}},
    {"C", "de:fr", {"en_US"}},
    {"POSIX", nullptr, {"en_US"}},
    {"es_ES.UTF-8", nullptr, {"es_ES", "en_US"}},
  };
  for (auto& c : cases) {
    loctest::ScopedEnv l("LANG", c.lang);
    loctest::ScopedEnv lg("LANGUAGE", c.language);
    // The reset makes Localize build its order again from the variables just set.
    loc::Localize::instance().resetForTest();
    EXPECT_EQ(c.requested, loc::Localize::instance().getRequestedLocales())
      << c.lang << " " << (c.language ? c.language : "(unset)");
  }
  loctest::ScopedEnv l("LANG", "C");
  loc::Localize::instance().resetForTest();
  EXPECT_EQ((Strings{"en_US", "en"}), loc::Localize::instance().getLocaleOrder());
}

TEST_F(LocaleTest, UnsupportedLocaleIsLoggedAndSkipped) {
  loctest::LogCapture log;
  {
    // Relies on a system without ja_JP but with de_DE.UTF-8: the first is logged and the second
    // becomes the process locale.
    loctest::ScopedLocale l("ja:de");
    EXPECT_TRUE(log.has("Localize", "No OS support for locale \"ja_JP\""));
    loc::CodesetKind kind;
    EXPECT_EQ("de_DE.UTF-8", loc::getProcessLocale(&kind));
    EXPECT_EQ(loc::CodesetUtf8, kind);
    EXPECT_STREQ("Globale Parameter", loc::translate("plat_configuration_global_params"));
    // Numbers keep their C form.
    char buf[16];
    snprintf(buf, sizeof(buf), "%.1f", 1.5);
    EXPECT_STREQ("1.5", buf);
  }
  {
    loctest::ScopedLocale l("xx_YY");
    EXPECT_TRUE(log.has("Localize", "No OS support for locale \"xx_YY\""));
    // With no usable request the process falls back to en_US. Only five characters are compared
    // because a codeset may follow.
    EXPECT_EQ("en_US", loc::getProcessLocale().substr(0, 5));
  }
}

TEST_F(LocaleTest, SetterSwitchesThreadLocaleAndTranslations) {
  loctest::ScopedLocale process("en");
  {
    loc::LocaleSetter outer("fr");
    EXPECT_EQ("fr_FR", std::string(outer.getName()).substr(0, 5));
    EXPECT_EQ(loc::CodesetUtf8, outer.getCodesetKind());
    EXPECT_STREQ("Paramètres globaux", loc::translate("plat_configuration_global_params"));
    {
      // A null name takes over the enclosing setter's locale. Setters nest: current() is the
      // innermost one, then the outer one again, and null once both are gone.
      loc::LocaleSetter inner(nullptr);
      EXPECT_STREQ(outer.getName(), inner.getName());
      EXPECT_EQ(&inner, loc::LocaleSetter::current());
    }
    EXPECT_EQ(&outer, loc::LocaleSetter::current());
    EXPECT_EQ((Strings{"fr_FR", "fr", "en_US", "en"}), loc::Localize::instance().getLocaleOrder());
  }
  EXPECT_EQ(nullptr, loc::LocaleSetter::current());
  EXPECT_STREQ("Global parameters", loc::translate("plat_configuration_global_params"));
}

// max limits how many entries are kept, and drop removes the codeset; the modifier goes in either
// case. In the fourth row "1x" and the 17-letter name are discarded, "de_D3" loses only its bad
// country, and the dash in "pt-BR" becomes an underscore.
TEST(LocaleSanitize, Table) {
  struct {
    const char* in;
    int max;
    bool drop;
    const char* out;
  } cases[] = {
    {"de_DE.UTF-8@euro:fr", 5, false, "de_DE.UTF-8:fr"},
    {"de_DE.UTF-8@euro:fr", 5, true, "de_DE:fr"},
    {"de:fr:es", 2, true, "de:fr"},
    {"1x:de_D3:abcdefghijklmnopq:pt-BR", 9, true, "de:pt_BR"},
    {"de_DE.UTF/8", 9, false, "de_DE"},
    {"", 3, false, ""},
    {":::", 3, false, ""},
  };
  for (auto& c : cases)
    EXPECT_STREQ(c.out, loc::sanitizeLocaleList(c.in, c.max, c.drop).c_str()) << c.in;
}

} // namespace
