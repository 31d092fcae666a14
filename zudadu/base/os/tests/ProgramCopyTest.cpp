// Copies of the running program for others to start by path: what is
// copied is the running image, whole, into a private folder through its
// checked descriptor, and recorded; only the copy its record names is ever
// replaced or removed, so a file of the user's at the copy's place (a link,
// an older version, the running program itself) stays and that folder is
// passed over; a folder that fails the check, whose file system does not
// let programs run or has no room for the copy is passed over for the
// next; others are given the program's own path only where it passes the
// walk and still holds the running image; the removal goes through the
// checked folder, and through no folder the walk refuses.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Exception.h"
#include "ProcTestUtil.h"
#include "RoleTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (plat::Exception& e) {
    return e.message;
  }
  return "";
}

std::vector<plat::String> dirs(std::initializer_list<std::string> list) {
  std::vector<plat::String> out;
  for (const std::string& d : list) out.emplace_back(d.c_str());
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A record of the earlier form naming the file st describes, its device
// and inode numbers moved by devShift and inoShift.
std::string earlierRecord(const struct stat& st, unsigned long long devShift,
                          unsigned long long inoShift) {
  char text[160];
  snprintf(text, sizeof(text), "copy dev=%llu ino=%llu size=%lld mtime=%lld.%09lld\n",
           (unsigned long long)st.st_dev + devShift, (unsigned long long)st.st_ino + inoShift,
           (long long)st.st_size, (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec);
  return text;
}

// Whether the record at path names the running image by its content.
bool recordsTheImage(const std::string& path) {
  std::string text = ostest::readFile(path);
  return text.rfind("copy size=" + std::to_string(ostest::readFile("/proc/self/exe").size()) +
                      " sha256=",
                    0) == 0 &&
         text.size() == text.find("sha256=") + 7 + 64 + 1 && text.back() == '\n';
}

// The copy is the running image, whole, private and runnable, recorded
// beside it (a private record); a second copy replaces the first (the one
// this program wrote); the removal takes the copy and its record.
TEST(ProgramCopy, TheRunningImageWholePrivateAndRecorded) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies", copy = dir + "/prog", record = dir + "/.prog.copy";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "over the earlier copy" : "a fresh place");
    plat::String made = os::copyOwnProgram(dirs({dir}), "prog");
    EXPECT_EQ(copy, made.c_str());
    struct stat st;
    ASSERT_EQ(0, lstat(copy.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    EXPECT_TRUE(ostest::readFile(copy) == ostest::readFile("/proc/self/exe")) << "not the same bytes";
    // Its record names its content.
    struct stat rs;
    ASSERT_EQ(0, lstat(record.c_str(), &rs));
    EXPECT_TRUE(S_ISREG(rs.st_mode));
    EXPECT_EQ(0600u, rs.st_mode & 07777);
    EXPECT_TRUE(recordsTheImage(record)) << ostest::readFile(record);
    // It runs.
    EXPECT_EQ(0, system(("'" + copy + "' --gtest_filter=None >/dev/null 2>&1").c_str()));
  }
  os::removeOwnProgramCopies(dirs({dir, t / "none"}), "prog");
  EXPECT_FALSE(exists(copy));
  EXPECT_FALSE(exists(record));
}

// What lies at the copy's place and was not written by this program, or
// not left as it was written, is the user's: the copy step passes that
// folder over with the reason (the next folder takes the copy), and
// neither the removal at the end nor the next start's takes it; it stays
// byte for byte, a link with what it names. A record that names another
// content (or, in the earlier form, another file) removes nothing and
// stays as it is.
TEST(ProgramCopy, WhatThisProgramDidNotWriteStays) {
  struct Case {
    const char* what;
    // Puts the user's file at dir/prog (our copy may be there already).
    std::function<void(const std::string& dir, const std::string& outside)> make;
    bool recordFirst;  // our copy made (and recorded) there first
  };
  const Case cases[] = {
    {"an older version the user keeps",
     [](const std::string& dir, const std::string&) {
       ostest::writeFile(dir + "/prog", "the user's older version");
     },
     false},
    {"a link the user made",
     [](const std::string& dir, const std::string& outside) {
       ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/prog").c_str()));
     },
     false},
    {"a folder the user made",
     [](const std::string& dir, const std::string&) {
       ASSERT_EQ(0, mkdir((dir + "/prog").c_str(), 0700));
     },
     false},
    {"our copy replaced by the user's file (the record names another)",
     [](const std::string& dir, const std::string&) {
       ostest::writeFile(dir + "/new", "the user's older version");
       ASSERT_EQ(0, rename((dir + "/new").c_str(), (dir + "/prog").c_str()));
     },
     true},
    {"our copy written over in place by the user",
     [](const std::string& dir, const std::string&) {
       int fd = open((dir + "/prog").c_str(), O_WRONLY | O_TRUNC);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(24, write(fd, "the user's older version", 24));
       close(fd);
     },
     true},
    {"a file of the user's of the copy's length, one byte other",
     [](const std::string& dir, const std::string&) {
       std::string image = ostest::readFile("/proc/self/exe");
       image[image.size() / 2] ^= 1;
       ostest::writeFile(dir + "/new", image);
       ASSERT_EQ(0, rename((dir + "/new").c_str(), (dir + "/prog").c_str()));
     },
     true},
    {"the copy's content with the user's bytes appended",
     [](const std::string& dir, const std::string&) {
       ostest::writeFile(dir + "/new", ostest::readFile("/proc/self/exe") + "appended");
       ASSERT_EQ(0, rename((dir + "/new").c_str(), (dir + "/prog").c_str()));
     },
     true},
    {"our copy, its record of the earlier form naming another inode",
     [](const std::string& dir, const std::string&) {
       struct stat st;
       ASSERT_EQ(0, stat((dir + "/prog").c_str(), &st));
       ostest::writeFile(dir + "/.prog.copy", earlierRecord(st, 0, 1));
     },
     true},
    {"our copy, one byte written over in place, its modification time set back",
     [](const std::string& dir, const std::string&) {
       ASSERT_TRUE(ostest::rewriteByteInPlace(dir + "/prog", true));
     },
     true},
    // This process's copy, unchanged since it was written: its record,
    // not what the process knows of it, says which content is the copy.
    {"our copy as written, its record naming another content of its length",
     [](const std::string& dir, const std::string&) {
       std::string text = ostest::readFile(dir + "/.prog.copy");
       size_t at = text.find("sha256=");
       ASSERT_NE(std::string::npos, at);
       text[at + 7] = text[at + 7] == '0' ? '1' : '0';
       ostest::writeFile(dir + "/.prog.copy", text);
     },
     true},
    {"our copy named by a record of the earlier form, then one byte written over in place",
     [](const std::string& dir, const std::string&) {
       struct stat st;
       ASSERT_EQ(0, stat((dir + "/prog").c_str(), &st));
       ostest::writeFile(dir + "/.prog.copy", earlierRecord(st, 0, 0));
       ASSERT_TRUE(ostest::rewriteByteInPlace(dir + "/prog", false));
     },
     true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string dir = t / "keep", next = t / "next", outside = t / "outside";
    std::string file = dir + "/prog", record = dir + "/.prog.copy";
    ostest::writeFile(outside, "not to be touched");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    if (c.recordFirst) {
      os::copyOwnProgram(dirs({dir}), "prog");
      ASSERT_TRUE(exists(record));
    }
    c.make(dir, outside);
    if (HasFatalFailure()) return;
    struct stat before;
    ASSERT_EQ(0, lstat(file.c_str(), &before));
    std::string content = S_ISREG(before.st_mode) ? ostest::readFile(file) : "";
    const std::string recordText = ostest::readFile(record);
    // Untouched after each step: the same file, its status as it was (a
    // write or a change of mode moves its change time); its bytes are
    // compared after the last step.
    auto stays = [&](const char* step) {
      struct stat now;
      EXPECT_EQ(0, lstat(file.c_str(), &now)) << step;
      EXPECT_EQ(before.st_ino, now.st_ino) << step;
      EXPECT_EQ(before.st_mode, now.st_mode) << step;
      EXPECT_EQ(before.st_size, now.st_size) << step;
      EXPECT_TRUE(before.st_ctim.tv_sec == now.st_ctim.tv_sec &&
                  before.st_ctim.tv_nsec == now.st_ctim.tv_nsec)
        << step << ": changed";
      EXPECT_EQ("not to be touched", ostest::readFile(outside)) << step;
      EXPECT_EQ(recordText, ostest::readFile(record)) << step << ": the record changed or went";
    };
    // The copy step: this folder refused, with the file as the entry at
    // fault; the next folder serves.
    try {
      os::copyOwnProgram(dirs({dir}), "prog");
      ADD_FAILURE() << "no refusal";
    } catch (os::ProgramRefused& e) {
      ASSERT_EQ(1u, e.places.size());
      EXPECT_EQ(plat::TrustFault::occupied, e.places[0].refusal.fault);
      EXPECT_EQ(file, e.places[0].refusal.path.c_str());
      std::string reason = file + " is a file this program did not write, which no copy replaces";
      EXPECT_EQ(reason, e.places[0].refusal.text.c_str());
      EXPECT_EQ("No private folder to run the program from: " + reason, e.message);
    }
    stays("the copy step");
    EXPECT_EQ(next + "/prog", os::copyOwnProgram(dirs({dir, next}), "prog").c_str());
    stays("the copy step with a next folder");
    // The end's removal, and the next start's: our copy goes, theirs stays.
    for (const char* step : {"the end's removal", "the next start's"}) {
      os::removeOwnProgramCopies(dirs({dir, next}), "prog");
      stays(step);
      EXPECT_FALSE(exists(next + "/prog")) << step;
      EXPECT_FALSE(exists(next + "/.prog.copy")) << step;
    }
    if (S_ISREG(before.st_mode)) {
      EXPECT_TRUE(content == ostest::readFile(file)) << "not the same bytes";
    }
  }
}

// A record that names no file any more (the copy removed by the user) is
// dropped by the next look; a record that cannot be read (not in its form,
// or not a regular file) names nothing; neither keeps a copy from its place.
TEST(ProgramCopy, RecordNamingNothingIsDropped) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies", record = dir + "/.prog.copy";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  os::copyOwnProgram(dirs({dir}), "prog");
  ASSERT_EQ(0, unlink((dir + "/prog").c_str()));
  ASSERT_TRUE(exists(record));
  os::removeOwnProgramCopies(dirs({dir}), "prog");
  EXPECT_FALSE(exists(record));
  for (const char* form : {"copy dev=1 ino=2", "", "link"}) {
    SCOPED_TRACE(form);
    if (!strcmp(form, "link"))
      ASSERT_EQ(0, symlink((t / "nowhere").c_str(), record.c_str()));
    else
      ostest::writeFile(record, form);
    EXPECT_EQ(dir + "/prog", os::copyOwnProgram(dirs({dir}), "prog").c_str());
    EXPECT_TRUE(recordsTheImage(record)) << ostest::readFile(record);
    os::removeOwnProgramCopies(dirs({dir}), "prog");
    EXPECT_FALSE(exists(dir + "/prog"));
    EXPECT_FALSE(exists(record));
  }
}

// The copy is known by its content: after its file system comes back
// under another device number, or after a restore from a backup (another
// inode and time), the copy this program left is replaced by the next copy
// and taken by the removal, as is one an earlier-form record names by its
// inode, length and time, whatever the device number now.
TEST(ProgramCopy, LeftoverCopyIsKnownAfterARenumberingOrARestore) {
  struct Case {
    const char* what;
    // Changes how the copy at dir/prog (and its record) were left.
    std::function<void(const std::string& dir)> leave;
  };
  const Case cases[] = {
    {"restored from a backup (another inode and time)",
     [](const std::string& dir) {
       std::string copy = dir + "/prog", aside = dir + "/../prog.backup";
       ASSERT_EQ(0, rename(copy.c_str(), aside.c_str()));
       std::error_code ec;
       ASSERT_TRUE(std::filesystem::copy_file(aside, copy, ec)) << ec.message();
       ASSERT_EQ(0, unlink(aside.c_str()));
     }},
    {"an earlier-form record, the device numbered anew",
     [](const std::string& dir) {
       struct stat st;
       ASSERT_EQ(0, stat((dir + "/prog").c_str(), &st));
       ostest::writeFile(dir + "/.prog.copy", earlierRecord(st, 7, 0));
     }},
    {"an earlier-form record naming it as it is",
     [](const std::string& dir) {
       struct stat st;
       ASSERT_EQ(0, stat((dir + "/prog").c_str(), &st));
       ostest::writeFile(dir + "/.prog.copy", earlierRecord(st, 0, 0));
     }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string dir = t / "copies", copy = dir + "/prog", record = dir + "/.prog.copy";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    os::copyOwnProgram(dirs({dir}), "prog");
    c.leave(dir);
    if (HasFatalFailure()) return;
    std::string made;
    try {
      made = os::copyOwnProgram(dirs({dir}), "prog").c_str();
    } catch (plat::Exception& e) {
      ADD_FAILURE() << "the leftover copy was not known: " << e.message;
    }
    EXPECT_EQ(copy, made);
    EXPECT_TRUE(ostest::readFile(copy) == ostest::readFile("/proc/self/exe")) << "not the same bytes";
    EXPECT_TRUE(recordsTheImage(record)) << ostest::readFile(record);
    // Left so again, the removal takes it and its record.
    c.leave(dir);
    if (HasFatalFailure()) return;
    os::removeOwnProgramCopies(dirs({dir}), "prog");
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(exists(record));
  }
}

// The files in the folder inotify descriptor watch watches for IN_ACCESS
// that were read since the last call, by name ("" for one that has none,
// an unnamed file), each once.
std::set<std::string> filesRead(int watch) {
  std::set<std::string> names;
  alignas(struct inotify_event) char buf[1 << 14];
  ssize_t n;
  while ((n = read(watch, buf, sizeof(buf))) > 0)
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<struct inotify_event*>(p);
      if (e->mask & IN_ACCESS) names.insert(e->len ? e->name : "");
      p += sizeof(struct inotify_event) + e->len;
    }
  return names;
}

// Runs the traced process pid (stopped by its own signal after
// PTRACE_TRACEME) to its end, showing at each system call's entry
// (exitValue null) and exit (its return value; with the entry's info):
// the process's wait status, or -1 (the process killed) when tracing
// fails.
int traceSystemCalls(pid_t pid, const std::function<void(const struct __ptrace_syscall_info& call,
                                                         const long long* exitValue)>& at) {
  auto fail = [&] {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  };
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st) ||
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    return fail();
  struct __ptrace_syscall_info entry = {};
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) return fail();
    deliver = 0;
    if (waitpid(pid, &st, 0) != pid) return fail();
    if (WIFEXITED(st) || WIFSIGNALED(st)) return st;
    if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(st);
      continue;
    }
    struct __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof(info), &info) <= 0) return fail();
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      entry = info;
      at(entry, nullptr);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      long long value = info.exit.rval;
      at(entry, &value);
    }
  }
}

