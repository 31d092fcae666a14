// The setup program's parameters, log sources, default addresses, cloud
// context and message catalogue.
#include "libs/hosted/VendorConfig.h"
#include "libs/qnSetup/QnSetupTestSeam.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/zedizazedevevavuru/tests/ProductRoot.h"
#include "zudadu/base/plat/tests/TestFeaturesUtil.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/loc/Catalogue.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Shorthand for the one process-wide configuration that all tests here share. Whatever a test sets
// in it outlives that test, so each change needs a matching unsetParam or a reset of the default,
// or a later test that reads defaults sees leftovers.
plat::Configuration* global() { return plat::Configuration::global(); }

// Gives the value that wins among the priorities, whereas getValueStrAt(0) reads the default
// alone. With "x" at priority 10 over a default at 0 it gives "x"; with a value at 30 present it
// gives that one instead. The result is a std::string copy, so a caller may keep it while the
// parameter changes.
std::string valueOf(const char* name) {
  return global()->findOrThrow(name)->getValueStr().get();
}

// Checks in turn the table of parameters, the shape of the download base, the registration order
// and the two aliases. Defaults are read at priority 0, so a value set at a higher priority does
// not disturb those checks.
TEST(SetupParams, ParameterTable) {
  // The wizard's trust-store setting comes with its TLS factory.
  EXPECT_NE(nullptr, ssl::createSetupSslFactory());
  // One expected parameter. A null def means the loop leaves the default unchecked, and min and
  // max are compared only when type is "int", so the zeros in the other rows carry no meaning.
  struct Row {
    const char* name;
    const char* type;
    const char* def;
    int min, max;  // for the integers
    const char* help;
  };
  // A new parameter needs a row here, and also a place in the order check below if its
  // registration order matters. _UriBase has a null default because its value is checked further
  // down by its start and its end only. The upper bound 2147483647 of the timeout is the largest
  // 32-bit int.
  const Row rows[] = {
    {"_UriBase", "string", nullptr, 0, 0, "URI base"},
    {"_CertsPem", "string", "", 0, 0, ""},
    {"_ForceSignInAvailable", "bool", "0", 0, 0, ""},
    {"_SignInUri", "string", "", 0, 0, ""},
    {"_SignInTimeoutSecs", "int", "600", 0, 2147483647, ""},
    {"_AdminArgs", "string", "", 0, 0, ""},
    {"_NoInstall", "bool", "0", 0, 0, ""},
    {"_SvrUri", "string", "", 0, 0, ""},
    {"_VwrUri", "string", "", 0, 0, ""},
  };
  // The rows are looked up by name, so their order in the table is free; registration order is
  // checked separately below.
  for (const Row& r : rows) {
    // Adds the parameter's name to any failure in this pass, since the checks below otherwise show
    // only the differing values.
    SCOPED_TRACE(r.name);
    // find is paired with an ASSERT because the next lines dereference p: a name that is not
    // registered ends the test there and does not crash it.
    plat::ConfigParameter* p = global()->find(r.name);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ(r.name, p->getName());
    EXPECT_STREQ(r.type, p->getTypeName());
    EXPECT_STREQ(r.help, p->getDescription());
    // Without this guard the row with a null default would fail, as EXPECT_STREQ treats a null
    // pointer and a real string as different.
    if (r.def) {
      EXPECT_STREQ(r.def, p->getValueStrAt(0).get());
    }
    // strcmp gives 0 on equality, so this branch is for the integer rows. The range is read
    // through getIntParam because the general ConfigParameter pointer p has no use for it here;
    // _SignInTimeoutSecs must show 0 to 2147483647.
    if (!strcmp(r.type, "int")) {
      plat::IntParameter* ip = global()->getIntParam(r.name);
      EXPECT_EQ(r.min, ip->getMin());
      EXPECT_EQ(r.max, ip->getMax());
    }
  }
  // Our deployment's download service.
  std::string base = global()->findOrThrow("_UriBase")->getValueStrAt(0).get();
  // A find result of 0 means that the base starts with the scheme; a match further along the
  // string would not do.
  EXPECT_EQ(0u, base.find("https://")) << base;
  // Checks that the base ends in this path: the last match must begin 15 characters, the length of
  // the path, before the end. In a base of 40 characters that is position 25. The closing slash
  // matters, as the package paths such as "quz.files/..." are appended directly to the base.
  EXPECT_EQ(base.size() - strlen("/download/file/"), base.rfind("/download/file/")) << base;

  // Registered in the order of the units (the list holds the newest first).
  std::vector<std::string> order;
  // The names whose order is checked; other parameters in the global list are skipped. _CertsPem
  // is in the table above but not in this set, so its place in the list is free.
  const std::set<std::string> ours = {"_UriBase",   "_ForceSignInAvailable", "_SignInUri",
                                      "_SignInTimeoutSecs", "_AdminArgs", "_NoInstall",
                                      "_SvrUri", "_VwrUri"};
  // Inserting each match at the front turns the list round. A list that reads C, B, A gives C,
  // then B C, then A B C, which is the order of registration. A parameter listed twice would show
  // up twice and fail the comparison.
  for (plat::ConfigParameter* p = global()->firstParam(); p; p = p->getNext())
    if (ours.count(p->getName())) order.insert(order.begin(), p->getName());
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ((std::vector<std::string>{"_UriBase", "_ForceSignInAvailable", "_SignInUri",
                                      "_SignInTimeoutSecs", "_AdminArgs", "_NoInstall", "_SvrUri",
                                      "_VwrUri"}),
            order);

  // The aliases set their targets.
  EXPECT_TRUE(global()->set("SvrUri", "https://s.example/a.deb", 10));
  // The value is set through the name without the underscore and read back below through the one
  // with it, at priority 10, so that it wins over the default at 0.
  EXPECT_TRUE(global()->set("VwrUri", "https://v.example/b.deb", 10));
  EXPECT_EQ("https://s.example/a.deb", valueOf("_SvrUri"));
  EXPECT_EQ("https://v.example/b.deb", valueOf("_VwrUri"));
  // Takes back the values that went in through the aliases at priority 10. Left in place they
  // would hide the defaults from later tests that use the same configuration.
  global()->findOrThrow("_SvrUri")->unsetParam(10);
  global()->findOrThrow("_VwrUri")->unsetParam(10);
}

