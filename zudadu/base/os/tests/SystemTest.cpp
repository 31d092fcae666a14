// Machine facts, the environment and distribution detection from release
// files under a scratch root.

#include "zudadu/base/os/System.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

using ostest::TempDir;
using ostest::writeFile;

struct Root {
  TempDir dir{"dist"};
  Root() { mkdir((dir / "etc").c_str(), 0755); }
  void put(const std::string& name, const std::string& text) { writeFile(dir / ("etc/" + name), text); }
  std::string dist() {
    plat::DString out;
    return os::getDistribution(out, dir.path.c_str()) ? out.get() : "<none>";
  }
};

TEST(Distribution, OsReleaseFirst) {
  Root r;
  r.put("os-release", "PRETTY_NAME=\"Debian GNU/Linux 12\"\nNAME=\"Debian GNU/Linux\"\n"
                      "VERSION_ID=\"12\"\nID=debian\n");
  // Had this file been used, the result would be "Other 1".
  r.put("lsb-release", "DISTRIB_ID=Other\nDISTRIB_RELEASE=1\n");
  EXPECT_EQ("Debian GNU/Linux 12", r.dist());
  EXPECT_TRUE(os::isDebianLike(r.dir.path.c_str()));
}

TEST(Distribution, LsbReleaseWhenOsReleaseIncomplete) {
  Root r;
  // A NAME without any version is not enough, so the name comes from the two lsb-release values
  // joined by a blank.
  r.put("os-release", "NAME=Something\nID_LIKE=\"ubuntu Debian\"\n");
  r.put("lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\n");
  EXPECT_EQ("Ubuntu 22.04", r.dist());
  EXPECT_TRUE(os::isDebianLike(r.dir.path.c_str()));
}

// The last line without a line feed, CR LF endings and an empty file.
TEST(Distribution, OsReleaseLineEnds) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
    {"NAME=Debian\nVERSION_ID=12", "Debian 12"},
    {"NAME=\"Debian\"\r\nVERSION_ID='12'\r\n", "Debian 12"},
    {"", "<none>"},
    {"NAME=Debian\n\n\nVERSION_ID=12\n\n", "Debian 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh root for each row keeps one row's file from answering for the next.
    Root r;
    r.put("os-release", c.text);
    EXPECT_EQ(c.expect, r.dist());
  }
}

TEST(Distribution, ReleaseAndVersionFiles) {
  // The word "release" and the bracketed part are dropped, so "Linux release 8.6 (Ootpa)" ends as
  // "Linux 8.6". Runs of blanks shrink to one, and the second line of SuSE-release adds nothing.
  struct Case {
    const char* file;
    const char* line;
    const char* expect;
  } cases[] = {
    {"redhat-release", "Red Hat Enterprise Linux release 8.6 (Ootpa)\n",
     "Red Hat Enterprise Linux 8.6"},
    {"centos-release", "CentOS   Linux  7.9.2009 (Core)", "CentOS Linux 7.9.2009"},
    {"SuSE-release", "openSUSE Leap (x86_64)\nVERSION = 15\n", "openSUSE Leap"},
    {"fedora-release", "Fedora release", "Fedora"},
    {"gentoo-release", "Gentoo Base System", "<none>"},
    {"slackware-version", "slackware", "slackware Slackware"},
    {"slackware-version", "Slackware 15.0", "Slackware 15.0"},
    {"release-redhat", "Red Hat release 9", "<none>"},     // word at the start
    {"redhatrelease", "Red Hat release 9", "<none>"},      // no separator
    {"myvendor-release", "Mine release 1", "<none>"},      // unknown vendor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Root r;
    r.put(c.file, c.line);
    EXPECT_EQ(c.expect, r.dist());
    EXPECT_FALSE(os::isDebianLike(r.dir.path.c_str()));
  }
}

TEST(Distribution, LongAndBrokenFirstLine) {
  Root r;
  std::string line = "Arch Linux \xff\xfe";
  // These bytes push " release 1" to offset 3013, well past the cut.
  line += std::string(3000, 'x');
  r.put("arch-release", line + " release 1\n");
  EXPECT_EQ("<none>", r.dist());  // the line is cut at 1024 bytes: no end word
  Root r2;
  // The lone 0xff is not valid UTF-8 and comes back as U+FFFD, the three bytes ef bf bd.
  r2.put("arch-release", "Arch \xff 2024\n");
  EXPECT_EQ("Arch \xef\xbf\xbd 2024", r2.dist());
}

TEST(Distribution, NothingThere) {
  TempDir empty("dist");
  plat::DString out;
  EXPECT_FALSE(os::getDistribution(out, empty.path.c_str()));
  EXPECT_FALSE(os::isDebianLike(empty.path.c_str()));
}

TEST(MachineFacts, HostKernelMachine) {
  plat::String h = os::getHostName();
  EXPECT_EQ(nullptr, strchr(h.c_str(), '.'));
  plat::String v = os::getOsVersion();
  EXPECT_EQ(0, strncmp(v.c_str(), "Linux ", 6));
  // The kernel release must lose everything from its first dash.
  EXPECT_EQ(nullptr, strchr(v.c_str(), '-'));
  char m[32];
  os::getMachine(m);
  EXPECT_GT(strlen(m), 0u);
  std::vector<std::string> bt;
  os::getBacktrace(bt);
  // This has to stop the test, since bt[0] on an empty vector is undefined.
  ASSERT_FALSE(bt.empty());
  EXPECT_EQ(" 1 ", bt[0].substr(0, 3));
}

TEST(Environment, SetUnsetBlank) {
  os::setEnv("ZZ_OS_TEST", "value");
  EXPECT_STREQ("value", getenv("ZZ_OS_TEST"));
  {
    os::EnvBlank blank("ZZ_OS_TEST");
    // Blanked means set to an empty value: an unset variable would give null and fail here.
    EXPECT_STREQ("", getenv("ZZ_OS_TEST"));
  }
  EXPECT_STREQ("value", getenv("ZZ_OS_TEST"));
  {
    // Replaced while blanked: the new value is left alone.
    os::EnvBlank blank("ZZ_OS_TEST");
    os::setEnv("ZZ_OS_TEST", "other");
  }
  EXPECT_STREQ("other", getenv("ZZ_OS_TEST"));
  { os::EnvBlank none("ZZ_OS_TEST_MISSING"); }
  // The environment belongs to the whole process, so the variable must not outlive this test.
  os::unsetEnv("ZZ_OS_TEST");
  EXPECT_EQ(nullptr, getenv("ZZ_OS_TEST"));
}

} // namespace