// The copy is read once, as it is written: its record needs no reading
// back, and this process's removal of the copy it wrote, unchanged since,
// reads none of it (the running image is large, and the removal runs while
// the user waits on the wizard). A copy the process does not know as it
// wrote it (a leftover of an earlier run, here restored from a backup) is
// read to be known, then removed.
TEST(ProgramCopy, OwnCopyIsNotReadAgain) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies", copy = dir + "/prog", record = dir + "/.prog.copy";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_ACCESS), 0);
  for (const char* round : {"a fresh place", "over the copy made before"}) {
    SCOPED_TRACE(round);
    os::copyOwnProgram(dirs({dir}), "prog");
    std::set<std::string> read = filesRead(watch);
    read.erase(".prog.copy");
    EXPECT_TRUE(read.empty()) << "the copy was read back: " << *read.begin();
    EXPECT_TRUE(recordsTheImage(record)) << ostest::readFile(record);
  }
  os::removeOwnProgramCopies(dirs({dir}), "prog");
  EXPECT_EQ(0u, filesRead(watch).count("prog")) << "the removal read this run's own copy";
  EXPECT_FALSE(exists(copy));
  EXPECT_FALSE(exists(record));

  os::copyOwnProgram(dirs({dir}), "prog");
  std::string aside = t / "prog.backup";
  ASSERT_EQ(0, rename(copy.c_str(), aside.c_str()));
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::copy_file(aside, copy, ec)) << ec.message();
  filesRead(watch);
  os::removeOwnProgramCopies(dirs({dir}), "prog");
  EXPECT_EQ(1u, filesRead(watch).count("prog")) << "the leftover was not read";
  EXPECT_FALSE(exists(copy));
  EXPECT_FALSE(exists(record));
  close(watch);
}

