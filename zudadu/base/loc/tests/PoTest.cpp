/*
 * Tests the reader of .po translation files on two levels. The first tests parse texts held in
 * memory, gather the delivered entries in a map and look at the problem count and the log. The
 * others write files to a temporary folder, point the registry at it and check what a lookup then
 * returns. There the language is chosen before the search folders are set, and the fixture clears
 * both registry and folders afterwards.
 */
#include "zudadu/base/loc/PoReader.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

// The outcome of one parse: the entries handed to the callback and the problem count that parsePo
// returned.
struct Parsed {
  std::map<std::string, std::string> entries;
  int problems;
};

// The name t.po is what the expected log lines start with. A msgid delivered twice would keep its
// last text in the map.
Parsed parse(const std::string& text) {
  Parsed p;
  p.problems = loc::parsePo("t.po", "de", text.data(), text.size(),
                            [&](const std::string& id, const std::string& str) {
                              p.entries[id] = str;
                            });
  return p;
}

TEST(PoReader, EntriesEscapesAndContinuations) {
  loctest::LogCapture log;
  // Besides the escapes, the text has continuation lines on both sides (long and er make the key
  // longer), blanks around a string, a CRLF line end and a last line without a newline.
  Parsed p = parse(
    "# header\n"
    "msgid \"\"\n"
    "msgstr \"Content-Type: text/plain\\n\"\n"
    "\n"
    "msgid \"a\"\n"
    "msgstr \"A\\t\\\"q\\\"\\\\ \\'\\?\"\n"
    "\"  more\"\n"
    "\n"
    "msgid \"long\"\n"
    "\"er\"\n"
    "msgstr   \"L\\n\"  \n"
    "\n"
    "msgid \"last\"\r\n"
    "msgstr \"end\"");
  EXPECT_EQ(0, p.problems) << log.all("Localize");
  EXPECT_EQ(3u, p.entries.size());  // the empty msgid is not stored
  EXPECT_EQ("A\t\"q\"\\ '?  more", p.entries["a"]);
  EXPECT_EQ("L\n", p.entries["longer"]);
  EXPECT_EQ("end", p.entries["last"]);
}

TEST(PoReader, ErrorsCarryTheirLine) {
  // The number in each message is the line where the reader noticed the problem, not where the
  // entry began. The end of the text counts as a further line: a lone msgid without a newline is
  // reported at 2.
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
    {"msgid \"a\"\n\n", "t.po:2 Expected msgstr"},
    {"msgid \"a\"", "t.po:2 Expected msgstr"},
    {"msgstr \"a\"\n", "t.po:1 Expected msgid"},
    {"msgid \"a\"\nmsgid \"b\"\n", "t.po:2 Expected msgstr"},
    {"msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n", "t.po:3 Bad command or string"},
    {"msgid\n", "t.po:1 Bad command or string"},
    {"\"x\"\n", "t.po:1 Bad command or string"},
    {"msgid \"a\\q\"\n", "t.po:1 Invalid escape code"},
    {"msgid \"a\\", "t.po:1 Invalid escape at end"},
    {"msgid \"abc\n", "t.po:1 Missing terminator"},
    {"msgid x\"a\"\n", "t.po:1 Junk preceding string data"},
    {"msgid \"a\" x\n", "t.po:1 Junk following string data"},
    {"msgid \"a\"\nmsgstr \"\xff\"\n", "t.po:2 Bad UTF-8"},
  };
  for (const Case& c : cases) {
    loctest::LogCapture log;
    Parsed p = parse(c.text);
    // The count is only bounded from below; the logged text tells which problem is meant. No row
    // may deliver an entry, not even the one whose first msgstr was complete before a second
    // followed.
    EXPECT_GE(p.problems, 1) << c.text;
    EXPECT_TRUE(log.has("Localize", c.logged)) << c.text << "\n" << log.all("Localize");
    EXPECT_TRUE(p.entries.empty()) << c.text;
  }
}

TEST(PoReader, BrokenEntryIsNotStoredButLaterOnesAre) {
  loctest::LogCapture log;
  Parsed p = parse(
    "msgid \"a\"\nmsgstr \"A1\"\n\"\\z\"\n\n"     // bad continuation: entry dropped
    "msgid \"b\"\n\n"                              // no msgstr: reported at the empty line
    "\n"                                           // and again here
    "msgid \"c\"\nmsgstr \"C\"\n\n");
  EXPECT_TRUE(log.has("Localize", "t.po:3 Invalid escape code"));
  // An empty line does not end the wait for b's msgstr, so the sixth and seventh lines of the text
  // are each reported.
  EXPECT_TRUE(log.has("Localize", "t.po:6 Expected msgstr"));
  EXPECT_TRUE(log.has("Localize", "t.po:7 Expected msgstr"));
  // The msgstr of a was sound by itself, but its continuation belongs to the same entry, so the
  // whole entry is lost and not stored as A1.
  EXPECT_EQ(0u, p.entries.count("a"));
  EXPECT_EQ(0u, p.entries.count("b"));
}

