#pragma once
// What the fuzz targets of the program's channels share:
//   MemIo          an io::Io in memory: the peer's bytes are fed into its
//                  in-stream in pieces, what the program writes collects in
//                  its out-stream; shutdowns complete when the driver reaps
//   Pieces         cuts an input into pieces of 1-N bytes (seeded)
//   privateTmp     gives the process its own /tmp (a mount namespace), so
//                  that no socket of a real program is reached or taken;
//                  the folders of the old /tmp the run works in (the
//                  program's own, the working directory, the corpus and
//                  crash folders named on the command line) stay there
//   checkNoLaunch  aborts unless this build refuses to start programs
//   StderrMuted    sends standard error to /dev/null for a while; sanitizer
//                  reports keep the real one
//   tempDir        a new directory under /tmp
//   productRoot    a private product tree under /tmp: HOME and the root
//                  prefix (root's home, the store and system directories
//                  lie below it), so that nothing reaches the real ones

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/product/Product.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzio {

class MemIo;

// Every MemIo not yet reaped.
inline std::vector<MemIo*>& live() {
  static std::vector<MemIo*> list;
  return list;
}

class MemIo : public io::Io {
public:
  MemIo() : output(-1, 0) {
    in = &input;
    out = &output;
    live().push_back(this);
  }
  void setHandler(io::IoHandler* h, bool) override { handler = h; }
  // Completes at the next reap().
  void shutdown(bool, bool tellHandler) override {
    shut = true;
    tell = tellHandler;
  }
  // The handler hears readable() again before the current delivery ends
  // (a handler that takes a bounded amount per pass asks for this).
  void markReadable() override { again = true; }
  plat::String displayName() override { return plat::String("fuzz"); }
  void setTimeout(int) override {}

  // The peer sends bytes: they join the in-stream and the handler hears.
  void deliver(const uint8_t* p, size_t n) {
    if (shut) return;
    if (n) {
      input.writeBytes(p, (int)n);
      input.flush();
    }
    notify();
  }
  // The peer closes its end.
  void endInput() {
    if (shut) return;
    input.close();
    notify();
  }
  void notify() {
    do {
      again = false;
      if (handler && !shut) handler->readable(this);
    } while (again && !shut);
  }
  // The bytes written so far (then forgotten).
  std::string takeOutput() {
    std::string s((const char*)output.data(), (size_t)output.length());
    output.clear();
    return s;
  }

  rdr::MemIoStream input;
  rdr::MemOutStream output;
  io::IoHandler* handler = nullptr;
  bool shut = false;
  bool tell = false;
  bool again = false;

  // Completes the shutdowns asked for: tells the handlers that asked and
  // deletes those connections.
  static void reap() {
    for (;;) {
      auto it = std::find_if(live().begin(), live().end(), [](MemIo* m) { return m->shut; });
      if (it == live().end()) return;
      MemIo* m = *it;
      live().erase(it);
      if (m->tell && m->handler) m->handler->shutdownComplete(m);
      delete m;
    }
  }

private:
  ~MemIo() override = default;
};

// Pieces of 1 to maxPiece bytes from a linear congruential sequence.
class Pieces {
public:
  Pieces(uint32_t seed, size_t maxPiece) : seed(seed), maxPiece(maxPiece) {}
  size_t next() {
    seed = seed * 1103515245u + 12345u;
    return 1 + (seed >> 16) % maxPiece;
  }

private:
  uint32_t seed;
  size_t maxPiece;
};

// Feeds data to io in pieces (whole when seed is 0), with a turn and a
// reap after each; a long input comes in at most about 256 pieces. False
// when the connection was shut down (and deleted) on the way: io must not
// be used then.
inline bool feed(MemIo* io, const uint8_t* data, size_t size, uint32_t seed, size_t maxPiece,
                 void (*turn)() = nullptr) {
  Pieces pieces(seed, std::max(maxPiece, size / 128 + 1));
  for (size_t at = 0; at < size;) {
    size_t n = seed ? std::min(pieces.next(), size - at) : size - at;
    io->deliver(data + at, n);
    at += n;
    if (turn) turn();
    bool shut = io->shut;
    MemIo::reap();
    if (shut) return false;
  }
  return true;
}

// The peer closes its end (when the connection is still open), then a
// turn and a reap.
inline void hangUp(MemIo* io, bool open, void (*turn)() = nullptr) {
  if (open && !io->shut) io->endInput();
  if (turn) turn();
  MemIo::reap();
}

[[noreturn]] inline void fail(const char* what) {
  fprintf(stderr, "fuzz set-up: %s (%s)\n", what, strerror(errno));
  abort();
}

// The folders of the old /tmp a run needs: those of the program, the
// working directory and every path named on the command line (alone or
// after "=", as in -artifact_prefix=dir/), each as its nearest existing
// folder, resolved, strictly below /tmp; one for each tree (a folder
// inside another is left out).
inline std::vector<std::string> tmpFoldersInUse(int argc, char** argv) {
  std::vector<std::string> named = {"/proc/self/exe", "."};
  for (int i = 1; i < argc; i++) {
    const char* eq = argv[i][0] == '-' ? strchr(argv[i], '=') : nullptr;
    if (argv[i][0] == '-' && !eq) continue;
    named.push_back(eq ? eq + 1 : argv[i]);
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) fail("getcwd");
  std::vector<std::string> found;
  for (std::string path : named) {
    if (path.empty()) continue;
    if (path[0] != '/') path = std::string(cwd) + "/" + path;
    // A path not there yet (a prefix, a file to come) by its nearest
    // existing folder; a file by the folder holding it.
    char real[PATH_MAX];
    while (!realpath(path.c_str(), real)) path.resize(std::max<size_t>(path.rfind('/'), 1));
    std::string dir = real;
    struct stat st;
    if (stat(real, &st) == 0 && !S_ISDIR(st.st_mode)) dir.resize(dir.rfind('/'));
    if (dir.compare(0, 5, "/tmp/") == 0) found.push_back(dir);
  }
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return a.size() < b.size();
  });
  std::vector<std::string> out;
  for (const std::string& d : found) {
    bool inside = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
      return d == o || d.compare(0, o.size() + 1, o + "/") == 0;
    });
    if (!inside) out.push_back(d);
  }
  return out;
}