// A copy whose change time is ahead of the clock (a file server's whose
// clock runs ahead; here every status the process reads once the copy is
// named shows it an hour ahead) holds the copy step a few clock ticks at
// most, and its times tell nothing: the copy is not known to the process,
// so the removal judges it by its content (it is read) and takes it, and
// an abort's removal is given nothing to take.
TEST(ProgramCopy, CopyAheadOfTheClockIsJudgedByItsContent) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  EXPECT_EQ("", proctest::isolated([&] {
    fflush(nullptr);
    pid_t pid = fork();
    PT_CHECK(pid >= 0);
    if (pid == 0) {
      int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_ACCESS) < 0 ||
          ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(2);
      raise(SIGSTOP);
      os::WrittenCopy written;
      try {
        os::copyOwnProgram(dirs({dir}), "prog", &written);
      } catch (plat::Exception&) {
        _exit(3);
      }
      if (!written.empty()) _exit(4);  // known by its times
      filesRead(watch);
      os::removeOwnProgramCopies(dirs({dir}), "prog");
      if (filesRead(watch).count("prog") != 1) _exit(5);  // taken without a look
      _exit(exists(dir + "/prog") ? 6 : 0);
    }
    bool named = false;
    int shown = 0;
    int st = traceSystemCalls(pid, [&](const struct __ptrace_syscall_info& call,
                                       const long long* exitValue) {
      if (!exitValue || *exitValue != 0) return;
      if (call.entry.nr == SYS_linkat) named = true;
      if (!named) return;
      // Where the status went: its change time's seconds.
      unsigned long long at = 0;
      if (call.entry.nr == SYS_newfstatat)
        at = call.entry.args[2] + offsetof(struct stat, st_ctim.tv_sec);
#ifdef SYS_fstat
      if (call.entry.nr == SYS_fstat) at = call.entry.args[1] + offsetof(struct stat, st_ctim.tv_sec);
#endif
      if (call.entry.nr == SYS_statx)
        at = call.entry.args[4] + offsetof(struct statx, stx_ctime.tv_sec);
      if (!at) return;
      errno = 0;
      long seconds = ptrace(PTRACE_PEEKDATA, pid, at, nullptr);
      if (errno == 0 && ptrace(PTRACE_POKEDATA, pid, at, seconds + 3600) == 0) shown++;
    });
    PT_CHECK(st != -1);
    PT_CHECK(named && shown > 0);  // named through an unnamed file, its status read
    PT_CHECK_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), 0);
    return std::string();
  }, 120000));  // a hang: the copy step held until the clock has caught up
}

// A process ended half-way through writing the copy (here by the file
// size limit, SIGXFSZ) leaves nothing at the copy's name and no record;
// the next copy serves.
TEST(ProgramCopy, WriteEndedHalfWayLeavesNothingAtTheName) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies", copy = dir + "/prog", record = dir + "/.prog.copy";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  struct stat image;
  ASSERT_EQ(0, stat("/proc/self/exe", &image));
  ASSERT_GT(image.st_size, 1 << 20);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit none = {0, 0}, half = {(rlim_t)image.st_size / 2, (rlim_t)image.st_size / 2};
    signal(SIGXFSZ, SIG_DFL);
    if (setrlimit(RLIMIT_CORE, &none) != 0 || setrlimit(RLIMIT_FSIZE, &half) != 0) _exit(2);
    try {
      os::copyOwnProgram(dirs({dir}), "prog");
    } catch (plat::Exception&) {
      _exit(3);
    }
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << "status " << st;
  EXPECT_FALSE(exists(copy));
  EXPECT_FALSE(exists(record));
  EXPECT_EQ(copy, os::copyOwnProgram(dirs({dir}), "prog").c_str());
  EXPECT_TRUE(ostest::readFile(copy) == ostest::readFile("/proc/self/exe")) << "not the same bytes";
}

