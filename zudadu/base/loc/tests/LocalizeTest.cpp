/*
 * Exercises the process-wide translation registry and the plural rules behind it. The fixture
 * resets the registry around each of its tests and pins the locale environment, so added texts do
 * not leak between tests. A test usually adds texts under a language, switches to that language
 * for a scope and compares what the lookup returns, while reports are read from captured log
 * lines. Two tests look up from several threads, where each worker picks its own language and the
 * main thread must stay English.
 */
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <cstring>
#include <thread>

namespace {

class LocalizeTest : public ::testing::Test {
protected:
  // The registry outlives a single test, so it is reset on both sides: before, because earlier
  // tests in the process may have filled it, and after, so that nothing added here stays behind.
  void SetUp() override { loc::Localize::instance().resetForTest(); }
  void TearDown() override { loc::Localize::instance().resetForTest(); }
  // These members are built before SetUp and destroyed after TearDown, so both resets run under
  // this environment. LC_ALL outranks LANG, which is why it has to be pinned as well.
  loctest::ScopedEnv lcAll{"LC_ALL", nullptr};
  loctest::ScopedEnv lang{"LANG", "C"};
  loctest::ScopedEnv language{"LANGUAGE", nullptr};
};

TEST_F(LocalizeTest, BuiltInCataloguesAnswerInEachLanguage) {
  EXPECT_STREQ("Global parameters", loc::translate("plat_configuration_global_params"));
  // The rows mix bare languages with language and region; ja ends up with the English text.
  struct {
    const char* locale;
    const char* text;
  } cases[] = {
    {"de", "Globale Parameter"},
    {"es_ES", "Parámetros globales"},
    {"fr", "Paramètres globaux"},
    {"pt_BR", "Parâmetros globais"},
    {"en_GB", "Global parameters"},
    {"ja", "Global parameters"},
  };
  for (auto& c : cases) {
    loctest::ScopedLocale l(c.locale);
    EXPECT_STREQ(c.text, loc::translate("plat_configuration_global_params")) << c.locale;
  }
}

TEST_F(LocalizeTest, CatalogueTextsOfUnusedLanguagesKeepTheirPlace) {
  // Read in English; German, Spanish and French not looked at yet.
  EXPECT_STREQ("Global parameters", loc::translate("plat_configuration_global_params"));
  // The two calls treat a taken key differently: add leaves the German catalogue text in place
  // even though German has not been looked up yet, while addCopy puts its own text over the
  // Spanish one.
  loc::Localize& reg = loc::Localize::instance();
  reg.add("de", "plat_configuration_global_params", "added later");
  reg.add("de", "loctest_german_only", "nur deutsch");
  reg.addCopy("es", "plat_configuration_global_params", "copied later");
  struct {
    const char* locale;
    const char* key;
    const char* text;
  } cases[] = {
    {"de", "plat_configuration_global_params", "Globale Parameter"},  // first one wins
    {"de", "loctest_german_only", "nur deutsch"},
    {"es", "plat_configuration_global_params", "copied later"},  // a copy replaces
    {"fr", "plat_configuration_global_params", "Paramètres globaux"},
  };
  for (auto& c : cases) {
    loctest::ScopedLocale l(c.locale);
    EXPECT_STREQ(c.text, loc::translate(c.key)) << c.locale;
  }
  // Plural forms (0 is singular in French and Brazilian Portuguese only).
  for (const char* locale : {"fr_CA", "pt_BR"}) {
    loctest::ScopedLocale l(locale);
    EXPECT_STREQ(locale[0] == 'f' ? "%D octet/s" : "%D byte/s",
                 reg.translatePlural("loc_byterate_unit", 0));
  }
}

TEST_F(LocalizeTest, MissingKeyIsShownAndReported) {
  loctest::LogCapture log;
  EXPECT_STREQ("loc_no_such_key", loc::translate("loc_no_such_key", "x.cpp", 12));
  EXPECT_TRUE(log.has("Localize", "Missing translation for \"loc_no_such_key\" (x.cpp:12)"));
  // findTranslation answers null for a missing key, so a caller can tell a miss from a text;
  // translate answers with the key itself.
  EXPECT_EQ(nullptr, loc::findTranslation("loc_no_such_key"));
  EXPECT_STREQ("loc_other_key", loc::translate("loc_other_key"));
  EXPECT_TRUE(log.has("Localize", "Missing translation for \"loc_other_key\"\n") ||
              log.has("Localize", "Missing translation for \"loc_other_key\""));
}

TEST_F(LocalizeTest, FirstRegistrationWinsAndFormattedUseExpandsOnce) {
  loc::Localize& reg = loc::Localize::instance();
  reg.add("en", "loctest_first", "first");
  reg.add("en", "loctest_first", "second");
  reg.add("en", "loctest_percent", "100%% done");
  reg.add("en", "loctest_percent_raw", "100%% done");
  reg.rebuildLocales();
  EXPECT_STREQ("first", loc::translate("loctest_first"));
  // Formatted use turns %% into a single percent sign. The second call must return the same
  // pointer, which shows that the expanded text is kept and not expanded again. Raw use has a key
  // of its own because one key may not be used both ways.
  const char* formatted = loc::translate("loctest_percent");
  EXPECT_STREQ("100% done", formatted);
  EXPECT_EQ(formatted, loc::translate("loctest_percent"));
  EXPECT_STREQ("100%% done", loc::translate("loctest_percent_raw", nullptr, 0, true));
  EXPECT_STREQ("100%% done", loc::translate("loctest_percent_raw", nullptr, 0, true));
}

TEST_F(LocalizeTest, MixedRawAndFormattedUseIsFatal) {
  loc::Localize::instance().add("en", "loctest_mixed", "x %%");
  loc::Localize::instance().rebuildLocales();
  // The raw use comes first and settles how this key is used. EXPECT_DEATH runs the formatted use
  // in a child process, so the fatal error does not end the test program.
  loc::translate("loctest_mixed", nullptr, 0, true);
  EXPECT_DEATH(loc::translate("loctest_mixed"),
               "Can't use same string as both raw and formatted - loctest_mixed");
}

TEST(LocPlural, Rules) {
  // The locale is passed in, so no thread language matters. pt_BR and pt_PT differ only at 0, sing
  // against many, and pt-BR.UTF-8 must still reach the Brazilian rule despite its hyphen and
  // charset. ja, zh, ko and vi give many even for 1.
  struct {
    const char* locale;
    uint32_t count;
    const char* form;
  } cases[] = {
    {"fr", 0, "sing"},      {"fr_FR", 1, "sing"},  {"fr", 2, "many"},
    {"pt_BR", 0, "sing"},   {"pt", 1, "sing"},     {"pt_BR", 2, "many"},
    {"pt-BR.UTF-8", 0, "sing"},
    {"pt_PT", 0, "many"},   {"pt_PT", 1, "sing"},  {"pt_PT", 2, "many"},
    {"en_US", 0, "many"},   {"en", 1, "sing"},     {"en", 2, "many"},
    {"de", 0, "many"},      {"ja", 1, "many"},     {"ja_JP", 0, "many"},
    {"zh", 1, "many"},      {"ko", 1, "many"},     {"vi", 1, "many"},
    {"", 1, "sing"},
  };
  for (auto& c : cases)
    EXPECT_STREQ(c.form, loc::pluralForm(c.locale, c.count)) << c.locale << " " << c.count;
}

TEST_F(LocalizeTest, PluralLookupFollowsTheLocale) {
  loc::Localize& reg = loc::Localize::instance();
  {
    loctest::ScopedLocale l("fr");
    // The count only selects the form; %D stays in the returned text for a later formatting step.
    // For 0, French gives the singular and English the plural.
    EXPECT_STREQ("%D seconde", reg.translatePlural("loc_period_second", 0));
    EXPECT_STREQ("%D secondes", reg.translatePlural("loc_period_second", 2));
  }
  {
    loctest::ScopedLocale l("en");
    EXPECT_STREQ("%D seconds", reg.translatePlural("loc_period_second", 0));
    EXPECT_STREQ("%D second", reg.translatePlural("loc_period_second", 1));
  }
  loctest::LogCapture log;
  EXPECT_STREQ("loc_nothing", reg.translatePlural("loc_nothing", 3, "f.cpp", 3));
  EXPECT_TRUE(log.has("Localize", "Missing plural translation for \"loc_nothing\" (f.cpp:3)"));
}

TEST_F(LocalizeTest, ThreadMapsSeeCataloguesReadAfterThem) {
  // A thread's German map is made before any catalogue is read; the main
  // thread's lookups then read the catalogues of plat and loc.
  std::mutex mu;
  std::condition_variable cv;
  int step = 0;
  // The strings named plat and loc do not get in the way of loc::translate below, since a name
  // before :: is looked up among namespaces and types only.
  std::string plat, loc, missing;
  std::thread t([&] {
    loc::LocaleSetter setter("de");
    // Step 1 is announced only after the German setter exists, which fixes the order under test.
    // Both waits check step, so a notification sent before the other side waits is not lost.
    std::unique_lock<std::mutex> lock(mu);
    step = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return step == 2; });
    plat = loc::translate("plat_configuration_global_params");
    loc = loc::Localize::instance().translatePlural("loc_byterate_unit", 2);
    missing = loc::translate("plat_no_such_key");
  });
  {
    // This lock must be released before join: the worker needs the mutex to return from its wait,
    // and joining with it held would block for good.
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return step == 1; });
    EXPECT_STREQ("Global parameters", loc::translate("plat_configuration_global_params"));
    EXPECT_STREQ("%D bytes/s", loc::Localize::instance().translatePlural("loc_byterate_unit", 2));
    step = 2;
    cv.notify_all();
  }
  t.join();
  EXPECT_EQ("Globale Parameter", plat);
  EXPECT_EQ("%D Bytes/s", loc);
  EXPECT_EQ("plat_no_such_key", missing);
}

TEST_F(LocalizeTest, ThreadsLookUpConcurrently) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 read French, 1 and 3 German, 200 times each. They only count mismatches in
      // the atomic; the expectation is checked after all have been joined.
      loc::LocaleSetter setter(t % 2 ? "de" : "fr");
      const char* want = t % 2 ? "Globale Parameter" : "Paramètres globaux";
      for (int i = 0; i < 200; i++)
        if (strcmp(loc::translate("plat_configuration_global_params"), want) != 0) wrong++;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_STREQ("Global parameters", loc::translate("plat_configuration_global_params"));
}

} // namespace
