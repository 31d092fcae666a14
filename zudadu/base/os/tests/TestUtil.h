#pragma once
// Helpers shared by the os tests: short scratch directories under /tmp and
// running a step of a test in a child process.

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostest {

// A fresh directory under /tmp (or a short $TMPDIR), removed at the end.
struct TempDir {
  std::string path;
  explicit TempDir(const char* tag = "os") : path(filetest::makeTempDir(tag)) {}
  ~TempDir() { filetest::removeTempDir(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

inline std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return "<missing>";
  std::string s;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// Runs fn in a forked child; its exit status, or -1 when it did not exit.
template <typename Fn>
int inChild(Fn fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace ostest