// The removal takes a copy only through a folder the walk accepts: a
// folder of the copy's that has become one others may change (open to
// all; writable by a group with another member) is never entered, and the
// copy and its record there stay.
TEST(ProgramCopy, RemovalEntersNoFolderTheWalkRefuses) {
  struct Case {
    const char* what;
    mode_t mode;
    gid_t group;  // -1: the user's own
  } cases[] = {
    {"open to all", 0777, (gid_t)-1},
    {"writable by a group with another member", 0770, 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.group != (gid_t)-1 && geteuid() != 0) continue;  // another group needs root
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string dir = t / "copies";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    os::copyOwnProgram(dirs({dir}), "prog");
    ASSERT_EQ(0, chown(dir.c_str(), (uid_t)-1, c.group));
    ASSERT_EQ(0, chmod(dir.c_str(), c.mode));
    os::removeOwnProgramCopies(dirs({dir}), "prog");
    EXPECT_TRUE(ostest::readFile(dir + "/prog") == ostest::readFile("/proc/self/exe"));
    EXPECT_TRUE(exists(dir + "/.prog.copy"));
  }
}

// The folders in order: one others may write is passed over, with its
// reason in the failure when none serves; a missing one is made private.
TEST(ProgramCopy, FoldersThatFailTheCheckArePassedOver) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string open = t / "open", made = t / "made/below";
  ASSERT_EQ(0, mkdir(open.c_str(), 0777));
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  plat::String path = os::copyOwnProgram(dirs({open + "/sub", made}), "p");
  EXPECT_EQ(made + "/p", path.c_str());
  EXPECT_NE(0, access((open + "/sub").c_str(), F_OK));
  struct stat st;
  ASSERT_EQ(0, stat(made.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_EQ("No private folder to run the program from: " + open +
              " is writable by other users (mode 0777); " + open + " is writable by other users (mode 0777)",
            message([&] { os::copyOwnProgram(dirs({open + "/sub", open}), "p"); }));
  // Each place with the entry at fault, apart from the text.
  try {
    os::copyOwnProgram(dirs({open + "/sub", open}), "p");
    ADD_FAILURE() << "no refusal";
  } catch (os::ProgramRefused& e) {
    ASSERT_EQ(2u, e.places.size());
    EXPECT_EQ(open + "/sub", e.places[0].path.c_str());
    EXPECT_EQ(open, e.places[0].refusal.path.c_str());
    EXPECT_EQ(plat::TrustFault::writableByOthers, e.places[0].refusal.fault);
    EXPECT_EQ(open + " is writable by other users (mode 0777)", e.places[0].refusal.text.c_str());
    EXPECT_EQ(open, e.places[1].refusal.path.c_str());
  }
}

// A refusal longer than a message may be is cut after a word and marked,
// the user's own folder first; every place's reason stays whole apart.
TEST(ProgramCopy, LongRefusalIsCutAfterAWord) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string open = t / "open-to-every-user-of-this-machine-and-so-never-a-place-for-a-program";
  ASSERT_EQ(0, mkdir(open.c_str(), 0777));
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  std::string reason = open + " is writable by other users (mode 0777)";
  try {
    os::copyOwnProgram(dirs({open + "/a", open + "/b", open + "/c"}), "p");
    ADD_FAILURE() << "no refusal";
  } catch (os::ProgramRefused& e) {
    std::string text = e.message;
    std::string whole = "No private folder to run the program from: " + reason + "; " + reason + "; " + reason;
    ASSERT_GT(whole.size(), 255u);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ("\xE2\x80\xA6", text.substr(text.size() - 3)) << text;
    std::string kept = text.substr(0, text.size() - 3);
    EXPECT_EQ(0u, whole.find(kept)) << text;
    EXPECT_EQ(' ', whole[kept.size()]) << text;
    EXPECT_NE(' ', kept.back()) << text;
    ASSERT_EQ(3u, e.places.size());
    EXPECT_EQ(reason, e.places[2].refusal.text.c_str());
  }
}

// The removal never takes the running program itself, not even the copy
// this program wrote: a copy of this test program run from its place
// leaves itself (and its record); this process then removes it.
TEST(ProgramCopy, RemovalNeverTakesTheRunningProgram) {
  if (const char* dir = getenv("ZZ_PCOPY_REMOVE")) {
    os::removeOwnProgramCopies(dirs({dir}), "prog");
    return;
  }
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  os::copyOwnProgram(dirs({dir}), "prog");
  EXPECT_EQ(0, system(("ZZ_PCOPY_REMOVE='" + dir + "' '" + dir +
                       "/prog' --gtest_filter=ProgramCopy.RemovalNeverTakesTheRunningProgram >/dev/null 2>&1")
                        .c_str()));
  EXPECT_TRUE(exists(dir + "/prog"));
  EXPECT_TRUE(exists(dir + "/.prog.copy"));
  os::removeOwnProgramCopies(dirs({dir}), "prog");
  EXPECT_FALSE(exists(dir + "/prog"));
  EXPECT_FALSE(exists(dir + "/.prog.copy"));
}

// A folder that cannot take the copy is passed over for the next one: on a
// file system mounted noexec (a hardened /tmp), with no room for it (the
// part written is removed), or refusing the write (the user's folder made
// immutable). With none left, the failure names the reason, and the kind
// of fault is noexec, full or notWritable (the write's, as
// plat::writeFaultAt judges it).
TEST(ProgramCopy, FolderThatCannotTakeTheCopyIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    unsigned long flags;
    const char* options;
    bool immutable;      // the copy's folder
    const char* reason;  // "@" for the mount's folder
  } rows[] = {
    {"noexec", MS_NOEXEC, "mode=0755", false, "@ does not let programs run (noexec)"},
    {"full", 0, "mode=0755,size=64k", false, "Writing @/p/prog: No space left on device (28)"},
    {"notWritable", 0, "mode=0755", true, "Creating @/p/prog: Operation not permitted (1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string place = t / "place", other = t / "other";
    ASSERT_EQ(0, mkdir(place.c_str(), 0755));
    std::string reason;
    for (const char* c = row.reason; *c; c++) reason += *c == '@' ? place : std::string(1, *c);
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      PT_CHECK(mount("pcopy", place.c_str(), "tmpfs", row.flags, row.options) == 0);
      if (row.immutable) {
        PT_CHECK(mkdir((place + "/p").c_str(), 0755) == 0);
        int fd = open((place + "/p").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int attributes = 0;
        PT_CHECK(fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0);
        attributes |= FS_IMMUTABLE_FL;
        PT_CHECK(ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0);
        close(fd);
      }
      plat::String path = os::copyOwnProgram(dirs({place + "/p", other}), "prog");
      PT_CHECK_EQ(std::string(path.c_str()), other + "/prog");
      PT_CHECK(access((place + "/p/prog").c_str(), F_OK) != 0);
      PT_CHECK(access((place + "/p/.prog.copy").c_str(), F_OK) != 0);
      PT_CHECK(ostest::readFile(other + "/prog") == ostest::readFile("/proc/self/exe"));
      PT_CHECK_EQ(message([&] { os::copyOwnProgram(dirs({place + "/p"}), "prog"); }),
                  "No private folder to run the program from: " + reason);
      try {
        os::copyOwnProgram(dirs({place + "/p"}), "prog");
        return std::string("no refusal");
      } catch (os::ProgramRefused& e) {
        // The kind of fault is the row's name.
        PT_CHECK_EQ(std::string(plat::trustFaultName(e.places[0].refusal.fault)), std::string(row.what));
      }
      PT_CHECK(access((place + "/p/prog").c_str(), F_OK) != 0);
      return std::string();
    }, 120000));  // a hang: two copies of the image take long on a loaded machine
  }
}

