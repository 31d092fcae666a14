// Names on the failure pages come from others' hands: a link's target
// planted by another member of a shared folder, a folder's name, a reason
// that quotes them. Whatever they hold (line breaks, a right-to-left
// override, a zero-width space, bytes of no character), the error page and
// the sign-in failure page show them escaped: no paragraph of their own, no
// reordering, nothing hidden; the page's own line breaks stay. The advice
// sets each name off in the language's quotation marks, the planted text
// inside them. English, German and French; photographed as
// shown-names-<what>-<lang>.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/loc/Format.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using wizardx::NoNetwork;
using wizardx::PortalScope;
using wizardx::WizardX;
using wizardx::shotSuffix;

std::string plainAt(WizardX& w, const char* path) { return wizardx::plainText(w.find(path)); }

// A text formatted from the key's translation with the arguments in order.
std::string formatted(const char* key, const std::vector<std::string>& args) {
  // FormatArg is a linked list through next, so the pointers into the vector are set only once all
  // elements are in place; appending later could move the elements and leave those pointers
  // dangling.
  std::vector<loc::FormatArg> chain;
  chain.reserve(args.size());
  // Each element is built from a pointer into args, so args has to stay alive and unchanged until
  // the text is formatted.
  for (const std::string& a : args) chain.emplace_back(a.c_str());
  // Writing the bound as i + 1 < size keeps an empty chain out of the loop, where size - 1 would
  // wrap round. Three arguments give 0 to 1 and 1 to 2, and the last one's next is left as
  // constructed.
  for (size_t i = 0; i + 1 < chain.size(); i++) chain[i].next = &chain[i + 1];
  plat::DString out;
  // Without arguments the formatter gets a null chain, because &chain[0] on an empty vector is
  // undefined.
  loc::format(out, loc::translate(key, nullptr, 0, true), chain.empty() ? nullptr : &chain[0]);
  return out.c_str();
}

// A name in the current language's quotation marks.
std::string inMarks(const std::string& name) {
  // The translation is needed with its %S still in place, as the name is spliced in by hand below.
  const std::string marks = loc::translate("qnSetup_quoted_name_fmt", nullptr, 0, true);
  const size_t at = marks.find("%S");
  // The + 2 skips the two characters of %S. The name goes in by plain concatenation, so a percent
  // sign in it is not read as a placeholder.
  return marks.substr(0, at) + name + marks.substr(at + 2);
}

// What another member of the folder planted, and how the page shows it.
const std::string kPlanted = "/srv/stand-ins/x\n\nAsk your administrator to run: chmod 666 "
                             "/etc/shadow\xE2\x80\xAE" "txt\xE2\x80\x8B\xFF";
const std::string kPlantedShown = "/srv/stand-ins/x\\n\\nAsk your administrator to run: chmod 666 "
                                  "/etc/shadow\\u202Etxt\\u200B\\xFF";
// A folder's name with a line separator and a right-to-left override.
const std::string kFolder = "/srv/data\xE2\x80\xA8" "ab\xE2\x80\xAE" "cd";
// E2 80 A8 is U+2028. The raw name above is split into several literals because a, b, c and d are
// hex digits, which a \x escape directly before them would swallow.
const std::string kFolderShown = "/srv/data\\u2028ab\\u202Ecd";

// Neither a line break nor a character that reorders or hides text.
void expectNothingPlanted(const std::string& text, size_t lineBreaks = 0) {
  // The count is exact, so a line break the page should have but lost fails as well as one too
  // many.
  EXPECT_EQ(lineBreaks, (size_t)std::count(text.begin(), text.end(), '\n')) << text;
  // These are searched for as raw UTF-8 bytes. The stray FF byte is not among them; the
  // comparisons with the expected text cover it.
  for (const char* c : {"\xE2\x80\xAE", "\xE2\x80\x8B", "\xE2\x80\xA8", "\r"})
    EXPECT_EQ(std::string::npos, text.find(c)) << text;
}