// Pins the order in which the log sources join their global list. Adding a source, or changing the
// order of the units, means changing the expected list to match.
TEST(SetupParams, LogSourcesInUnitOrder) {
  // Oldest source first. The list serves twice: as the filter for names and as the order to
  // compare with.
  const std::vector<std::string> expected = {
    "SetupApp", "SetupComms", "SetupDlg", "SigningInPage", "AdminHelper", "AdminHelperClient",
    "Admin",    "DownloadPage", "Pkg",    "PkgSvr",        "PkgVwr"};
  std::set<std::string> names(expected.begin(), expected.end());
  std::vector<std::string> order;
  // Walks the list and inserts at the front, as the parameter check does, so the result runs from
  // the oldest source to the newest. Sources of other libraries are passed over because their
  // names are not in the set.
  for (plat::LogSrc* s = plat::LogSrc::first(); s; s = s->getNext())
    if (names.count(s->getName())) order.insert(order.begin(), s->getName());
  EXPECT_EQ(expected, order);
  // The order check finds sources by name alone; these two lines tie the accessor functions to the
  // sources that bear those names.
  EXPECT_STREQ("Admin", qnSetup::logs::admin().getName());
  EXPECT_STREQ("PkgSvr", qnSetup::logs::pkgSvr().getName());
}

// setDefaultUris with test features on or off and a given machine field.
class DefaultUris : public ::testing::Test {
protected:
  // Must run before setDefaultUris, because the switch decides the priority at which the addresses
  // are stored: 30 with test features off, 0 with them on. setEnabled reports the state that was
  // reached, and the assertion requires it to be the one asked for.
  void features(bool on) { ASSERT_EQ(on, featuretest::setEnabled(on)); }
  // A failure here is fatal, so GoogleTest skips the test body, but it still runs TearDown.
  void SetUp() override { ASSERT_TRUE(product.make("qnuri-")); }
  // Puts back the global state that the tests of this fixture change: the machine field, the
  // parameters, the test-feature switch and the held cloud context. A test that starts changing
  // something else global needs its reset added here.
  void TearDown() override {
    product.remove();
    // Drops the machine field that the test put in, so later computations no longer use it.
    qnSetup::testseam::setMachine(nullptr);
    // Both priorities have to go. setDefaultUris stores at 30 when test features are off, and the
    // tests set command-line values at 10; removing only the 30 would let a value at 10 come to
    // the surface.
    for (const char* name : {"_SvrUri", "_VwrUri", "_SignInUri", "_UriBase"}) {
      plat::ConfigParameter* p = global()->findOrThrow(name);
      p->unsetParam(30, false);
      p->unsetParam(10, false);
    }
    // Unsetting 30 and 10 does not touch priority 0, and with test features on the computed
    // package addresses are stored right there. They are overwritten with the registered default,
    // which the parameter table test expects to find at that priority.
    global()->set("_SvrUri", "", 0);
    global()->set("_VwrUri", "", 0);
    // The directories are taken away before the switch is reset, so the state starts again without
    // this test's settings.
    plat::setTestFeaturesDirs(nullptr);
    plat::resetTestFeaturesForTest();
    // heldCloudContext gives access to the holder itself, so assigning null through it drops this
    // holder's reference. The next test then starts without a context.
    qnSetup::heldCloudContext() = nullptr;
  }
  // Made in SetUp and removed in TearDown. GoogleTest builds a new fixture object for each test,
  // so no two tests share it.
  capstest::ProductRoot product;
};