// A folder without room deep enough that its reason is longer than a
// message may be: the place's own reason keeps it whole (the message is
// cut, after a word).
TEST(ProgramCopy, FullFoldersReasonIsWholeHoweverLongItsPath) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  const std::string place = t / std::string(200, 'd');
  ASSERT_EQ(0, mkdir(place.c_str(), 0755));
  const std::string reason =
    "Writing " + place + "/p/prog: No space left on device (28)";
  ASSERT_GT(reason.size(), (size_t)plat::Exception::MessageSize);
  EXPECT_EQ("", proctest::isolated([&] {
    PT_CHECK(unshare(CLONE_NEWNS) == 0);
    PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    PT_CHECK(mount("pcopy", place.c_str(), "tmpfs", 0, "mode=0755,size=64k") == 0);
    try {
      os::copyOwnProgram(dirs({place + "/p"}), "prog");
      return std::string("no refusal");
    } catch (os::ProgramRefused& e) {
      PT_CHECK_EQ(std::string(plat::trustFaultName(e.places[0].refusal.fault)), std::string("full"));
      PT_CHECK_EQ(std::string(e.places[0].refusal.text.c_str()), reason);
    }
    return std::string();
  }, 120000));
}

// Where file times are coarse, a change within the span the copy was
// named in could keep its times: the copy written over in place at once,
// the same length, its modification time set back, is still told apart
// from the copy by the step and the removal of the process that wrote it,
// and stays. Times a clock tick apart (ramfs; any file system on an older
// kernel) tell such a change once the clock has passed a tick, and the copy
// is known to its process; whole seconds (ext2, ext4 with 128-byte inodes)
// never do in time, and the copy is not known (it is judged by its content,
// and an abort's removal is given nothing to take).
TEST(ProgramCopy, CopyChangedAtOnceWhereTimesAreCoarseStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    bool wholeSeconds;  // else ramfs
  } rows[] = {
    {"times a clock tick apart (ramfs)", false},
    {"whole seconds (ext2, 128-byte inodes)", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.wholeSeconds && !ostest::canMakeWholeSecondFs(row.what)) continue;
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string place = t / "place", dir = place + "/p", copy = dir + "/prog", image = t / "ext2.img";
    ASSERT_EQ(0, mkdir(place.c_str(), 0755));
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      PT_CHECK(ostest::mountTimesFs(row.wholeSeconds, image, place, "pcopy", 0755));
      // Whole seconds: until a rewrite has fallen within the second the
      // copy was named in (one may fall in the next).
      int within = 0;
      for (int round = 0; round < 3 || (row.wholeSeconds && within == 0 && round < 10); round++) {
        os::WrittenCopy written;
        os::copyOwnProgram(dirs({dir}), "prog", &written);
        PT_CHECK_EQ(written.empty(), row.wholeSeconds);
        struct stat named, rewritten;
        PT_CHECK(stat(copy.c_str(), &named) == 0);
        PT_CHECK(ostest::rewriteByteInPlace(copy, true, true));
        PT_CHECK(stat(copy.c_str(), &rewritten) == 0);
        if (rewritten.st_ctim.tv_sec == named.st_ctim.tv_sec &&
            rewritten.st_ctim.tv_nsec == named.st_ctim.tv_nsec)
          within++;
        std::string content = ostest::readFile(copy);
        PT_CHECK_EQ(message([&] { os::copyOwnProgram(dirs({dir}), "prog"); }),
                    "No private folder to run the program from: " + copy +
                      " is a file this program did not write, which no copy replaces");
        os::removeOwnProgramCopies(dirs({dir}), "prog");
        PT_CHECK(ostest::readFile(copy) == content);
        PT_CHECK(unlink(copy.c_str()) == 0);
      }
      PT_CHECK(!row.wholeSeconds || within > 0);
      return std::string();
    }, 240000));  // a hang: copies of the image take long on a loaded machine
  }
}

// A change within the clock tick the copy was named in (the user's own
// program writing it over in place the moment it is there, the same
// length, its modification time set back) leaves its times as they were on
// a file system that stamps the tick's time (ramfs): the process that
// wrote the copy does not know it then (its content is read once the tick
// has passed), so neither its next step nor its removal at the end takes
// the file, which stays. Rounds until such a change has fallen within the
// tick (a later one moves the times, and stays as well).
TEST(ProgramCopy, CopyChangedWithinTheTickItWasNamedInStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string place = t / "place", dir = place + "/p", copy = dir + "/prog";
  ASSERT_EQ(0, mkdir(place.c_str(), 0755));
  EXPECT_EQ("", proctest::isolated([&] {
    PT_CHECK(unshare(CLONE_NEWNS) == 0);
    PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    PT_CHECK(ostest::mountTimesFs(false, "", place, "pcopy", 0755));
    PT_CHECK(mkdir(dir.c_str(), 0700) == 0);
    int within = 0;
    for (int round = 0; round < 20 && within < 2; round++) {
      // The watcher writes the copy over once it is named and recorded.
      int watch = inotify_init1(IN_CLOEXEC);
      PT_CHECK(watch >= 0 &&
               inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0);
      bool rewritten = false, sameTimes = false;
      std::thread watcher([&] {
        bool named = false, recorded = false;
        alignas(struct inotify_event) char buf[4096];
        while (!named || !recorded) {
          struct pollfd pfd = {watch, POLLIN, 0};
          if (poll(&pfd, 1, 60000) != 1) return;
          ssize_t n = read(watch, buf, sizeof(buf));
          if (n <= 0) return;
          for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<struct inotify_event*>(p);
            std::string name = e->len ? e->name : "";
            named |= name == "prog" && (e->mask & (IN_CREATE | IN_MOVED_TO));
            recorded |= name == ".prog.copy" && (e->mask & IN_CLOSE_WRITE);
            p += sizeof(struct inotify_event) + e->len;
          }
        }
        struct stat before, after;
        rewritten = stat(copy.c_str(), &before) == 0 && ostest::rewriteByteInPlace(copy, true, true) &&
                    stat(copy.c_str(), &after) == 0;
        sameTimes = rewritten && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
                    before.st_ctim.tv_nsec == after.st_ctim.tv_nsec &&
                    before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                    before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
      });
      os::WrittenCopy written;
      std::string failed = message([&] { os::copyOwnProgram(dirs({dir}), "prog", &written); });
      watcher.join();
      close(watch);
      PT_CHECK_EQ(failed, std::string());
      PT_CHECK(rewritten);
      if (sameTimes) {
        within++;
        PT_CHECK(written.empty());  // not known: an abort's removal gets nothing of it
      }
      std::string content = ostest::readFile(copy);
      PT_CHECK_EQ(message([&] { os::copyOwnProgram(dirs({dir}), "prog"); }),
                  "No private folder to run the program from: " + copy +
                    " is a file this program did not write, which no copy replaces");
      os::removeOwnProgramCopies(dirs({dir}), "prog");
      PT_CHECK(ostest::readFile(copy) == content);
      PT_CHECK(unlink(copy.c_str()) == 0);
    }
    PT_CHECK(within > 0);
    return std::string();
  }, 240000));  // a hang: copies of the image take long on a loaded machine
}