// Gives each test an empty temporary folder and a freshly reset registry.
class PoFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = filetest::makeTempDir("po");
    ASSERT_FALSE(dir_.empty());
    loc::Localize::instance().resetForTest();
  }
  void TearDown() override {
    loc::Localize::instance().resetForTest();
    // The registry must forget the folder before it is removed, or later tests would still search
    // it.
    loc::Localize::instance().setSearchDirs({});
    filetest::removeTempDir(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the registry reads it.
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string dir_;
  loctest::ScopedEnv lang{"LANG", "C"};
  loctest::ScopedEnv language{"LANGUAGE", nullptr};
};

TEST_F(PoFileTest, FileReplacesBuiltInTextsAndBadEntriesKeepThem) {
  // The bad escape is on the file's fifth line, and the missing msgstr is noticed at the empty
  // eighth. Both keys keep their built-in German text, while the sound first entry replaces its
  // own; the file still counts as loaded.
  write("strings.de_DE.po",
        "msgid \"plat_usage_label\"\nmsgstr \"Aufruf:\"\n\n"
        "msgid \"plat_usage_help\"\nmsgstr \"kaputt\\q\"\n\n"
        "msgid \"plat_string_too_long\"\n\n");
  loctest::LogCapture log;
  loctest::ScopedLocale l("de");
  loc::Localize::instance().setSearchDirs({plat::String(dir_.c_str())});
  EXPECT_STREQ("Aufruf:", loc::translate("plat_usage_label"));
  EXPECT_STREQ("Informationen zur [erweiterten] Verwendung anzeigen.",
               loc::translate("plat_usage_help"));
  EXPECT_STREQ("Zeichenkette zu lang", loc::translate("plat_string_too_long"));
  std::string path = dir_ + "/strings.de_DE.po";
  EXPECT_TRUE(log.has("Localize", path + ":5 Invalid escape code"));
  EXPECT_TRUE(log.has("Localize", path + ":8 Expected msgstr"));
  EXPECT_TRUE(log.has("Localize", "Loaded strings from " + path));
}

// Translation files beside the program: used only when the folder and the
// file are the user's (or root's) and writable by no one else.
TEST_F(PoFileTest, FilesBelowACheckedFolderOthersCouldWriteAreIgnored) {
  // Modes are set with chmod because the umask can take bits away from those given to mkdir. The
  // file itself stays at 0644, so only the folder's mode and group vary between the cases.
  ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  std::string top = dir_ + "/ziz";
  ASSERT_EQ(0, mkdir(top.c_str(), 0755));
  std::string file = top + "/strings.de_DE.po";
  std::ofstream(file) << "msgid \"plat_usage_label\"\nmsgstr \"Untergeschoben:\"\n";
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  loctest::ScopedLocale l("de");
  std::vector<plat::String> tops = {plat::String(top.c_str())};
  filetest::FakeUserDb users;
  struct {
    mode_t mode;
    gid_t group;
    std::string why;
  } cases[] = {
    {0777, getegid(), " is writable by other users (mode 0777)"},
    {0775, filetest::FakeUserDb::shared, " is writable by group shared (mode 0775)"},
  };
  for (auto& c : cases) {
    // Giving the folder to a group the user is not in needs root, so the shared group case is
    // skipped for ordinary users.
    if (c.group != getegid() && geteuid() != 0) continue;
    ASSERT_EQ(0, chmod(top.c_str(), c.mode));
    ASSERT_EQ(0, chown(top.c_str(), (uid_t)-1, c.group));
    loctest::LogCapture log;
    // The reset drops what the previous case left in the registry, so each mode is judged afresh.
    loc::Localize::instance().resetForTest();
    loc::Localize::instance().setSearchDirs({plat::String(top.c_str())}, tops);
    EXPECT_STRNE("Untergeschoben:", loc::translate("plat_usage_label")) << c.mode;
    EXPECT_TRUE(log.has("Localize", "Ignoring " + file + ": " + top + c.why)) << log.all("Localize");
  }
  // With the mode back at 0755 and the user's own group, the same file is now accepted, which
  // shows that the folder's permissions alone caused the refusals above.
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  ASSERT_EQ(0, chown(top.c_str(), (uid_t)-1, getegid()));
  loc::Localize::instance().resetForTest();
  loc::Localize::instance().setSearchDirs({plat::String(top.c_str())}, tops);
  EXPECT_STREQ("Untergeschoben:", loc::translate("plat_usage_label"));
}

TEST_F(PoFileTest, UnreadableFileIsReported) {
  mkdir((dir_ + "/strings.fr_FR.po").c_str(), 0755);  // a directory: reading fails
  loctest::LogCapture log;
  loctest::ScopedLocale l("fr");
  // The error is already in the log before any lookup, so setting the folders is enough to read
  // the current language's file.
  loc::Localize::instance().setSearchDirs({plat::String(dir_.c_str())});
  EXPECT_TRUE(log.has("Localize", "Error loading strings from " + dir_ + "/strings.fr_FR.po: "))
    << log.all("Localize");
  // A file that fails to load leaves the built-in French text in use.
  EXPECT_STREQ("Paramètres globaux", loc::translate("plat_configuration_global_params"));
}

} // namespace
