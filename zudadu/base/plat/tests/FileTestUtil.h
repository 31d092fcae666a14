#pragma once
// Helpers of the file tests (also used by other modules' tests): a private
// temporary directory, short and outside the checkout (so socket paths stay
// far from their limit wherever the tree lies), removed with its contents at
// the end, reading a whole file, listing a directory, and running a step of a test as an
// ordinary user.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filetest {

// Where test directories go: $TMPDIR when it is set to a short absolute
// path, else /tmp.
inline std::string tempBase() {
  const char* t = getenv("TMPDIR");
  if (t && t[0] == '/' && strlen(t) < 48) {
    std::string s = t;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return "/tmp";
}

// The name prefix of every test directory (so a leftover is recognisable).
inline const char* tempPrefix() { return "zz-"; }

// A fresh directory <base>/zz-<tag>XXXXXX with the given mode; "" (and a
// test failure) when it cannot be made.
inline std::string makeTempDir(const char* tag = "plat-", mode_t mode = 0700) {
  std::string tmpl = tempBase() + "/" + tempPrefix() + tag + "XXXXXX";
  char* p = mkdtemp(&tmpl[0]);
  EXPECT_NE(nullptr, p) << "mkdtemp " << tmpl << ": " << strerror(errno);
  if (!p) return "";
  if (mode != 0700) chmod(p, mode);
  return tmpl;
}

// Removes a directory a test made with everything in it, first giving back
// permissions a test may have taken away. Only directories made by
// makeTempDir are touched.
inline void removeTempDir(const std::string& path) {
  std::string start = tempBase() + "/" + tempPrefix();
  if (path.size() <= start.size() || path.compare(0, start.size(), start) != 0 ||
      path.find('\'') != std::string::npos || path.find("/..") != std::string::npos)
    return;
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  (void)!system(cmd.c_str());
}

class TempDir {
public:
  explicit TempDir(const char* tag = "plat-", mode_t mode = 0700) : path_(makeTempDir(tag, mode)) {}
  ~TempDir() { removeTempDir(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& data) const {
    std::string p = *this / rel;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

private:
  std::string path_;
};

// Writes a whole file, creating the directories above it.
inline void writeFile(const std::string& path, const std::string& text) {
  (void)!system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a directory, without "." and ".." (none when it cannot be
// opened).
inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

// Runs fn() in a forked child as an ordinary user (uid and gid 65534 without
// supplementary groups when the tests run as root: root reads any file).
// Returns fn's result as the child's exit status; 125 when the switch
// failed; -1 when the child did not exit normally.
template <typename Fn>
int exitStatusAsOrdinaryUser(Fn fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
         setresuid(65534, 65534, 65534) != 0))
      _exit(125);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace filetest