// A folder on a file system mounted noexec is refused at that file
// system's mount point (the topmost folder above it on the same device that
// is noexec too, links resolved), not at the folder itself: at HOME when
// the mount is HOME's own, so that no folder below HOME is offered, and at
// the folder below HOME when the mount is there.
TEST(ProgramCopy, NoexecRefusalNamesTheMountPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    const char* mount;  // below the test's folder
    bool bind;          // the folder bound onto itself, noexec (the device above); else a tmpfs
    const char* dir;    // the copy's folder
    const char* named;  // the entry at fault
    const char* inner = nullptr;  // a folder below the mount bound onto itself noexec too
  } rows[] = {
    {"HOME mounted noexec", "home", false, "home/.local/share/app", "home"},
    {"a folder below HOME", "home/.local", false, "home/.local/share/app", "home/.local"},
    {"the copy's folder itself", "home/.local/share/app", false, "home/.local/share/app",
     "home/.local/share/app"},
    {"HOME bound onto itself noexec", "home", true, "home/.local/share/app", "home"},
    {"HOME reached through a link", "home", false, "link/.local/share/app", "home"},
    // Its own mount, on the device of the noexec HOME: remounting HOME
    // would leave it as it is.
    {"a folder bound noexec in a noexec HOME", "home", false, "home/.local/share/app",
     "home/.local", "home/.local"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(t.path.c_str(), real));
    const std::string top = real, point = top + "/" + row.mount, dir = top + "/" + row.dir;
    std::error_code ec;
    std::filesystem::create_directories(point, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(0, symlink("home", (top + "/link").c_str()));
    const std::string named = top + "/" + row.named;
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      if (row.bind) {
        PT_CHECK(mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0);
        PT_CHECK(mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOEXEC, nullptr) == 0);
      } else {
        PT_CHECK(mount("pcopy", point.c_str(), "tmpfs", MS_NOEXEC, "mode=0755") == 0);
      }
      if (row.inner) {
        const std::string inner = top + "/" + row.inner;
        PT_CHECK(mkdir(inner.c_str(), 0755) == 0);
        PT_CHECK(mount(inner.c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) == 0);
        PT_CHECK(mount(nullptr, inner.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOEXEC, nullptr) == 0);
      }
      try {
        os::copyOwnProgram(dirs({dir}), "prog");
        return std::string("no refusal");
      } catch (os::ProgramRefused& e) {
        PT_CHECK(e.places.size() == 1u);
        const plat::TrustRefusal& r = e.places[0].refusal;
        PT_CHECK(r.fault == plat::TrustFault::noexec);
        PT_CHECK_EQ(std::string(r.path.c_str()), named);
        PT_CHECK_EQ(std::string(r.text.c_str()), named + " does not let programs run (noexec)");
        PT_CHECK_EQ(std::string(e.places[0].path.c_str()), dir);
      }
      PT_CHECK(access((dir + "/prog").c_str(), F_OK) != 0);
      return std::string();
    }));
  }
}

// The user's folder reached through a link of the user's (uid 65534 here)
// onto a file system that lets no program run, or that has no room for the
// copy: where the link lies on another mount that lets programs run (a
// noexec bind of the link's own device too: noexec is the mount's), the
// user may replace it with a folder of their own, so a noexec refusal
// names the link with the folder it leads to as related (the mount point
// in the reason), and a full one (the folder as given) names the link as
// related. Where the link lies on a noexec file system too, or leads to a
// folder on its own file system, the mount point is named as before.
TEST(ProgramCopy, RefusalThroughTheUsersLinkNamesTheLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    bool homeNoexec;     // HOME a tmpfs mounted noexec
    const char* target;  // where ~/.local leads, below the test's folder
    const char* mount;   // the tmpfs mounted there (below the test's folder), or null
    unsigned long flags;
    const char* options;  // the tmpfs's; null: the folder bound onto itself with flags
    const char* fault;    // the kind
    const char* named;    // the path named, below the test's folder
    const char* related;  // below the test's folder; "" for none
    const char* reason;   // "@" for the test's folder; "" not looked at
  } rows[] = {
    {"onto root's noexec mount", false, "nx/local", "nx", MS_NOEXEC, "mode=0755", "noexec",
     "home/.local", "nx/local",
     "@/home/.local leads to @/nx/local, whose mount @/nx does not let programs run (noexec)"},
    {"onto root's noexec mount point itself", false, "nx", "nx", MS_NOEXEC, "mode=0755", "noexec",
     "home/.local", "nx", "@/home/.local leads to @/nx, which does not let programs run (noexec)"},
    {"onto a noexec bind of HOME's own device", false, "nx/local", "nx", MS_NOEXEC, nullptr,
     "noexec", "home/.local", "nx/local",
     "@/home/.local leads to @/nx/local, whose mount @/nx does not let programs run (noexec)"},
    {"from a noexec HOME onto another noexec mount", true, "nx/local", "nx", MS_NOEXEC, "mode=0755",
     "noexec", "nx", "", "@/nx does not let programs run (noexec)"},
    {"to a folder on HOME's own noexec file system", true, "home/dots/local", nullptr, 0, "", "noexec",
     "home", "", "@/home does not let programs run (noexec)"},
    {"onto a full file system", false, "small/local", "small", 0, "mode=0755,size=64k", "full",
     "home/.local/share/app", "home/.local", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(t.path.c_str(), real));
    const std::string top = real, home = top + "/home", link = home + "/.local";
    const std::string dir = link + "/share/app", target = top + "/" + row.target;
    std::string expected = std::string(row.fault) + " " + top + "/" + row.named;
    if (*row.related) expected += " (" + top + "/" + row.related + ")";
    std::string reason;
    for (const char* c = row.reason; *c; c++) reason += *c == '@' ? top : std::string(1, *c);
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      PT_CHECK(mkdir(home.c_str(), 0755) == 0);
      if (row.homeNoexec) PT_CHECK(mount("pcopy", home.c_str(), "tmpfs", MS_NOEXEC, "mode=0755") == 0);
      if (row.mount) {
        std::string point = top + "/" + row.mount;
        PT_CHECK(mkdir(point.c_str(), 0755) == 0);
        if (row.options) {
          PT_CHECK(mount("pcopy", point.c_str(), "tmpfs", row.flags, row.options) == 0);
        } else {
          PT_CHECK(mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0);
          PT_CHECK(mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | row.flags, nullptr) == 0);
        }
      }
      // Relative, as a link through the sticky /tmp again is refused.
      std::string cmd = "mkdir -p " + target + " && chown -R 65534:65534 " + home + " " + target +
                        " && ln -s ../" + row.target + " " + link + " && chown -h 65534:65534 " + link;
      PT_CHECK(system(cmd.c_str()) == 0);
      PT_CHECK(setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
               setresuid(65534, 65534, 65534) == 0);
      PT_CHECK(prctl(PR_SET_DUMPABLE, 1) == 0);  // /proc/self/exe readable again
      try {
        os::copyOwnProgram(dirs({dir}), "prog");
        return std::string("no refusal");
      } catch (os::ProgramRefused& e) {
        PT_CHECK(e.places.size() == 1u);
        const plat::TrustRefusal& r = e.places[0].refusal;
        std::string got = std::string(plat::trustFaultName(r.fault)) + " " + r.path.c_str();
        if (r.related.get() && *r.related.get()) got += std::string(" (") + r.related.c_str() + ")";
        PT_CHECK_EQ(got, expected);
        if (!reason.empty()) PT_CHECK_EQ(std::string(r.text.c_str()), reason);
      }
      PT_CHECK(access((target + "/share/app/prog").c_str(), F_OK) != 0);
      return std::string();
    }, 60000));
  }
}