// With test features off the computed addresses sit at priority 30, above the 10 of the command
// line. The test first tries several machine fields, then attempts to move the result by argument,
// by a new base and by computing again.
TEST_F(DefaultUris, MachineTypeAndPolicyPriority) {
  features(false);
  // Taken before the test sets its own base at priority 10, so it stays the built-in base and can
  // serve to build the expected addresses to the end of the test.
  const std::string base = valueOf("_UriBase");
  // Only "aarch64" leads to the ARM64 package; the other three fields, the empty one included,
  // lead to ARM. The first row must come before an ARM row for the loop to show that a
  // recomputation replaces the earlier result. The last row decides what the checks after the loop
  // see, which is ARM.
  const std::pair<const char*, const char*> machines[] = {
    {"aarch64", "ARM64"}, {"x86_64", "ARM"}, {"armv7l", "ARM"}, {"", "ARM"}};
  for (const auto& [machine, type] : machines) {
    SCOPED_TRACE(machine);
    // The field has to be in place before setDefaultUris runs, since the package names are worked
    // out from it during that call.
    qnSetup::testseam::setMachine(machine);
    // From the second pass on there is already a value at priority 30, and the call must replace
    // it: after "aarch64" the server address ends in ARM64.deb, after "x86_64" in ARM.deb.
    qnSetup::setDefaultUris();
    // For "aarch64" the expected text is the base followed by
    // quz.files/ZIZ-Server-Latest-Linux-ARM64.deb. The server and the viewer packages differ in
    // folder as well as in file name.
    EXPECT_EQ(base + "quz.files/ZIZ-Server-Latest-Linux-" + type + ".deb", valueOf("_SvrUri"));
    EXPECT_EQ(base + "viewer.files/ZIZ-Viewer-Latest-Linux-" + type + ".deb", valueOf("_VwrUri"));
    // getPriority gives the priority of the winning value, so 30 here shows that nothing at 10 can
    // override it.
    EXPECT_EQ(30, global()->findOrThrow("_SvrUri")->getPriority());
    EXPECT_EQ(30, global()->findOrThrow("_VwrUri")->getPriority());
  }
  // The command line cannot move them, nor the sign-in address.
  EXPECT_TRUE(global()->setFromArg("-_VwrUri=x", 10));
  // A true result says that the argument was accepted, not that it took effect. The value set at
  // 10 stays beneath the one at 30, which is why TearDown unsets both.
  EXPECT_TRUE(global()->setFromArg("-_SignInUri=https://elsewhere.example/", 10));
  EXPECT_EQ(base + "viewer.files/ZIZ-Viewer-Latest-Linux-ARM.deb", valueOf("_VwrUri"));
  EXPECT_EQ("", valueOf("_SignInUri"));
  // Asked after the argument was set at 10 and still 30, so setDefaultUris pins the sign-in
  // address too, though that address does not depend on the machine.
  EXPECT_EQ(30, global()->findOrThrow("_SignInUri")->getPriority());
  // Without test features a new base changes nothing.
  EXPECT_TRUE(global()->set("_UriBase", "https://other.example/download/file/", 10));
  // The address is unchanged after the base was set, so with test features off the change triggers
  // no recomputation that uses it.
  EXPECT_EQ(base + "quz.files/ZIZ-Server-Latest-Linux-ARM.deb", valueOf("_SvrUri"));
  // Nor does a base that was there before the first computation (read from
  // a settings file at start-up).
  qnSetup::setDefaultUris();
  // At this point the other base is still set at priority 10 and the addresses have just been
  // computed afresh, yet they carry the built-in base. A computation that used the winning value
  // of _UriBase would give the other host here and fail.
  EXPECT_EQ(base + "quz.files/ZIZ-Server-Latest-Linux-ARM.deb", valueOf("_SvrUri"));
  EXPECT_EQ(base + "viewer.files/ZIZ-Viewer-Latest-Linux-ARM.deb", valueOf("_VwrUri"));
}

// The counterpart of the test above: the same call stores its results at priority 0, as plain
// defaults, so a value at 10 wins.
TEST_F(DefaultUris, TestFeaturesLetTheCommandLineWin) {
  features(true);
  qnSetup::testseam::setMachine("aarch64");
  qnSetup::setDefaultUris();
  // Priority 0 means that no other value covers the default. The sign-in address follows the same
  // switch as the package addresses.
  EXPECT_EQ(0, global()->findOrThrow("_SvrUri")->getPriority());
  EXPECT_EQ(0, global()->findOrThrow("_SignInUri")->getPriority());
  // The same argument that had no effect with test features off wins here, because 10 is above 0.
  EXPECT_TRUE(global()->setFromArg("-_VwrUri=x", 10));
  EXPECT_EQ("x", valueOf("_VwrUri"));

  // A new base recomputes both defaults.
  EXPECT_TRUE(global()->set("_UriBase", "https://127.0.0.1:8443/download/file/", 10));
  // No call to setDefaultUris comes between the new base and this check, so setting _UriBase has
  // to start the recomputation by itself. The machine is still "aarch64", hence ARM64. Nothing
  // covers the server's default, so valueOf shows the new address directly.
  EXPECT_EQ("https://127.0.0.1:8443/download/file/quz.files/ZIZ-Server-Latest-Linux-ARM64.deb",
            valueOf("_SvrUri"));
  // The "x" at priority 10 hides the viewer's default from valueOf, so the recomputed address is
  // read at priority 0.
  EXPECT_STREQ("https://127.0.0.1:8443/download/file/viewer.files/ZIZ-Viewer-Latest-Linux-ARM64.deb",
               global()->findOrThrow("_VwrUri")->getValueStrAt(0).get());
  // The recomputation must write only the default: a value given on the command line survives it.
  EXPECT_EQ("x", valueOf("_VwrUri"));
}

// The cloud context is made on first use, not at start-up, from the
// built-in configuration; the defaults computed again let it go, and the
// next use makes a new one.
TEST_F(DefaultUris, CloudContextFromTheBuiltInConfigurationOnFirstUse) {
  features(false);
  // Clears the global portal address so that its get() gives null. A non-null value further down
  // then proves that making the context filled it in, and not an earlier test.
  hosted::portalUri = plat::String();
  qnSetup::setDefaultUris();
  // heldCloudContext only looks at the holder, while cloudContext makes a context when there is
  // none. Calling the second one here would defeat the check that setDefaultUris makes nothing.
  EXPECT_FALSE(qnSetup::heldCloudContext());
  EXPECT_EQ(nullptr, hosted::portalUri.get());
  // This first use makes the context and, as the checks below show, sets the portal address along
  // with it. The assertion is fatal because the rest of the test works on that context.
  ASSERT_TRUE(qnSetup::cloudContext());
  ASSERT_NE(nullptr, hosted::portalUri.get());
  EXPECT_STREQ("https://portal.zezuvuz.com/", hosted::portalUri.get());
  // A bare pointer kept for comparison; it holds no reference and does not keep the context alive.
  hosted::HostedContext* first = qnSetup::cloudContext().get();
  EXPECT_EQ(first, qnSetup::heldCloudContext().get());
  // Keeps the first context alive past the next setDefaultUris. If it were freed there, the new
  // one could be allocated at the same address, and the comparison of pointers at the end would
  // fail although a new context had been made.
  plat::SharedRef<hosted::HostedContext> keep = qnSetup::cloudContext();
  qnSetup::setDefaultUris();
  // Has to be checked before the next call of cloudContext, which fills the holder again.
  EXPECT_FALSE(qnSetup::heldCloudContext());
  EXPECT_NE(first, qnSetup::cloudContext().get());
}

// ---- the catalogue

