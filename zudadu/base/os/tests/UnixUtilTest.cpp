// Entropy, standard descriptors, closing descriptors before exec, user
// look-ups and KEY=value lines.

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/MemInStream.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

using ostest::inChild;

// In a child: descriptors 3..9 open (some of them duplicates of a pipe),
// then closer(); returns a bit mask of the descriptors 0..31 still open, or
// 255 when anything at or above 32 is still open.
int openMaskAfter(std::function<void()> closer) {
  return inChild([&] {
    for (int fd = 3; fd < 1024; fd++) close(fd);
    int p[2];
    if (pipe(p) != 0) return 254;
    for (int fd = 3; fd <= 9; fd++)
      if (fcntl(fd, F_GETFD) < 0) dup2(p[0], fd);
    dup2(p[0], 40);
    closer();
    for (int fd = 32; fd < 1024; fd++)
      if (fcntl(fd, F_GETFD) >= 0) return 255;
    int mask = 0;
    for (int fd = 0; fd < 8; fd++)
      if (fcntl(fd, F_GETFD) >= 0) mask |= 1 << fd;
    // Descriptors 8..31 fold into bit 7 of the status.
    for (int fd = 8; fd < 32; fd++)
      if (fcntl(fd, F_GETFD) >= 0) mask |= 0x80;
    return mask;
  });
}

TEST(CloseFds, FromThreeLeavesStandardDescriptorsEachStrategy) {
  EXPECT_EQ(0x07, openMaskAfter([] { os::closeFdsFrom(3); }));
  // Each way of closing on its own, as on kernels that lack the faster ones.
  EXPECT_EQ(0x07, openMaskAfter([] {
              if (!os::detail::closeFdsByRange(3)) os::closeFdsFrom(3);
            }));
  EXPECT_EQ(0x07, openMaskAfter([] { EXPECT_TRUE(os::detail::closeFdsByListing(3)); }));
  // Counting up to the limit reaches every open number below it.
  EXPECT_EQ(0x07, openMaskAfter([] { os::detail::closeFdsByCount(3); }));
}

TEST(CloseFds, ExceptKeepsTheSet) {
  EXPECT_EQ(0x07 | 1 << 5 | 1 << 7, openMaskAfter([] { os::closeFdsFromExcept(3, {5, 7}); }));
  EXPECT_EQ(0x07, openMaskAfter([] { os::closeFdsFromExcept(3, {}); }));
  // Members below n do not matter; adjacent members are fine.
  EXPECT_EQ(0x07 | 1 << 3 | 1 << 4,
            openMaskAfter([] { os::closeFdsFromExcept(3, {1, 3, 4}); }));
  // A member far up keeps only itself: 40 was opened, 31..39 were not.
  EXPECT_EQ(255, openMaskAfter([] { os::closeFdsFromExcept(3, {40}); }));
}

TEST(EnsureStdDescriptors, ReopensClosedOnesOnDevNull) {
  int st = inChild([] {
    for (int fd = 3; fd < 1024; fd++) close(fd);
    close(0);
    close(2);
    os::ensureStdDescriptors();
    struct stat a, b;
    if (fstat(0, &a) != 0 || fstat(2, &b) != 0) return 1;
    if (stat("/dev/null", &b) != 0 || a.st_rdev != b.st_rdev) return 2;
    if (fcntl(0, F_GETFD) & FD_CLOEXEC) return 3;
    // No spare descriptor left behind: 3 and up are still free.
    for (int fd = 3; fd < 1024; fd++)
      if (fcntl(fd, F_GETFD) >= 0) return 4;
    return 0;
  });
  EXPECT_EQ(0, st);
}

TEST(Entropy, FillsTheBuffer) {
  unsigned char a[256], b[256];
  memset(a, 0, sizeof a);
  memset(b, 0, sizeof b);
  os::getEntropy(a, sizeof a);
  os::getEntropy(b, sizeof b);
  EXPECT_NE(0, memcmp(a, b, sizeof a));
  int zeros = 0;
  for (unsigned char c : a) zeros += c == 0;
  EXPECT_LT(zeros, 16);
}

TEST(LookupUser, FindsAndRefuses) {
  os::UserInfo root = os::lookupUser(false, nullptr, 0);
  EXPECT_STREQ("root", root.name.c_str());
  EXPECT_EQ(0u, os::lookupUser(true, "root", 12345).uid);
  EXPECT_STREQ("root", os::userNameOrDefault(0, "x").c_str());
  EXPECT_STREQ("dflt", os::userNameOrDefault(4000000000u, "dflt").c_str());
  try {
    os::lookupUser(true, "no-such-user-zz", 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("getpwnam(no-such-user-zz): account not found", e.message);
  }
  try {
    os::lookupUser(false, nullptr, 4000000000u);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("getpwuid(4000000000): account not found", e.message);
  }
  try {
    os::lookupUser(true, nullptr, 0);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("getpwnam(<null>): null name", e.message);
    EXPECT_EQ(EINVAL, e.getErrorCode());
  }
}

TEST(ReadShellAssignment, Lines) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;  // null: no value
  } cases[] = {
    {"ID=debian", "ID", "debian"},
    {"NAME=\"Debian GNU/Linux\"", "NAME", "Debian GNU/Linux"},
    {"X='single $quoted'", "X", "single $quoted"},
    {"Q=\"say \\\"hi\\\" \\$HOME \\\\ \\n\"", "Q", "say \"hi\" $HOME \\ \\n"},
    {"E=", "E", ""},
    {"A=b=c", "A", "b=c"},
    {"U='never closed", "U", nullptr},
    {"M=\"mixed'", "M", nullptr},
    {"L=\"", "L", nullptr},
    {"no equals sign", "no equals sign", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = std::string(c.line) + "\n";
    rdr::MemInStream in(text.data(), (int)text.size());
    plat::DString line;
    const char* v = os::readShellAssignment(in, line);
    if (c.value) {
      ASSERT_NE(nullptr, v);
      EXPECT_STREQ(c.value, v);
      EXPECT_STREQ(c.name, line.get());
    } else {
      EXPECT_EQ(nullptr, v);
    }
  }
}

TEST(ReadShellAssignment, ReadsLineByLine) {
  const char text[] = "A=1\r\nB=\"2\"\nC=3";
  rdr::MemInStream in(text, (int)strlen(text));
  plat::DString line;
  std::string got;
  while (!in.atEnd()) {
    const char* v = os::readShellAssignment(in, line);
    got += std::string(line.get()) + ":" + (v ? v : "-") + ";";
  }
  EXPECT_EQ("A:1;B:2;C:3;", got);
}

} // namespace
