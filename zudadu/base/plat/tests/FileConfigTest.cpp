/*
 * Exercises plat::FileConfig, which keeps settings as key=value lines, from parsing one line up to
 * loading and saving whole files. The first tests run on memory streams and a map that ignores
 * case; the fixture tests use files in a temporary directory and a small set of parameters.
 * Changes read the file, alter the entries and write them back in key order, so the expected texts
 * are sorted regardless of the original order. A key without '=' has a null value, which is kept
 * distinct from an empty one.
 */
#include "zudadu/base/plat/FileConfig.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using filetest::TempDir;
using filetest::readFile;

// Values as text; "<null>" for a key without value.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Parses the text without aliases and flattens the map. Entries come out in map order, ignoring
// case, not in the order of the lines.
Entries readText(const std::string& text) {
  rdr::MemInStream in(text.data(), (int)text.size());
  plat::StringMapNoCase map;
  plat::FileConfig::readEntries(in, map, nullptr);
  Entries out;
  for (auto& [k, v] : map) out.emplace_back(k.c_str(), v.isNull() ? "<null>" : v.c_str());
  return out;
}

std::string writeText(const plat::StringMapNoCase& map) {
  rdr::MemOutStream out;
  plat::FileConfig::writeEntries(out, map);
  return std::string((const char*)out.data(), (size_t)out.length());
}

TEST(FileConfig, ParsesLinesAsTheFormatSays) {
  // The first '=' divides the line. Blanks before the key are dropped, but those before the '='
  // and around the value stay. The escapes for LF, CR and backslash are decoded, while others such
  // as "\t" keep their backslash.
  struct {
    const char* text;
    const char* key;
    const char* value;  // null: key without value
  } cases[] = {
    {"a=b=c\n", "a", "b=c"},
    {"  key = value \n", "key ", " value "},
    {"\t\v\f key=v", "key", "v"},           // last line without LF
    {"k=v\r\n", "k", "v"},                  // CRLF
    {"k=a\rb\n", "k", "ab"},                // a CR anywhere is dropped
    {"k=line1\\nline2\\r\\\\x\\t\n", "k", "line1\nline2\r\\x\\t"},
    {"=value\n", "", "value"},
    {"flag\n", "flag", nullptr},
    {"\n", "", nullptr},                     // empty line: the empty key
    {"# comment=1\n", "# comment", "1"},     // no comment syntax
    {"k=\"quoted\"\n", "k", "\"quoted\""},   // no quoting
    {"k=\xff\n", "k", "\xef\xbf\xbd"},       // invalid UTF-8 repaired
  };
  for (auto& c : cases) {
    rdr::MemInStream in(c.text, (int)strlen(c.text));
    plat::String line;
    // The key comes back in line and the value as the result, null when the line has no '='.
    const char* value = plat::FileConfig::parseLine(in, line);
    EXPECT_STREQ(c.key, line.c_str()) << c.text;
    if (c.value)
      EXPECT_STREQ(c.value, value) << c.text;
    else
      EXPECT_EQ(nullptr, value) << c.text;
  }
}

TEST(FileConfig, ReadsWholeStreamsCaseInsensitively) {
  Entries lf = readText("Name=x\nother=1\n\nname=y\nflag\n");
  // The same lines with CRLF and no break after the last one must give the same entries.
  Entries crlf = readText("Name=x\r\nother=1\r\n\r\nname=y\r\nflag");
  ASSERT_EQ(4u, lf.size());
  // The first spelling of a key stays, the last value wins.
  Entries expected = {{"", "<null>"}, {"flag", "<null>"}, {"Name", "y"}, {"other", "1"}};
  EXPECT_EQ(expected, lf);
  EXPECT_EQ(expected, crlf);
  EXPECT_TRUE(readText("").empty());
}

TEST(FileConfig, OverlongLineFails) {
  // With "k=" in front the line has 262146 characters.
  std::string text = "k=" + std::string(262144, 'v') + "\n";
  rdr::MemInStream in(text.data(), (int)text.size());
  plat::StringMapNoCase map;
  EXPECT_THROW(plat::FileConfig::readEntries(in, map, nullptr), rdr::StringTooLongException);
}

