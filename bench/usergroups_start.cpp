// A whole start of the program up to its first window, with the user an
// account of the test directory source (DirectoryNss.c, named after the
// files in the start's own /etc/nsswitch.conf): bulk0 (uid and group
// 200000) among 100 listed accounts, the program in bulk0's folder with
// settings files below it (<folder>/ziz/config.d and policy.d), on an Xvfb
// of the benchmark's own. The time runs from the fork to the MapNotify of
// the program's first top-level window.
//
// ours: the folder 0775 in bulk0's own group (umask 002, a private group
// per user), so that each settings file's trust hangs on who holds that
// group; peer (a floor): the same start with the folder 0755, whose trust
// needs no name service. Cases: every answer of the directory slowed
// (slow: 10 ms each; slow1s: 1 s each), or the groups login gives root
// never coming (hang); and no directory at all (nodir: bulk0 a local
// account of the start's own /etc/passwd, with its private group in
// /etc/group, the name service the files alone); with one settings file
// and with five (files:1, files:5). Counters: the
// directory's answers of the whole start (ns_calls), of them login's groups
// (ns_login), counted until they stop coming (the work a worker goes on
// with after the window counts too), and the starts whose window never
// came within the limit (no_window: the start counts as the limit).
//
// Needs root (a mount namespace per start for nsswitch.conf). The program
// started is ZZ_BENCH_PROGRAM when set (another build, to compare), else
// the one built here.

#include "WatchedDisplay.h"

#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const uid_t kUser = 200000;  // bulk0
const gid_t kGroup = 200000;
const int kLimitMs = 60000;
// After the window: the directory's answers have stopped coming when none
// came for kSettleMs (at most kSettleLimitMs, past the decisions' bound).
const int kSettleMs = 700;
const int kSettleLimitMs = 8000;
const char* const kFiles[] = {"config.d/common", "config.d/common.custom", "config.d/ravazidedoraror",
                              "policy.d/common", "policy.d/ravazidedoraror"};

using Clock = std::chrono::steady_clock;

std::string program() {
  const char* p = getenv("ZZ_BENCH_PROGRAM");
  return p && *p ? p : ZZ_PROGRAM_PATH;
}

void copyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  if (chmod(to.c_str(), mode) != 0 || chown(to.c_str(), kUser, kGroup) != 0)
    throw std::runtime_error("cannot set " + to);
}

void makeDir(const std::string& path, mode_t mode) {
  mkdir(path.c_str(), mode);
  if (chmod(path.c_str(), mode) != 0 || chown(path.c_str(), kUser, kGroup) != 0)
    throw std::runtime_error("cannot make " + path);
}

// The benchmark's files (root's, 0755) and Xvfb, made once.
struct Bed {
  Bed() {
    if (geteuid() != 0) throw std::runtime_error("needs root");
    dpy = bench::openWatchedDisplay(display);
    char tmpl[] = "/tmp/zzusergroups-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root = tmpl;
    chmod(root.c_str(), 0755);
    mkdir((root + "/nss").c_str(), 0755);
    std::filesystem::copy_file(ZZ_BENCH_DIR_NSS, root + "/nss/libnss_zzdir.so.2");
    std::ofstream(root + "/nsswitch.conf") << "passwd: files zzdir\ngroup: files zzdir\nshadow: files\n";
    std::ofstream(root + "/nsswitch.files") << "passwd: files\ngroup: files\nshadow: files\n";
    // The local account's databases: the system's and bulk0.
    std::ofstream(root + "/passwd") << std::ifstream("/etc/passwd").rdbuf()
                                    << "bulk0:x:200000:200000::/nonexistent:/bin/sh\n";
    std::ofstream(root + "/group") << std::ifstream("/etc/group").rdbuf() << "bulk0:x:200000:\n";
    for (const char* f : {"/passwd", "/group", "/nsswitch.conf", "/nsswitch.files"})
      chmod((root + f).c_str(), 0644);
    // The count file where the started program (the user's) may write it.
    makeDir(root + "/c", 0755);
  }
  ~Bed() {
    if (dpy) XCloseDisplay(dpy);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A fresh HOME and program folder (mode) with files settings files.
  void lay(mode_t mode, int files) {
    std::error_code ec;
    std::filesystem::remove_all(root + "/u", ec);
    makeDir(root + "/u", 0755);
    makeDir(root + "/u/home", 0700);
    std::string folder = root + "/u/prog";
    makeDir(folder, mode);
    makeDir(folder + "/ziz", mode);
    makeDir(folder + "/ziz/config.d", mode);
    makeDir(folder + "/ziz/policy.d", mode);
    copyFile(program(), folder + "/ravazidedoraror", 0755);
    for (int i = 0; i < files; i++) {
      std::string f = folder + "/ziz/" + kFiles[i];
      std::ofstream(f) << "# settings\n";
      if (chmod(f.c_str(), 0644) != 0 || chown(f.c_str(), kUser, kGroup) != 0)
        throw std::runtime_error("cannot set " + f);
    }
    unlink(count().c_str());
  }

  std::string count() const { return root + "/c/count"; }

  // The directory's answers of the last start: all, and login's.
  void answers(int& all, int& login) const {
    std::ifstream in(count());
    std::string line;
    all = login = 0;
    while (std::getline(in, line)) {
      all++;
      login += line == "login";
    }
  }

  // One start: fork to the first window's map, in ms (-1: none within the
  // limit). The program is ended and reaped before this returns.
  double start(const std::vector<std::string>& extraEnv, bool noDirectory) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    std::string prog = root + "/u/prog/ravazidedoraror";
    std::vector<std::string> env = {"HOME=" + root + "/u/home", "DISPLAY=" + display, "LANG=C",
                                    "PATH=/usr/bin:/bin", "LD_LIBRARY_PATH=" + root + "/nss",
                                    "ZZ_DIR_NSS_LIST=100", "ZZ_DIR_NSS_COUNT=" + count()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> ev;
    for (std::string& s : env) ev.push_back(s.data());
    ev.push_back(nullptr);
    std::string conf = root + (noDirectory ? "/nsswitch.files" : "/nsswitch.conf");
    std::string passwd = root + "/passwd", group = root + "/group";
    char* av[] = {prog.data(), nullptr};
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Clock::time_point t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(conf.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0 ||
          (noDirectory && (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
                           mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)))
        _exit(125);
      if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(126);
      execve(av[0], av, ev.data());
      _exit(127);
    }
    close(null);
    double ms = -1;
    while (ms < 0) {
      double left = kLimitMs - std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (left <= 0) break;
      if (!XPending(dpy)) {
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, (int)std::min(left, 100.0) + 1);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        continue;
      }
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(dpy))
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    // The start's name-service work may go on after the window (on a
    // worker): the program is left until its answers stop coming.
    if (pid > 0 && ms >= 0) settle();
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return ms;
  }

  // Waits until the count file has not grown for kSettleMs, at most
  // kSettleLimitMs.
  void settle() const {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(kSettleLimitMs);
    off_t last = -1;
    Clock::time_point since = Clock::now();
    while (Clock::now() < end) {
      struct stat st;
      off_t size = stat(count().c_str(), &st) == 0 ? st.st_size : 0;
      if (size != last) {
        last = size;
        since = Clock::now();
      } else if (Clock::now() - since >= std::chrono::milliseconds(kSettleMs)) {
        return;
      }
      usleep(20000);
    }
  }

  std::string display;
  Display* dpy = nullptr;
  std::string root;
};

