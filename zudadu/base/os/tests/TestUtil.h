#pragma once
// Helpers shared by the os tests: short scratch directories under /tmp and
// running a step of a test in a child process.

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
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

// Writes one byte of the file at path over in place, the middle one
// changed: the same file, its length unchanged, other content. Done once
// the clock file times come from has passed the file's change time, so
// that the write moves its times however coarse they are (at once, without
// that wait); keepTime sets its modification time back to what it was (as
// a copy that keeps times does). False when it cannot be done.
inline bool rewriteByteInPlace(const std::string& path, bool keepTime, bool atOnce = false) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_size == 0) return false;
  auto past = [&] {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec > st.st_ctim.tv_sec ||
           (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
  };
  while (!atOnce && !past()) sched_yield();  // a tick of the coarse clock at most
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  off_t at = st.st_size / 2;
  char c;
  bool ok = pread(fd, &c, 1, at) == 1;
  c ^= 1;
  ok = ok && pwrite(fd, &c, 1, at) == 1;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && (!keepTime || futimens(fd, times) == 0);
  return close(fd) == 0 && ok;
}

// File systems whose file times differ in grain, for what a copy's times
// can tell: ramfs (a clock tick apart) and ext2 with 128-byte inodes (whole
// seconds, made on a loop device). Whether the whole-second one can be made
// here (a loop device and mkfs.ext2); where not, a note that what is named
// is not run.
inline bool canMakeWholeSecondFs(const char* what) {
  if (access("/dev/loop-control", F_OK) == 0 && system("command -v mkfs.ext2 >/dev/null 2>&1") == 0)
    return true;
  printf("[ NOTE     ] %s: no loop device or no mkfs.ext2 here, not run\n", what);
  return false;
}
// Mounts at dir, in this process's mount namespace, the whole-second file
// system (made in image; its loop device goes with the mount, which mount(8)
// sets to clear itself) or else a ramfs called name, its root given mode.
// False when it cannot be done.
inline bool mountTimesFs(bool wholeSeconds, const std::string& image, const std::string& dir,
                         const char* name, mode_t mode) {
  if (wholeSeconds) {
    if (system(("mkfs.ext2 -q -F -I 128 '" + image + "' 1G >/dev/null 2>&1 && mount -o loop '" +
                image + "' '" + dir + "'").c_str()) != 0)
      return false;
  } else if (mount(name, dir.c_str(), "ramfs", 0, nullptr) != 0) {
    return false;
  }
  return chmod(dir.c_str(), mode) == 0;
}

} // namespace ostest