// ------------------------------------------- what others are given to start

// A folder with its owner (uid and gid) and mode; false when it cannot be
// made so.
bool makeDir(const std::string& path, unsigned owner, mode_t mode) {
  return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), owner, owner) == 0 &&
         chmod(path.c_str(), mode) == 0;
}

// A copy of this test program at path, with its owner and mode.
bool placeProgram(const std::string& path, unsigned owner, mode_t mode) {
  std::error_code ec;
  return std::filesystem::copy_file("/proc/self/exe", path, ec) &&
         chown(path.c_str(), owner, owner) == 0 && chmod(path.c_str(), mode) == 0;
}

// A refusal's kind of fault and entry at fault: "<kind> <path>".
std::string faultText(const plat::TrustRefusal& r) {
  return std::string(plat::trustFaultName(r.fault)) + " " +
         (r.path.get() ? r.path.c_str() : "(none)");
}

// One place of runPlaces, as the program started from there sees it
// (ZZ_LPP_ROLE_DIR holds "args": the copy's name, a file to put over the
// program's path once it runs or "", then the folders). Writes "out":
// what trustedOwnProgramPath and programForOthers gave, and for a copy
// whether it is the running image, whole, and whether the removal took it.
TEST(ProgramCopyRole, Serves) {
  if (!launchtest::isRole()) GTEST_SKIP() << "role of the program place tests";
  std::string dir = launchtest::roleDir();
  std::istringstream args(ostest::readFile(dir + "/args"));
  std::string name, replace, line;
  std::getline(args, name);
  std::getline(args, replace);
  std::vector<plat::String> folders;
  while (std::getline(args, line)) folders.emplace_back(line.c_str());
  // The program replaced at its path after it started (as by an update).
  if (!replace.empty()) {
    ASSERT_EQ(0, mount(replace.c_str(), launchtest::selfExe().c_str(), nullptr, MS_BIND, nullptr));
  }
  plat::TrustRefusal refusal;
  plat::String own = os::trustedOwnProgramPath(refusal);
  std::string out = std::string("own=") + own.c_str() + "\nwhy=" + refusal.text.c_str() + "\n";
  if (!own.get()) out += "refused=" + faultText(refusal) + "\n";
  bool copied = false;
  try {
    plat::String path = os::programForOthers(folders, name.c_str(), copied);
    out += std::string("result=") + path.c_str() + "\ncopied=" + (copied ? "1" : "0") + "\n";
    if (copied && ostest::readFile(path.c_str()) == ostest::readFile("/proc/self/exe"))
      out += "copy=whole\n";
    os::removeOwnProgramCopies(folders, name.c_str());
    if (copied && access(path.c_str(), F_OK) != 0) out += "copy=removed\n";
  } catch (os::ProgramRefused& e) {
    out += std::string("error=") + e.message + "\n";
    for (const os::ProgramRefused::Place& p : e.places) out += "place=" + faultText(p.refusal) + "\n";
    os::removeOwnProgramCopies(folders, name.c_str());
  } catch (plat::Exception& e) {
    out += std::string("error=") + e.message + "\n";
    os::removeOwnProgramCopies(folders, name.c_str());
  }
  ostest::writeFile(dir + "/out", out);
}

// A place the program is started from (a copy of this test program, as
// the desktop user, uid 65534, or as root) and what it gives others.
struct Place {
  const char* what;
  std::string program;
  bool asUser;          // else root
  mode_t mode;          // of the program's file
  std::string replace;  // put over the program's path once it runs
  const char* name;
  std::vector<std::string> folders;
  std::string own, why;  // trustedOwnProgramPath
  std::string result;    // programForOthers' path, or "error=" and its message
  bool copied;
  // trustedOwnProgramPath's refusal when the own path is refused, and for
  // an error each place's: "<kind> <entry at fault>" (faultText).
  std::string refused = "";
  std::vector<std::string> places = {};
};

// Runs each place (in a private /tmp and /usr/bin: the user's folder
// /tmp/v, HOME /tmp/v/home, a sticky /tmp/t, root's /tmp/sys) through
// ProgramCopyRole.Serves; whatever the outcome, the program's file must
// stay as it was, byte for byte. "" or the failures of every place.
std::string runPlaces(const std::vector<Place>& places) {
  return proctest::isolated([&] {
    std::string failed = proctest::privateTmp(true);
    if (!failed.empty()) return failed;
    const unsigned user = 65534;
    for (const char* d : {"/tmp/v", "/tmp/v/dl"}) PT_CHECK(makeDir(d, user, 0755));
    PT_CHECK(makeDir("/tmp/v/open", user, 0777));
    for (const char* d : {"/tmp/v/home", "/tmp/v/home/keep", "/tmp/v/home/tmp", "/tmp/v/role"})
      PT_CHECK(makeDir(d, user, 0700));
    PT_CHECK(makeDir("/tmp/t", 0, 01777) && makeDir("/tmp/t/dl", user, 0755));
    PT_CHECK(makeDir("/tmp/sys", 0, 0755));
    ostest::writeFile("/tmp/sys/other", "#!/bin/sh\n");
    PT_CHECK(chmod("/tmp/sys/other", 0755) == 0);
    const std::string image = ostest::readFile("/proc/self/exe");
    auto runPlace = [&](const Place& r) -> std::string {
      struct stat before, after;
      if (access(r.program.c_str(), F_OK) != 0)
        PT_CHECK(placeProgram(r.program, r.asUser ? user : 0, r.mode));
      PT_CHECK(stat(r.program.c_str(), &before) == 0);
      std::string args = std::string(r.name) + "\n" + r.replace + "\n";
      for (const std::string& f : r.folders) args += f + "\n";
      ostest::writeFile("/tmp/v/role/args", args);
      unlink("/tmp/v/role/out");
      std::string ran = launchtest::runRoleAsUser("ProgramCopyRole.Serves", "/tmp/v/role", r.asUser,
                                                  r.program);
      if (!ran.empty()) return std::string(r.what) + ": " + ran;
      std::string expected = "own=" + r.own + "\nwhy=" + r.why + "\n";
      if (r.own.empty()) expected += "refused=" + r.refused + "\n";
      if (r.result.rfind("error=", 0) == 0) {
        expected += r.result + "\n";
        for (const std::string& p : r.places) expected += "place=" + p + "\n";
      } else
        expected += "result=" + r.result + "\ncopied=" + (r.copied ? "1\ncopy=whole\ncopy=removed\n" : "0\n");
      std::string out = ostest::readFile("/tmp/v/role/out"), failed;
      if (!r.replace.empty() && umount2(r.program.c_str(), MNT_DETACH) != 0) failed += " umount";
      if (out != expected) failed += "\n" + out + "expected:\n" + expected;
      if (stat(r.program.c_str(), &after) != 0 || after.st_ino != before.st_ino ||
          after.st_mode != before.st_mode || ostest::readFile(r.program) != image)
        failed += "\nthe program's file changed or went";
      return failed.empty() ? failed : r.what + (":" + failed);
    };
    std::string failures;
    for (const Place& r : places) {
      std::string failed = runPlace(r);
      if (!failed.empty()) failures += failed + "\n";
    }
    return failures;
  }, 280000);
}