TEST(FileConfig, WritesEscapedAndReadsBack) {
  plat::StringMapNoCase map;
  // The value holds real line breaks and also a backslash followed by 'r'. The backslash has to be
  // doubled on writing, or reading back would turn that pair into a carriage return.
  map.emplace(plat::String("b"), plat::String("two\nlines\r\\end\\r"));
  map.emplace(plat::String("A"), plat::String("x=y"));
  // A null value is written as the name alone and an empty one with '=', so that the two differ
  // after reading.
  map.emplace(plat::String("bare"), plat::String());
  map.emplace(plat::String("empty"), plat::String(""));
  std::string text = writeText(map);
  EXPECT_EQ("A=x=y\nb=two\\nlines\\r\\\\end\\\\r\nbare\nempty=\n", text);
  Entries back = readText(text);
  ASSERT_EQ(4u, back.size());
  EXPECT_EQ("two\nlines\r\\end\\r", back[1].second);
  EXPECT_EQ("<null>", back[2].second);
  EXPECT_EQ("", back[3].second);
  EXPECT_STREQ("a\\nb\\rc\\\\", plat::escapeLineBreaks("a\nb\rc\\").c_str());
}

TEST(FileConfig, AliasKeysStoreTheirTargets) {
  plat::Configuration cfg("Test");
  plat::StringParameter host("Host", "h", "", false, &cfg);
  plat::StringParameter port("Port", "p", "", false, &cfg);
  // One alias stands for two parameters.
  plat::ParameterAlias both("Host", "Port");
  cfg.addAlias("Server", &both);
  plat::StringMapNoCase map;
  std::string text = "server=s\nother=o\n";
  rdr::MemInStream in(text.data(), (int)text.size());
  plat::FileConfig::readEntries(in, map, &cfg.getAliases());
  // Host, Port and other; the alias itself leaves no entry. The size is checked first because
  // looking up a missing key with [] would insert it.
  EXPECT_EQ(3u, map.size());
  EXPECT_STREQ("s", map[plat::String("HOST")].c_str());
  EXPECT_STREQ("s", map[plat::String("port")].c_str());
  EXPECT_EQ(0u, map.count(plat::String("server")));
}

// Gives each test an empty directory and a configuration with an int, a string and a bool
// parameter. cfg has to be declared before the parameters: members are constructed in declaration
// order, and the parameters receive its address.
class FileConfigFiles : public ::testing::Test {
protected:
  FileConfigFiles()
    : cfg("Test"), count("Count", "c", 1, false, &cfg), name("Name", "n", "def", false, &cfg),
      on("On", "o", false, false, &cfg) {}
  TempDir t;
  plat::Configuration cfg;
  plat::IntParameter count;
  plat::StringParameter name;
  plat::BoolParameter on;
};

TEST_F(FileConfigFiles, LoadSetsParametersAtThePriority) {
  // Key spelling varies on purpose. "unknown" and "# On" match no parameter and are passed over
  // without an error.
  std::string f = t.write("cfg", "count = 5\r\n  Count=7\r\nNAME=a=b\r\nunknown=1\r\n# On=1\r\nOn\r\n");
  plat::FileConfig::load(&cfg, f.c_str(), 10);
  // "count " (trailing blank) names nothing; "  Count" does.
  EXPECT_EQ(7, count.getValue());
  EXPECT_EQ(2u, count.getValueStrs().size());  // the default and the file value
  EXPECT_EQ(10, count.getPriority());
  EXPECT_STREQ("a=b", name.getValuePtr());
  EXPECT_TRUE(on.getValue());  // a key alone switches a bool on
  EXPECT_EQ(10, on.getPriority());
}

TEST_F(FileConfigFiles, MissingAndUnreadableFiles) {
  std::string missing = t / "nothing";
  try {
    plat::FileConfig::load(&cfg, missing.c_str(), 10);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.getErrorCode());
  }
  // Removing from a missing file is no error and does not create it, whereas setting a value does.
  plat::FileConfig::removeValue(missing.c_str(), "Count", 0);
  EXPECT_FALSE(access(missing.c_str(), F_OK) == 0);
  plat::FileConfig::setValue(missing.c_str(), "Count", "3", 0);
  EXPECT_EQ("Count=3\n", readFile(missing));

  // A directory opens but cannot be read: not "missing".
  mkdir((t / "dir").c_str(), 0755);
  EXPECT_THROW(plat::FileConfig::setValue((t / "dir").c_str(), "k", "v", 0), plat::Exception);

  // A file without read permission, read by an ordinary user.
  std::string secret = t.write("secret", "Count=9\n");
  ASSERT_EQ(0, chmod(secret.c_str(), 0));
  // The directory must let other users through, so that the refusal comes from the file itself.
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  // Root could read the file despite its mode, hence the other user. The status is 0 for EACCES, 1
  // for another system error and 2 if nothing was thrown.
  EXPECT_EQ(0, filetest::exitStatusAsOrdinaryUser([&] {
    try {
      plat::FileConfig::load(&cfg, secret.c_str(), 10);
    } catch (plat::SystemException& e) {
      return e.getErrorCode() == EACCES ? 0 : 1;
    }
    return 2;
  }));
}