Bed*& bedMade() {
  static Bed* b = nullptr;
  return b;
}

Bed& bed() {
  if (!bedMade()) {
    bedMade() = new Bed();
    atexit([] { delete bedMade(); });
  }
  return *bedMade();
}

void run(benchmark::State& state, bool ours, const std::vector<std::string>& env,
         bool noDirectory = false) {
  int files = (int)state.range(0);
  Bed* b = nullptr;
  try {
    b = &bed();
  } catch (std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  int all = 0, login = 0, none = 0;
  for (auto _ : state) {
    b->lay(ours ? 0775 : 0755, files);
    double ms = b->start(env, noDirectory);
    if (ms < 0) {
      none++;
      ms = kLimitMs;
    }
    state.SetIterationTime(ms / 1000);
    b->answers(all, login);
  }
  state.counters["ns_calls"] = all;
  state.counters["ns_login"] = login;
  state.counters["no_window"] = none;
}

const std::vector<std::string> kSlow = {"ZZ_DIR_NSS_DELAY_MS=10"};
const std::vector<std::string> kSlow1s = {"ZZ_DIR_NSS_DELAY_MS=1000"};
const std::vector<std::string> kHang = {"ZZ_DIR_NSS_HANG=root"};

void BM_slowOurs(benchmark::State& s) { run(s, true, kSlow); }
void BM_slowPeer(benchmark::State& s) { run(s, false, kSlow); }
void BM_slow1sOurs(benchmark::State& s) { run(s, true, kSlow1s); }
void BM_slow1sPeer(benchmark::State& s) { run(s, false, kSlow1s); }
void BM_hangOurs(benchmark::State& s) { run(s, true, kHang); }
void BM_hangPeer(benchmark::State& s) { run(s, false, kHang); }
void BM_noDirOurs(benchmark::State& s) { run(s, true, {}, true); }
void BM_noDirPeer(benchmark::State& s) { run(s, false, {}, true); }

} // namespace

#define START_CASE(fn, name)                                                                  \
  BENCHMARK(fn)->Name(name)->ArgName("files")->Arg(1)->Arg(5)->Iterations(3)->UseManualTime() \
    ->Unit(benchmark::kMillisecond)
START_CASE(BM_slowOurs, "StartNameService/slow/ours");
START_CASE(BM_slowPeer, "StartNameService/slow/peer");
START_CASE(BM_slow1sOurs, "StartNameService/slow1s/ours");
START_CASE(BM_slow1sPeer, "StartNameService/slow1s/peer");
START_CASE(BM_hangOurs, "StartNameService/hang/ours");
START_CASE(BM_hangPeer, "StartNameService/hang/peer");
START_CASE(BM_noDirOurs, "StartNameService/nodir/ours");
START_CASE(BM_noDirPeer, "StartNameService/nodir/peer");