// Where the program lies decides what others start: its own path where
// only root and the user can change it (a system folder, the user's 0755
// folder), and no copy is made.
TEST(ProgramCopy, OwnPathServesWhereOnlyRootAndTheUserCanChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and another user";
  EXPECT_EQ("", runPlaces({
    {"a system folder (/usr/bin)", "/usr/bin/zzpcopy", true, 0755, "", "prog", {"/tmp/v/home/c1"},
     "/usr/bin/zzpcopy", "", "/usr/bin/zzpcopy", false},
    {"the user's 0755 folder", "/tmp/v/dl/prog", true, 0755, "", "prog", {"/tmp/v/home/c2"},
     "/tmp/v/dl/prog", "", "/tmp/v/dl/prog", false},
  }));
}

// Elsewhere a copy of the running image: from a sticky folder, or from a
// path that passes the walk but holds another file than the running one
// (the program replaced after it started: refused at that path); with no
// folder for the copy, both reasons are told, each place with its entry at
// fault, the own path last.
TEST(ProgramCopy, CopyWhereTheOwnPathIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and another user";
  const std::string sticky = "/tmp/t is writable by other users (mode 1777)";
  EXPECT_EQ("", runPlaces({
    {"a sticky folder (as /tmp)", "/tmp/t/dl/prog", true, 0755, "", "prog", {"/tmp/v/home/c3"}, "",
     sticky, "/tmp/v/home/c3/prog", true, "writableByOthers /tmp/t"},
    {"no folder takes the copy", "/tmp/t/dl/prog", true, 0755, "", "prog", {"/tmp/v/open"}, "", sticky,
     "error=No private folder to run the program from: /tmp/v/open is writable by other users "
     "(mode 0777); the program's own path: " + sticky,
     false, "writableByOthers /tmp/t", {"writableByOthers /tmp/v/open", "writableByOthers /tmp/t"}},
    {"replaced after start", "/tmp/sys/prog", false, 0755, "/tmp/sys/other", "prog", {"/tmp/sys/c5"},
     "", "/tmp/sys/prog is not the running program", "/tmp/sys/c5/prog", true, "other /tmp/sys/prog"},
  }));
}

// The program kept where its copy goes, its own path refused (writable by
// others here), is never removed or written over by its copy: for the
// sign-in copy, that folder is refused with the reason (the kept program
// as the entry at fault); for the helper's, the next folder takes the
// copy. The removal at the end leaves it too.
TEST(ProgramCopy, ProgramKeptAtTheCopysPlaceStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and another user";
  const std::string keep = "/tmp/v/home/keep/prog", helper = "/tmp/v/home/tmp/prog-helper";
  EXPECT_EQ("", runPlaces({
    {"kept at the copy's place", keep, true, 0777, "", "prog", {"/tmp/v/home/keep"}, "",
     keep + " is writable by other users (mode 0777)",
     "error=No private folder to run the program from: " + keep +
       " is the running program itself, which no copy replaces; the program's own path: " + keep +
       " is writable by other users (mode 0777)",
     false, "writableByOthers " + keep, {"keptProgram " + keep, "writableByOthers " + keep}},
    {"kept at the helper copy's place", helper, true, 0777, "", "prog-helper",
     {"/tmp/v/home/tmp", "/tmp/v/home/c7"}, "", helper + " is writable by other users (mode 0777)",
     "/tmp/v/home/c7/prog-helper", true, "writableByOthers " + helper},
  }));
}

// The removal goes through the folder the walk checked, never by its path
// again: the folder is swapped just as the removal unlinks (the process,
// the desktop user's, stopped at that call), for a link to another folder
// of the user's or for another user's folder the user may write, each with
// a file of the copy's name. That file stays; the copy the process made in
// the checked folder goes.
TEST(ProgramCopy, RemovalGoesThroughTheCheckedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  struct Swap {
    const char* what;
    bool link;  // else the other folder is moved into place
    unsigned owner;
    mode_t mode;
  } swaps[] = {
    {"a link to another folder of the user's", true, 65534, 0755},
    {"another user's folder the user may write", false, 4321, 0777},
  };
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string copies = t / "copies", other = t / "other", moved = t / "copies.moved";
    ASSERT_TRUE(makeDir(copies, 65534, 0700) && makeDir(other, s.owner, s.mode));
    ostest::writeFile(other + "/prog", "kept");
    ASSERT_EQ(0, chown((other + "/prog").c_str(), s.owner, s.owner));
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(2);
      try {
        os::copyOwnProgram(dirs({copies}), "prog");
      } catch (plat::Exception&) {
        _exit(3);
      }
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
      raise(SIGSTOP);
      os::removeOwnProgramCopies(dirs({copies}), "prog");
      _exit(0);
    }
    // Stopped at each system call; at the first that removes a name, the
    // folder is swapped.
    bool swapped = false;
    int st = traceSystemCalls(pid, [&](const struct __ptrace_syscall_info& call,
                                       const long long* exitValue) {
      bool removes = !exitValue && (call.entry.nr == SYS_unlinkat
#ifdef SYS_unlink
                                    || call.entry.nr == SYS_unlink
#endif
                                    );
      if (removes && !swapped) {
        swapped = true;
        ASSERT_EQ(0, rename(copies.c_str(), moved.c_str()));
        if (s.link) {
          ASSERT_EQ(0, symlink(other.c_str(), copies.c_str()));
          ASSERT_EQ(0, lchown(copies.c_str(), 65534, 65534));
        } else {
          ASSERT_EQ(0, rename(other.c_str(), copies.c_str()));
        }
      }
    });
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(swapped);
    EXPECT_EQ("kept", ostest::readFile(copies + "/prog"));
    EXPECT_NE(0, access((moved + "/prog").c_str(), F_OK));
    EXPECT_NE(0, access((moved + "/.prog.copy").c_str(), F_OK));
  }
}

} // namespace