TEST_F(FileConfigFiles, SetAndRemoveKeepOtherLines) {
  std::string f = t.write("cfg", "zeta=1\nAlpha=old\nunknown\n");
  // The key matches without regard to case and keeps the spelling in the file. The line break is
  // stored escaped, so the value stays on one line.
  plat::FileConfig::setValue(f.c_str(), "alpha", "new\nline", 0);
  EXPECT_EQ("Alpha=new\\nline\nunknown\nzeta=1\n", readFile(f));
  // A null value writes the name alone.
  plat::FileConfig::setValue(f.c_str(), "beta", nullptr, 0);
  EXPECT_EQ("Alpha=new\\nline\nbeta\nunknown\nzeta=1\n", readFile(f));
  plat::FileConfig::removeValue(f.c_str(), "ALPHA", 0);
  EXPECT_EQ("beta\nunknown\nzeta=1\n", readFile(f));
  plat::FileConfig::removeValue(f.c_str(), "nothing", 0);
  EXPECT_EQ("beta\nunknown\nzeta=1\n", readFile(f));
}

// A name that would not read back as the one key it is ('=', a line break,
// a NUL, blanks at either end, nothing at all) is refused before the file
// is touched; a file that does not exist stays missing.
TEST_F(FileConfigFiles, NamesThatAreNotOneKeyAreRefused) {
  std::string f = t.write("cfg", "A=1\n");
  // The first name shows the danger: written as it is, it would become two lines and change A as
  // well.
  for (const char* bad : {"X=1\nA", "A=2", "A\nB", "A\rB", " A", "A ", "A\t", "\vA", ""}) {
    try {
      plat::FileConfig::setValue(f.c_str(), bad, "v", 0);
      ADD_FAILURE() << ::testing::PrintToString(bad);
    } catch (plat::Exception& e) {
      EXPECT_STREQ("Bad setting name", e.message);
    }
    EXPECT_EQ("A=1\n", readFile(f));
  }
  // The explicit length lets the check see past the NUL; as a C string this name would be just
  // "A".
  EXPECT_THROW(plat::FileConfig::checkName("A\0B", 3), plat::Exception);
  EXPECT_NO_THROW(plat::FileConfig::checkName("A B", 3));
  EXPECT_THROW(plat::FileConfig::setValue((t / "none").c_str(), "", "v", 0), plat::Exception);
  EXPECT_NE(0, access((t / "none").c_str(), F_OK));
}

TEST_F(FileConfigFiles, SaveParametersWritesOnlyDifferences) {
  // The reference holds the values to compare with. It has no "On", so that parameter can't be
  // compared.
  plat::Configuration ref("Ref");
  plat::IntParameter refCount("Count", "c", 1, false, &ref);
  plat::StringParameter refName("Name", "n", "def", false, &ref);
  std::string f = t / "saved";

  plat::FileConfig::saveParameters(&cfg, f.c_str(), ref, 0);
  EXPECT_NE(0, access(f.c_str(), F_OK)) << "nothing differs: nothing written";

  count.setParam("4", 10);
  plat::FileConfig::saveParameters(&cfg, f.c_str(), ref, 0);
  EXPECT_EQ("Count=4\n", readFile(f));  // "On" has no reference: skipped

  // Other lines stay; an unchanged file is not rewritten.
  std::string before = t.write("saved", "keep=me\nCount=4\n");
  struct stat st1, st2;
  ASSERT_EQ(0, stat(f.c_str(), &st1));
  plat::FileConfig::saveParameters(&cfg, f.c_str(), ref, 0);
  ASSERT_EQ(0, stat(f.c_str(), &st2));
  // An equal inode number shows that the file was not replaced by a new one.
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  name.setParam("mine", 10);
  // Name now differs from its reference too and is added, sorted among the other entries without
  // regard to case.
  plat::FileConfig::saveParameters(&cfg, f.c_str(), ref, plat::StdioFile::FlagPrivate);
  EXPECT_EQ("Count=4\nkeep=me\nName=mine\n", readFile(f));
}

} // namespace