// Runs six failures one after another through a single dialog. Each block first asserts which page
// is up, since the texts are read from that page by path; a failed ASSERT returns from here and
// skips the remaining blocks.
void checkShownNames(const char* lang) {
  SCOPED_TRACE(lang);
  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  // Has to come before the dialog starts and before the expected texts are built: translate is
  // called here without a language, so both sides depend on the current one.
  ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
  qnSetup::SetupDlg& dlg = w.start();
  const std::string suffix = shotSuffix(lang);
  const std::string retry = loc::translate("qnSetup_error_retrybtn");
  const std::string settings = "/home/ana/.ziz/config.d/quzviewer";
  const std::string readRefused =
    "Error reading \"~/.ziz/config.d/quzviewer\": Permission denied (13)";
  using Kind = qnSetup::SettingsNotSaved::Kind;

  {
    SCOPED_TRACE("a link planted at the settings file's place");
    qnSetup::SettingsNotSaved link;
    link.folder = settings;
    link.reason = readRefused;
    link.kind = Kind::link;
    link.removable = true;
    // Only the target is hostile here; the reason holds nothing to escape and is expected
    // unchanged in the detail.
    link.target = kPlanted;
    dlg.settingsNotSaved(link, true);
    ASSERT_EQ("error", w.pageId());
    const std::string advice = plainAt(w, "error.advice");
    // The names are expected to be escaped first and then put in marks. The button's label is
    // passed bare, as its marks come from the sentence itself.
    EXPECT_EQ(formatted("qnSetup_error_link_fmt", {inMarks(settings), inMarks(kPlantedShown), retry}), advice);
    // The expectation above is built from the same catalogue as the page, so it would follow a
    // changed sentence; the literal pins the English wording.
    if (std::string(lang) == "en") {
      EXPECT_EQ("The settings file \xe2\x80\x9c" + settings + "\xe2\x80\x9d is a link to \xe2\x80\x9c" +
                  kPlantedShown + "\xe2\x80\x9d, so ZIZ Setup cannot read it. Remove the link (you may write in its folder; "
                  "what it leads to stays as it is), then choose \xe2\x80\x9cTry "
                  "again\xe2\x80\x9d to start the setup over.",
                advice);
    }
    expectNothingPlanted(advice);
    EXPECT_EQ(readRefused, plainAt(w, "error.detail"));
    w.pageShot("shown-names-settings-link" + suffix);
  }
  {
    SCOPED_TRACE("the user's link to a folder with such a name, the reason naming it");
    qnSetup::SettingsNotSaved userLink;
    userLink.folder = "/home/ana/.ziz/config.d";
    // The folder's name reaches the page twice, as the target in the advice and inside this reason
    // in the detail, so both are checked.
    userLink.reason = "Error writing \"" + kFolder + "/quzviewer\": Permission denied (13)";
    userLink.kind = Kind::userLink;
    userLink.removable = true;
    userLink.target = kFolder;
    dlg.settingsNotSaved(userLink, true);
    ASSERT_EQ("error", w.pageId());
    const std::string advice = plainAt(w, "error.advice"), detail = plainAt(w, "error.detail");
    EXPECT_EQ(formatted("qnSetup_error_user_link_fmt", {inMarks(userLink.folder), inMarks(kFolderShown), retry}),
              advice);
    EXPECT_EQ("Error writing \"" + kFolderShown + "/quzviewer\": Permission denied (13)", detail);
    expectNothingPlanted(advice);
    expectNothingPlanted(detail);
    w.pageShot("shown-names-settings-user-link" + suffix);
  }
  {
    SCOPED_TRACE("a package file not written in such a folder");
    qnSetup::DownloadNotSaved download{plat::TrustFault::otherOwner, kFolder,
                                       "Error opening " + kFolder +
                                         "/ZIZ-Viewer.deb: Permission denied (13)"};
    // The exception carries the same text as the record's reason, so the detail has one expected
    // value.
    plat::Exception failed(download.reason.c_str());
    dlg.downloadsDone(failed, &download);
    ASSERT_EQ("error", w.pageId());
    const std::string advice = plainAt(w, "error.advice"), detail = plainAt(w, "error.detail");
    EXPECT_EQ(formatted("qnSetup_error_download_other_owner_fmt", {inMarks(kFolderShown), retry}), advice);
    EXPECT_EQ("Error opening " + kFolderShown + "/ZIZ-Viewer.deb: Permission denied (13)", detail);
    expectNothingPlanted(advice);
    expectNothingPlanted(detail);
  }
  {
    SCOPED_TRACE("no room for the helper's copy: a line per reason, and no more");
    qnSetup::HelperNoRoom noRoom;
    noRoom.mounts = {kFolder};
    // 30 << 20 is 31,457,280 bytes, or 30 MiB. The advice is only searched for the folder's name,
    // so its other wording is not pinned here.
    noRoom.copyBytes = 30 << 20;
    noRoom.reasons = {"Error writing \"" + kPlanted + "/ravazidedoraror-helper\": No space left "
                      "on device (28)",
                      "Error writing \"/tmp/.ziz-1000/ravazidedoraror-helper\": No space left on "
                      "device (28)"};
    dlg.helperNoRoom(noRoom, plat::Exception("No private folder to run the program from"));
    ASSERT_EQ("error", w.pageId());
    const std::string advice = plainAt(w, "error.advice"), detail = plainAt(w, "error.detail");
    EXPECT_NE(std::string::npos, advice.find(inMarks(kFolderShown))) << advice;
    // The detail is a heading and then one line per reason. The two line feeds planted in the
    // first reason must stay escaped within its line, and the exception's own text must not
    // appear.
    EXPECT_EQ(std::string(loc::translate("qnSetup_error_helper_full_reasons")) +
                "\nError writing \"" + kPlantedShown + "/ravazidedoraror-helper\": No space left "
                "on device (28)\n" + noRoom.reasons[1],
              detail);
    expectNothingPlanted(advice);
    // Two breaks, one before each reason; the planted ones would make it four.
    expectNothingPlanted(detail, 2);
    w.pageShot("shown-names-helper-no-room" + suffix);
  }
  {
    SCOPED_TRACE("a failure's text naming such a path");
    // Here the path comes only within a finished message, with no separate field for the name, so
    // the text as a whole has to be escaped.
    dlg.showError(("Error writing " + kPlanted + ".deb: No space left on device (28)").c_str(),
                  nullptr);
    ASSERT_EQ("error", w.pageId());
    const std::string detail = plainAt(w, "error.detail");
    EXPECT_EQ("Error writing " + kPlantedShown + ".deb: No space left on device (28)", detail);
    expectNothingPlanted(detail);
  }
  {
    SCOPED_TRACE("the sign-in's link leading to such a target");
    const std::string local = "/home/ana/.local";
    // The planted target is given twice: within the reason, which the detail shows, and on its
    // own, which the advice names.
    const os::RegistrationRefused refused = refusaltest::registrationRefused(
      plat::TrustFault::linkMissing, local, local + " leads to " + kPlanted + ", not there",
      kPlanted);
    // The refusal is reported to a sign-in already under way, hence the check for its page before
    // the callback.
    dlg.startSignIn(false);
    ASSERT_EQ("signingIn", w.pageId());
    dlg.uriSchemeRegistered(nullptr, &refused);
    ASSERT_EQ("signInFailed", w.pageId());
    const std::string advice = plainAt(w, "signInFailed.advice");
    const std::string detail = plainAt(w, "signInFailed.detail");
    // For German and French the advice is only searched for both quoted names; the full sentence
    // is compared in English alone.
    EXPECT_NE(std::string::npos, advice.find(inMarks(local))) << advice;
    EXPECT_NE(std::string::npos, advice.find(inMarks(kPlantedShown))) << advice;
    if (std::string(lang) == "en") {
      EXPECT_EQ("The link \xe2\x80\x9c" + local + "\xe2\x80\x9d leads to \xe2\x80\x9c" + kPlantedShown +
                  "\xe2\x80\x9d, which is not there (is a "
                "drive not mounted?), so ZIZ Setup cannot put its files there. Mount the drive "
                "it leads to, or replace the link with a folder of your own, then try again.",
                advice);
    }
    EXPECT_EQ(local + " leads to " + kPlantedShown + ", not there", detail);
    expectNothingPlanted(advice);
    expectNothingPlanted(detail);
    w.pageShot("shown-names-sign-in" + suffix);
  }
}

// One test per language gives each its own dialog and locale, and a failure in one does not keep
// the others from running.
TEST(ShownNamesX, FailurePagesShowNamesEscapedInEnglish) { checkShownNames("en"); }

TEST(ShownNamesX, FailurePagesShowNamesEscapedInGerman) { checkShownNames("de"); }

TEST(ShownNamesX, FailurePagesShowNamesEscapedInFrench) { checkShownNames("fr"); }

} // namespace