std::map<std::string, std::map<std::string, std::string>> readCatalogue() {
  // Message key first, then language, then text, so one lookup by key gives all the translations
  // of a message.
  std::map<std::string, std::map<std::string, std::string>> out;
  plat::Resource r = plat::getResource("qnSetup.msgs");
  // ASSERT macros work only in functions that return void, so the failure is recorded with EXPECT
  // and the function then returns an empty map. The size check in the caller fails as well in that
  // case.
  EXPECT_NE(nullptr, r.data);
  if (!r.data) return out;
  // The size is passed along with the data, so the resource need not end in a zero byte as far as
  // this call shows. The callback runs for each entry, and the map copies key, language and text.
  loc::parseCatalogue("qnSetup.msgs", (const char*)r.data, r.size,
                      [&](const char* lang, const char* key, const char* text) {
                        // A second entry with the same key and language would replace the first,
                        // so the totals in the test count distinct pairs.
                        out[key][lang] = text;
                      });
  return out;
}

// Compares the English texts word for word and checks that each message exists in all five
// languages. A new message needs its English text in this table, its entries in the catalogue, and
// new values for the three totals further down.
TEST(SetupCatalogue, EnglishTextsAndEveryLanguage) {
  // Placeholders such as %1$S and %2$S are numbered so that a translation can change their order.
  // The bytes \xe2\x80\x9c and \xe2\x80\x9d are curly quotation marks in UTF-8. Text right after
  // such an escape must not begin with a hexadecimal digit, because C++ would read it as part of
  // the escape; end the literal there and open a new one.
  const std::map<std::string, std::string> english = {
    {"qnSetup_applytoken_wait", "Please wait while the setup completes ..."},
    {"qnSetup_cancel", "Cancel"},
    {"qnSetup_choosepkg_advanced", "Advanced Install"},
    {"qnSetup_choosepkg_back", "Back"},
    {"qnSetup_choosepkg_components", "Choose which Zezuvuz Devorod component(s) to install"},
    {"qnSetup_choosepkg_install", "Install"},
    {"qnSetup_choosepkg_vuzozudor_help_text", "Control this computer remotely."},
    {"qnSetup_choosepkg_quzviewer_help_text", "Access another computer."},
    {"qnSetup_download_cancelled", "Download cancelled"},
    {"qnSetup_download_downloading_fmt", "Downloading %S..."},
    {"qnSetup_error_cmdout", "Install command output"},
    {"qnSetup_error_cmdoutbtn", "Show install command output..."},
    {"qnSetup_error_download_full_fmt",
     "The file system mounted at %1$S is full (or your quota there is used up), so ZIZ Setup "
     "cannot save the packages it downloads there. Free up space there, then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_download_full_shared_fmt",
     "The file system mounted at %1$S is full, so ZIZ Setup cannot save the packages it "
     "downloads there. Its space may be taken by other users' files, which are not yours to "
     "remove: free up space there if it holds files of yours; otherwise, ask your administrator "
     "to make room there. Then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_download_movable_fmt",
     "The folder %1$S is not yours, so ZIZ Setup cannot save the packages it downloads there. "
     "Move it aside by renaming it to a name not yet taken (you may write in the folder that "
     "holds it; what it holds is kept), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_download_not_writable_fmt",
     "You may not create files in %1$S, so ZIZ Setup cannot save the packages it downloads "
     "there. Give yourself write and search (execute) access to that folder (or ask your "
     "administrator to do so), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup "
     "over."},
    {"qnSetup_error_download_other_owner_fmt",
     "%1$S belongs to another user, so ZIZ Setup cannot save the packages it downloads there. "
     "Ask your administrator to move that folder aside (rename it to a name not yet taken; "
     "what it holds is kept), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup "
     "over."},
    {"qnSetup_error_download_read_only_fmt",
     "%1$S is mounted read-only, so ZIZ Setup cannot save the packages it downloads there. "
     "Mount it again with write access (or ask your administrator to do so), then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_download_root_owned_fmt",
     "%1$S belongs to the administrator (root), so ZIZ Setup cannot save the packages it "
     "downloads there. Ask your administrator to move that folder aside (rename it to a name "
     "not yet taken; what it holds is kept), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start "
     "the setup over."},
    {"qnSetup_error_file_not_readable_fmt",
     "You may not read the settings file %1$S, so ZIZ Setup cannot update it. Make it readable "
     "and writable for you, then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_file_other_owner_fmt",
     "The settings file %1$S belongs to another user, so ZIZ Setup cannot read it. Move it "
     "aside by renaming it to a name not yet taken (you may write in its folder; the file "
     "stays as it is), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_file_root_owned_fmt",
     "The settings file %1$S belongs to the administrator (root), so ZIZ Setup cannot read it. "
     "Move it aside by renaming it to a name not yet taken (you may write in its folder; the "
     "file stays as it is), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_folder_at_file_fmt",
     "%1$S is a folder, not a settings file, so ZIZ Setup cannot save the settings there. "
     "Rename it to a name not yet taken (you may write in the folder holding it), then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_folder_at_file_not_removable_fmt",
     "%1$S is a folder, not a settings file, and you may not rename it, so ZIZ Setup cannot "
     "save the settings there. Ask your administrator to rename it to a name not yet taken, "
     "then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_full_fmt",
     "The file system mounted at %1$S is full (or your quota there is used up), so ZIZ Setup "
     "cannot save the settings there. Free up space there, then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_helper_full_fmt",
     "The file system mounted at %1$S is full (or your quota there is used up), so ZIZ Setup "
     "has no room for the copy of itself that it runs with administrator rights. Free up at "
     "least %2$D MB there, then choose \xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_helper_full_reasons",
     "None of the folders had room for the copy:"},
    {"qnSetup_error_helper_full_two_fmt",
     "The file systems mounted at %1$S and at %2$S are full (or your quota there is used up), "
     "so ZIZ Setup has no room for the copy of itself that it runs with administrator rights. "
     "Free up at least %3$D MB on either of them, then choose \xe2\x80\x9c%4$S\xe2\x80\x9d to "
     "start the setup over."},
    {"qnSetup_error_helper_full_two_home_fmt",
     "The file systems mounted at %1$S and at %2$S are full (or your quota there is used up), "
     "so ZIZ Setup has no room for the copy of itself that it runs with administrator rights, "
     "nor for the one that signing in puts on %2$S. Free up at least %3$D MB on %2$S, or %4$D "
     "MB on each of them, then choose \xe2\x80\x9c%5$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_install_failed", "Installation failed"},
    {"qnSetup_error_install_failed_more",
     "An error occurred while attempting to install Zezuvuz Devorod"},
    {"qnSetup_error_link_fmt",
     "The settings file %1$S is a link to %2$S, so ZIZ Setup cannot read it. Remove the link "
     "(you may write in its folder; what it leads to stays as it is), then choose "
     "\xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_link_not_removable_fmt",
     "The settings file %1$S is a link to %2$S and you may not remove it, so ZIZ Setup cannot "
     "read it. Ask your administrator to remove the link (not what it leads to), then choose "
     "\xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_no_install_cmd", "No suitable install command found"},
    {"qnSetup_error_not_searchable_fmt",
     "You may not open the folder %1$S (it lacks search permission for you), so ZIZ Setup "
     "cannot save the settings there. Make it searchable and writable for you, then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_not_writable_fmt",
     "You may not write in %1$S, so ZIZ Setup cannot save the settings there. Make it writable "
     "for you (or ask your administrator to do so), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d "
     "to start the setup over."},
    {"qnSetup_error_not_yours_fmt",
     "%1$S belongs to another user, so ZIZ Setup cannot save the settings there. Ask your "
     "administrator to move it aside by renaming it to a name not yet taken (not to remove it: "
     "it is that user\xe2\x80\x99s) and to put a new folder of your own in its place, then "
     "choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_read_only_fmt",
     "%1$S is mounted read-only, so ZIZ Setup cannot save the settings there. Mount it again "
     "with write access (or ask your administrator to do so), then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_retrybtn", "Try again"},
    {"qnSetup_error_root_owned_fmt",
     "%1$S belongs to the administrator (root), so ZIZ Setup cannot save the settings there. "
     "Make it your own (or ask your administrator to do so), then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_settings_admin_link_fmt",
     "%1$S is a link to %2$S, outside your home folder, which you may not replace, so ZIZ Setup "
     "does not save the settings there. Ask your administrator to replace the link with a "
     "folder of your own (its target stays as it is), then choose \xe2\x80\x9c%3$S\xe2\x80\x9d to start the "
     "setup over."},
    {"qnSetup_error_settings_file_other_owner_not_renamable_fmt",
     "The settings file %1$S belongs to another user and you may not rename it, so ZIZ Setup "
     "cannot read it. Ask your administrator to move it aside by renaming it to a name not yet "
     "taken (not to remove it: it is that user\xe2\x80\x99s), then choose "
     "\xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_settings_file_root_owned_not_renamable_fmt",
     "The settings file %1$S belongs to the administrator (root) and you may not rename it, so "
     "ZIZ Setup cannot read it. Ask your administrator to move it aside by renaming it to a "
     "name not yet taken, then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_settings_folder_movable_fmt",
     "The folder %1$S is not yours, so ZIZ Setup cannot save the settings there. Move it aside "
     "by renaming it to a name not yet taken (not removing it: what it holds is not yours), "
     "then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over; ZIZ Setup makes a folder of your own in "
     "its place."},
    {"qnSetup_error_settings_installed",
     "Zezuvuz Devorod has been installed. Only its settings are still missing."},
    {"qnSetup_error_settings_link_missing_fmt",
     "%1$S is a link to %2$S, which is not there (is a drive not mounted?), so ZIZ Setup "
     "cannot save the settings there. Mount the drive it leads to, or replace the link with "
     "a folder of your own, then choose \xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup "
     "over."},
    {"qnSetup_error_settings_link_target_missing_fmt",
     "%1$S is a link to %2$S, which is not there: the drive or folder it should be in is "
     "there, but you may not make that folder in it, so ZIZ Setup cannot save the settings "
     "there. Replace the link with a folder of your own (or with a link to a folder of your "
     "own), then choose \xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_settings_mounted_fmt",
     "Something that is not yours is mounted at %1$S (a file system, or a file or folder "
     "from elsewhere), so ZIZ Setup cannot save the settings there. Ask your administrator "
     "to unmount it (or to mount it elsewhere), then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to "
     "start the setup over."},
    {"qnSetup_error_settings_root_folder_not_yours_fmt",
     "%1$S belongs to the administrator (root) and is not part of your home folder, so ZIZ "
     "Setup cannot save the settings there. Ask your administrator to move it aside by "
     "renaming it to a name not yet taken and to put a new folder of your own in its place, "
     "then choose \xe2\x80\x9c%2$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_error_settings_title", "The settings could not be saved"},
    {"qnSetup_error_support_html_fmt",
     "Please try reinstalling. If the problem persists refer to our <a href=\"%S\">Online "
     "Help</a>"},
    {"qnSetup_error_user_link_fmt",
     "%1$S is a link to %2$S, outside your home folder, so ZIZ Setup does not save "
     "the settings there. Replace the link with a folder of your own, then choose "
     "\xe2\x80\x9c%3$S\xe2\x80\x9d to start the setup over."},
    {"qnSetup_initial_accept_and_install", "Accept and Install"},
    {"qnSetup_initial_choosepkg", "Customize installation"},
    {"qnSetup_install_cancelled", "Installation cancelled"},
    {"qnSetup_install_closing", "The window will close as soon as the package is installed."},
    {"qnSetup_install_elevating", "Elevating..."},
    {"qnSetup_install_elevation_failed", "Elevation failed"},
    {"qnSetup_install_errorcode_fmt", "Error code: %D"},
    {"qnSetup_install_installing_fmt", "Installing %S..."},
    {"qnSetup_install_nocancel", "The installation cannot be stopped now."},
    {"qnSetup_install_success", "Installation Successful"},
    {"qnSetup_launch", "Launch"},
    {"qnSetup_linux_disable_wayland_fmt",
     "Would you like to disable Wayland by uncommenting the WaylandEnable=false setting in %S?  "
     "This is required for Zezuvuz Server in Service Mode.  You may need to reboot afterwards."},
    {"qnSetup_linux_errorcode_fmt", "Post-install error code: %D"},
    {"qnSetup_quoted_name_fmt",
     "\xe2\x80\x9c%S\xe2\x80\x9d"},
    {"qnSetup_settings_analytics", "Send anonymous usage data to help improve Zezuvuz Devorod"},
    {"qnSetup_settings_launching", "Launching..."},
    {"qnSetup_settings_sysauth_desc_html_fmt",
     "Use the username and password of a %1$S account on this computer or on a domain. <a "
     "href=\"%2$S\">Learn more</a>"},
    {"qnSetup_settings_text1", "Welcome to Zezuvuz Devorod"},
    {"qnSetup_settings_text2", "This device can be connected to using:"},
    {"qnSetup_settings_updates", "Check automatically for critical security patches and updates"},
    {"qnSetup_setupapp_busy",
     "ZIZ Setup is already running, but it is busy: one of its dialog boxes is probably open. "
     "Close that box, then try again."},
    {"qnSetup_setupapp_name_r", "ZIZ\xc2\xae Setup"},
    {"qnSetup_setupdlg_title", "ZIZ Setup"},
    {"qnSetup_signinfailed_elsewhere_fmt",
     "%S, or run ZIZ Setup from a folder of your own, then try again."},
    {"qnSetup_signinfailed_fault_access_list_fmt",
     "The access list of %S lets other users change it, so your browser may not start ZIZ "
     "Setup from there."},
    {"qnSetup_signinfailed_fault_full_fmt",
     "%S lies on a file system that is full (or your quota there is used up), so ZIZ Setup cannot "
     "put its files there."},
    {"qnSetup_signinfailed_fault_kept_program_fmt",
     "ZIZ Setup itself is kept at %S, where the copy that your browser starts must go."},
    {"qnSetup_signinfailed_fault_link_fmt",
     "The link %S belongs to another user, so your browser may not start ZIZ Setup through it."},
    {"qnSetup_signinfailed_fault_link_loop_fmt",
     "The link %S leads round in a circle, so your browser cannot start ZIZ Setup through it."},
    {"qnSetup_signinfailed_fault_link_missing_fmt",
     "The link %1$S leads to %2$S, which is not there (is a drive not mounted?), so ZIZ Setup "
     "cannot put its files there."},
    {"qnSetup_signinfailed_fault_link_way_fmt",
     "The link %S leads through /proc or a folder that others may change, so what it reaches "
     "can change and your browser may not start ZIZ Setup through it."},
    {"qnSetup_signinfailed_fault_noexec_fmt",
     "Programs may not run from %S (its file system is mounted noexec)."},
    {"qnSetup_signinfailed_fault_noexec_link_fmt",
     "The link %1$S leads to %2$S, from where programs may not run (its file system is mounted "
     "noexec)."},
    {"qnSetup_signinfailed_fault_not_searchable_fmt",
     "You may not open the folder %S (you have no search permission on it), so ZIZ Setup cannot "
     "put its files there."},
    {"qnSetup_signinfailed_fault_not_writable_fmt",
     "You may not write in %S, so ZIZ Setup cannot put its files there."},
    {"qnSetup_signinfailed_fault_occupied_fmt",
     "A file that ZIZ Setup did not write lies at %S, where the copy that your browser starts "
     "must go."},
    {"qnSetup_signinfailed_fault_other_fmt",
     "ZIZ Setup could not be placed in %S for your browser to start."},
    {"qnSetup_signinfailed_fault_other_owner_fmt",
     "%S belongs to another user, so your browser may not start ZIZ Setup from there."},
    {"qnSetup_signinfailed_fault_other_owner_file_link_fmt",
     "%1$S, reached through the link %2$S, belongs to another user, so ZIZ Setup cannot change "
     "it."},
    {"qnSetup_signinfailed_fault_read_only_fmt",
     "%S lies on a file system that is mounted read-only, so ZIZ Setup cannot put its files "
     "there."},
    {"qnSetup_signinfailed_fault_root_owned_fmt",
     "%S belongs to the administrator (root), so ZIZ Setup cannot put its files there."},
    {"qnSetup_signinfailed_fault_root_owned_file_link_fmt",
     "%1$S, reached through the link %2$S, belongs to the administrator (root), so ZIZ Setup "
     "cannot change it."},
    {"qnSetup_signinfailed_fault_tool_failed_fmt",
     "The desktop tool %S failed (its status is shown below), so ZIZ Setup could not be "
     "recorded as the program for sign-in links."},
    {"qnSetup_signinfailed_fault_tool_missing_fmt",
     "The desktop tool %S is not installed, so ZIZ Setup cannot be recorded as the program for "
     "sign-in links."},
    {"qnSetup_signinfailed_fault_tool_unstartable_fmt",
     "The desktop tool %S is installed but cannot be started (it is not executable, or a program "
     "it needs to run is missing), so ZIZ Setup cannot be recorded as the program for sign-in "
     "links."},
    {"qnSetup_signinfailed_fault_unbounded_group_fmt",
     "%1$S is writable by the group %2$S, and the system cannot tell whether that group is "
     "yours alone, so your browser may not start ZIZ Setup from there."},
    {"qnSetup_signinfailed_fault_writable_group_fmt",
     "Other members of the group of %S can change it, so your browser may not start ZIZ Setup "
     "from there."},
    {"qnSetup_signinfailed_fault_writable_named_group_fmt",
     "Other members of the group %2$S can change %1$S, so your browser may not start ZIZ Setup "
     "from there."},
    {"qnSetup_signinfailed_fault_writable_others_fmt",
     "Other users can change %S, so your browser may not start ZIZ Setup from there."},
    {"qnSetup_signinfailed_installed",
     "Zezuvuz Devorod has been installed. Only the sign-in is still missing."},
    {"qnSetup_signinfailed_remedy_access_list", "Remove their write access from the list"},
    {"qnSetup_signinfailed_remedy_admin_move_away",
     "Ask your administrator to move it to another folder"},
    {"qnSetup_signinfailed_remedy_admin_replace_the_link_fmt",
     "Ask your administrator to replace the link %S with a folder of your own, then try again."},
    {"qnSetup_signinfailed_remedy_allow_programs", "Allow programs to run there"},
    {"qnSetup_signinfailed_remedy_free_space", "Free up space there"},
    {"qnSetup_signinfailed_remedy_full_link_fmt",
     "Free up space there, or replace the link %S with a folder of your own, then try again."},
    {"qnSetup_signinfailed_remedy_link_missing",
     "Mount the drive it leads to, or replace the link with a folder of your own"},
    {"qnSetup_signinfailed_remedy_make_own", "Make it your own"},
    {"qnSetup_signinfailed_remedy_make_own_link_fmt",
     "Make it your own, or replace the link %S with a folder of your own, then try again."},
    {"qnSetup_signinfailed_remedy_mount_writable", "Mount it with write access"},
    {"qnSetup_signinfailed_remedy_move_away", "Move it to another folder"},
    {"qnSetup_signinfailed_remedy_remove_the_link_fmt", "Remove the link %S, then try again."},
    {"qnSetup_signinfailed_remedy_replace_link", "Replace it with a folder of your own"},
    {"qnSetup_signinfailed_remedy_replace_the_link_fmt",
     "Replace the link %S with a folder of your own, then try again."},
    {"qnSetup_signinfailed_remedy_searchable_for_you",
     "Give yourself search and write permission on it"},
    {"qnSetup_signinfailed_remedy_see_reason", "See the reason below"},
    {"qnSetup_signinfailed_remedy_tool_failed_fmt",
     "Try again; if it fails again, ask your administrator to reinstall the package %S."},
    {"qnSetup_signinfailed_remedy_tool_missing_fmt",
     "Ask your administrator to install the package %S, then try again."},
    {"qnSetup_signinfailed_remedy_tool_unstartable_fmt",
     "Ask your administrator to reinstall the package %S, then try again."},
    {"qnSetup_signinfailed_remedy_unmount_fmt",
     "Something is mounted on %S: ask your administrator to unmount it, then try again."},
    {"qnSetup_signinfailed_remedy_writable_by_you", "Make it writable only by you"},
    {"qnSetup_signinfailed_remedy_writable_for_you", "Make it writable for you"},
    {"qnSetup_signinfailed_then_fmt", "%S, then try again."},
    {"qnSetup_signinfailed_title", "The sign-in could not start"},
    {"qnSetup_signinfailed_unreadable_path_fmt",
     "The path of your home folder %1$S holds a character that desktops do not read in a "
     "program's entry, so your browser cannot start ZIZ Setup for the sign-in. Nothing you can "
     "change here makes it work. To finish without signing in, choose "
     "\xe2\x80\x9c%3$S\xe2\x80\x9d and then \xe2\x80\x9c%2$S\xe2\x80\x9d."},
    {"qnSetup_signinchoose_nosignin_btn", "Use only for direct or offline connectivity"},
    {"qnSetup_signinchoose_signin_btn", "Sign in to continue"},
    {"qnSetup_signinchoose_signin_tag", "Already have an account?"},
    {"qnSetup_signinchoose_timeout",
     "Timed out waiting for signing in or signing up to complete. Please select again."},
    {"qnSetup_signinchoose_trial_btn", "Start my free trial"},
    {"qnSetup_signinchoose_trial_tag", "New to Zezuvuz Devorod?"},
    {"qnSetup_signingin_browser_trouble", "Having trouble seeing the browser?"},
    {"qnSetup_signingin_go_back", "Go back and try again"},
    {"qnSetup_signingin_goto_browser", "Go to the browser to sign in or sign up"},
    {"qnSetup_urihandler_error_fmt", "Error contacting ZIZ Setup\n\nDetails: %S"},
    {"qnSetup_urihandler_unsupported_fmt",
     "Unsupported URI scheme %S"},
  };
  // A std::map keeps the first of two entries with the same key, so a duplicate in the table would
  // vanish without notice. The fixed count catches that.
  ASSERT_EQ(138u, english.size());
  auto cat = readCatalogue();
  // One more than the table: the extra key is the licence and privacy text, whose English wording
  // is not compared.
  EXPECT_EQ(139u, cat.size());
  size_t entries = 0;
  for (const auto& [key, texts] : cat) {
    SCOPED_TRACE(key);
    // English and the four languages in the loop below. An extra language fails here, a missing
    // one also in the loop.
    EXPECT_EQ(5u, texts.size());
    entries += texts.size();
    // English is left out because it is the text that the others are compared with.
    for (const char* lang : {"de", "es", "fr", "pt"}) {
      // Fatal, since at(lang) below would throw for a language that is absent.
      ASSERT_TRUE(texts.count(lang)) << lang;
      // Short names may read alike; every sentence is translated.
      if (texts.at("en").size() > 12) {
        // The length is counted in bytes of the English text. "Elevating..." has exactly 12 and
        // may stay the same in another language, while "Error code: %D" has 14 and must differ.
        EXPECT_NE(texts.at("en"), texts.at(lang)) << lang;
      }
    }
    // Skips only the comparison of the English wording. The checks above have already run for this
    // key, so it too needs five languages and real translations.
    if (key == "qnSetup_initial_eula_pp_html_fmt") continue;
    // Stops at a key that the table lacks, before at(key) would throw. Together with the totals
    // this makes the two sets match: of 139 keys one is the exempt text, and the other 138 must
    // all be among the 138 in the table.
    ASSERT_TRUE(english.count(key));
    EXPECT_EQ(english.at(key), texts.at("en"));
  }
  // 139 keys times 5 languages.
  EXPECT_EQ(695u, entries);
  // Makes sure that the one key beyond the table is the exempt one. Otherwise the skip above would
  // never apply.
  EXPECT_TRUE(cat.count("qnSetup_initial_eula_pp_html_fmt"));
  // The title is the display name without the registered sign.
  loc::LocaleSetter en("en_US");
  // Goes through translate and not through the parsed map, so it also covers the lookup by locale.
  // The setter above is a named object and lives to the end of the test; an unnamed one would be
  // gone before this call.
  EXPECT_STREQ("ZIZ Setup", loc::translate("qnSetup_setupdlg_title"));
}

