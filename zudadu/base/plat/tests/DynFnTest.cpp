/*
 * Checks how plat::DynFn turns a list of library names and a list of symbols into one function
 * pointer plus the handle of its library. The first tests load the real C library; the last
 * replaces loading with a hook that records the file names tried. A failed open has to leave both
 * fn and handle null.
 */
#include "zudadu/base/plat/DynFn.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(DynFn, FindsLibcFunctionByVersionList) {
  plat::DynFn d;
  ASSERT_TRUE(d.open("c[6,7]", "accept4,pipe2"));
  ASSERT_NE(nullptr, d.fn);
  ASSERT_NE(nullptr, d.handle);
  EXPECT_EQ(dlsym(d.handle, "accept4"), d.fn);
  using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);
  // Calling with a bad descriptor proves that the pointer really is the function: the call must
  // fail with EBADF.
  errno = 0;
  EXPECT_EQ(-1, d.get<Accept4>()(-1, nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(EBADF, errno);
  d.close();
  EXPECT_EQ(nullptr, d.fn);
  EXPECT_EQ(nullptr, d.handle);

  // The first symbol present wins; missing ones before it are skipped.
  ASSERT_TRUE(d.open("c[6,7]", "noSuchFunction_zz,pipe2"));
  EXPECT_EQ(dlsym(d.handle, "pipe2"), d.fn);

  // An entry with a '/' is a file name.
  Dl_info info;
  // The path is taken from the library already loaded, since its directory differs between
  // systems.
  ASSERT_NE(0, dladdr(d.fn, &info));
  std::string path = info.dli_fname;
  ASSERT_NE(std::string::npos, path.find('/'));
  d.close();
  plat::DynFn byPath;
  EXPECT_TRUE(byPath.open(("noSuchLib_zz," + path).c_str(), "accept4"));
  byPath.close();
}

TEST(DynFn, MissingLibraryOrSymbolLeavesNothing) {
  struct Case {
    const char* lib;
    const char* syms;
  } cases[] = {
      {"c[6,7]", "noSuchFunction_zz"},
      {"noSuchLib_zz[1,2],noSuchLib_zz", "accept4"},
      {"/nonexistent/libc.so.6", "accept4"},
      {"", "accept4"},
      {"c[6,7]", ""},
  };
  for (const Case& c : cases) {
    plat::DynFn d;
    d.fn = d.handle = reinterpret_cast<void*>(1);  // stale values are cleared
    EXPECT_FALSE(d.open(c.lib, c.syms)) << c.lib << " " << c.syms;
    EXPECT_EQ(nullptr, d.fn);
    EXPECT_EQ(nullptr, d.handle);
    d.close();  // nothing open: harmless
  }
}

std::vector<std::string> tried;
// Reports success for one name and failure for the rest. The values stored are mere markers, not a
// function or a library handle.
bool recordingHook(const char* file, const char*, void** fn, void** handle) {
  tried.push_back(file);
  if (std::string(file) == "libfound.so.2") {
    *fn = reinterpret_cast<void*>(&tried);
    *handle = reinterpret_cast<void*>(2);
    return true;
  }
  return false;
}

TEST(DynFn, LibraryNamesAreTriedInOrder) {
  plat::DynFn::setHook(recordingHook);
  // Each bracketed version gives one file name, so "a[]" gives none, and an unclosed bracket is
  // part of the name. With literal set, the text is split at every comma and used as it stands.
  struct Case {
    const char* spec;
    bool literal;
    std::vector<std::string> files;
  } cases[] = {
      {"c[6,7]", false, {"libc.so.6", "libc.so.7"}},
      {"c[6,7],m,/opt/x/libz.so.1", false, {"libc.so.6", "libc.so.7", "libm.so", "/opt/x/libz.so.1"}},
      {"x[1],found[1,2,3],never", false, {"libx.so.1", "libfound.so.1", "libfound.so.2"}},
      {"c[6,7],m", true, {"c[6", "7]", "m"}},
      {"a[],,b[", false, {"libb[.so"}},
  };
  for (const Case& c : cases) {
    tried.clear();
    plat::DynFn d;
    d.open(c.spec, "f", c.literal);
    EXPECT_EQ(c.files, tried) << c.spec;
  }
  plat::DynFn d;
  EXPECT_TRUE(d.open("found[2]", "f"));
  EXPECT_EQ(reinterpret_cast<void*>(&tried), d.fn);
  // The hook is shared by all DynFn objects, so it must be removed for later tests.
  plat::DynFn::setHook(nullptr);
}

} // namespace