// A private /tmp for this process: a mount namespace (a user namespace
// first when not root) with a fresh tmpfs on /tmp. The folders of the old
// /tmp the run needs (tmpFoldersInUse) are bound back at their paths,
// through a descriptor of the old /tmp taken before it is covered; nothing
// else of it stays in reach. Must run before any thread is started.
inline void privateTmp(int argc, char** argv) {
  std::vector<std::string> keep = tmpFoldersInUse(argc, argv);
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("unshare");
    auto write = [](const char* path, const std::string& text) {
      int fd = open(path, O_WRONLY);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != (ssize_t)text.size())
        fail(path);
      close(fd);
    };
    write("/proc/self/setgroups", "deny");
    write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("mount private");
  // Opened in the new namespace: a bind mount takes its source from there.
  int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (oldTmp < 0) fail("open /tmp");
  if (mount("fuzztmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    fail("mount /tmp");
  for (const std::string& dir : keep) {
    // The path's folders in the new /tmp, then the old folder over the last.
    for (size_t at = 5; at != std::string::npos; at = dir.find('/', at + 1)) {
      std::string part = dir.substr(0, dir.find('/', at + 1));
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir");
    }
    std::string source = "/proc/self/fd/" + std::to_string(oldTmp) + dir.substr(4);
    if (mount(source.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      fail(("bind " + dir).c_str());
  }
  close(oldTmp);
}

// A new directory under /tmp.
inline std::string tempDir(const char* tag) {
  std::string tmpl = std::string("/tmp/") + tag + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) fail("mkdtemp");
  return buf.data();
}

// A private product tree: HOME (an ordinary user's) and the root prefix
// (root's home lies below it: product::initAppInfo moves HOME there for
// root). Returns its directory. Call before product::initAppInfo.
inline std::string productRoot(const char* tag) {
  std::string root = tempDir(tag);
  for (const char* d : {"/home", "/root", "/run"})
    if (mkdir((root + d).c_str(), 0700) != 0) fail("mkdir");
  setenv("HOME", (root + "/home").c_str(), 1);
  product::setRootPrefixForTest(root.c_str());
  return root;
}

// The fuzz build refuses to start programs; a build that would start one
// must not run a target that feeds requests in.
inline void checkNoLaunch() {
  try {
    os::LaunchProcess lp(std::vector<const char*>{"/bin/true"});
    lp.start();
  } catch (plat::Exception&) {
    return;
  }
  fprintf(stderr, "fuzz set-up: this build starts programs\n");
  abort();
}

// Standard error goes to /dev/null while the object lives; sanitizer
// reports go to a copy of the real one made by keepReports.
inline void keepReports() {
  static int fd = dup(2);
  __sanitizer_set_report_fd((void*)(intptr_t)fd);
}

class StderrMuted {
public:
  StderrMuted() {
    fflush(stderr);
    saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~StderrMuted() {
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

private:
  int saved;
};

// One turn of the main loop; what the program wrote to the memory peers
// (replies, queued log lines) is dropped.
inline void turnDroppingOutput() {
  os::AppLoop::mainManager()->wait(0);
  for (MemIo* m : live()) m->output.clear();
}

} // namespace fuzzio