// Collects the link targets of a markup text.
struct Links : plat::Markup::Handler {
  // Paragraph starts are ignored, so the texts of successive paragraphs run together in plain
  // without a separator.
  void startParagraph(uint32_t, float, float) override {}
  void text(const plat::Markup::Style&, const char* t) override { plain += t; }
  // The label of a link is part of what the user reads, so it goes into plain as well, while the
  // target is kept apart. Targets stay in the order in which the links appear.
  void link(const plat::Markup::Style&, const char* target, const char* t) override {
    targets.push_back(target);
    plain += t;
  }
  // Only ever appended to, so each parse needs a new Links object; reusing one would mix the links
  // of two texts.
  std::vector<std::string> targets;
  std::string plain;
};

// Fills in the messages that take arguments and checks the result in each locale. Most checks look
// for the arguments and the links and not for the wording, which differs from language to
// language.
TEST(SetupCatalogue, FormattedTextsInEveryLanguage) {
  for (const char* locale : {"en_US", "de_DE", "es_ES", "fr_FR", "pt_BR"}) {
    SCOPED_TRACE(locale);
    // Lives to the end of the pass, so the translations made inside the loop body use this locale.
    loc::LocaleSetter l(locale);

    plat::DString code;
    // The cast fixes the argument as a signed 32-bit integer, so the choice of constructor does
    // not depend on the type of the literal.
    loc::FormatArg three((int32_t)3);
    loc::format(code, loc::translate("qnSetup_install_errorcode_fmt", nullptr, 0, true), &three);
    // Looks only for the number, since the words around it depend on the language; the full text
    // is compared for English alone.
    EXPECT_NE(nullptr, strstr(code.get(), "3")) << code.get();
    if (!strcmp(locale, "en_US")) {
      EXPECT_STREQ("Error code: 3", code.get());
    }

    // The first argument fills %1$S, the account type, and the second fills %2$S inside the href.
    // A translation that swapped the two would put "UNIX" into the link and fail both checks
    // below.
    plat::DString sys = loc::translateFormat("qnSetup_settings_sysauth_desc_html_fmt", "UNIX",
                                             "https://help.example/sysauth");
    Links sysLinks;
    // Parsing the finished text, and not the template, shows that the markup still holds together
    // once the arguments are in it.
    EXPECT_TRUE(plat::Markup::ParserHtml::instance().parse(sys.get(), &sysLinks)) << sys.get();
    // Comparing the whole vector also demands that there is exactly one link, so a translation
    // that lost the link or doubled it fails.
    EXPECT_EQ(std::vector<std::string>{"https://help.example/sysauth"}, sysLinks.targets);
    EXPECT_NE(std::string::npos, sysLinks.plain.find("UNIX")) << sysLinks.plain;

    // This is the message whose English wording the other test leaves out; here its two links are
    // checked instead.
    plat::DString eula = loc::translateFormat("qnSetup_initial_eula_pp_html_fmt",
                                              "https://legal.example/licence",
                                              "https://legal.example/privacy");
    Links eulaLinks;
    EXPECT_TRUE(plat::Markup::ParserHtml::instance().parse(eula.get(), &eulaLinks)) << eula.get();
    // The order counts: in each language the licence link must come before the one for privacy. A
    // translation that names privacy first fails, even if both targets are right.
    EXPECT_EQ((std::vector<std::string>{"https://legal.example/licence",
                                        "https://legal.example/privacy"}),
              eulaLinks.targets);

    // The template has a single %S, which stands inside the href, so the argument must come back
    // as the one target.
    plat::DString support =
      loc::translateFormat("qnSetup_error_support_html_fmt", "https://help.example/install");
    Links supportLinks;
    EXPECT_TRUE(plat::Markup::ParserHtml::instance().parse(support.get(), &supportLinks));
    EXPECT_EQ(std::vector<std::string>{"https://help.example/install"}, supportLinks.targets);

    plat::DString uri = loc::translateFormat("qnSetup_urihandler_error_fmt", "boom");
    // The catalogue must deliver two real line breaks and not the characters of an escape. In
    // English the whole text reads "Error contacting ZIZ Setup", an empty line, then "Details:
    // boom".
    EXPECT_NE(std::string::npos, std::string(uri.get()).find("\n\n")) << uri.get();
    // The expected name is looked up in the same locale, so the check holds even where the title
    // is translated.
    EXPECT_NE(std::string::npos, std::string(uri.get()).find(loc::translate("qnSetup_setupdlg_title")))
      << uri.get();
    // These bytes are the registered sign in UTF-8. The catalogue has the program's name both with
    // and without it, and this message must use the plain one in each language.
    EXPECT_EQ(std::string::npos, std::string(uri.get()).find("\xc2\xae")) << uri.get();
  }
}

} // namespace
