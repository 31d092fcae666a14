// Starting a program the way a user's click does: one fork, the user and
// group set in the child (uid and gid 65534, no supplementary groups, when
// the benchmark is root), then the program itself executed with the
// environment given; no tool in between.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

// This process's environment with the variables named in drop left out
// and the NAME=value entries of set added.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                                const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    bool dropped = false;
    for (const std::string& d : drop) dropped = dropped || d == name;
    for (const std::string& s : set) dropped = dropped || s.compare(0, name.size() + 1, name + "=") == 0;
    if (!dropped) env.push_back(v);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// Starts argv[0] (a path) with argv and env, its standard output (and its
// standard error unless keepStderr) on /dev/null, as uid and gid 65534
// when root; t0, when given, is taken just before the fork. Returns the
// pid; a child that cannot take the user ends with status 126, one that
// cannot execute with 127.
inline pid_t startProgram(std::vector<std::string> argv, std::vector<std::string> env,
                          bool keepStderr,
                          std::chrono::steady_clock::time_point* t0 = nullptr) {
  // Everything the child needs is made before the fork.
  std::vector<char*> av, ev;
  for (std::string& s : argv) av.push_back(s.data());
  av.push_back(nullptr);
  for (std::string& s : env) ev.push_back(s.data());
  ev.push_back(nullptr);
  bool root = geteuid() == 0;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (t0) *t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(null, 0);
    dup2(null, 1);
    if (!keepStderr) dup2(null, 2);
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  close(null);
  return pid;
}

// Removes the tree at path as the user the programs run as (uid and gid
// 65534 when the benchmark is root): a tree that user owns, or a folder
// holding one, is theirs to change while it is removed, and a link they
// swap in then leads the removal nowhere they could not go themselves.
// Trees of the benchmark's own are removed directly. Waits for the
// removal; what cannot be removed stays.
inline void removeTreeAsUser(const std::string& path) {
  if (geteuid() != 0) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return;
  }
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    _exit(ec ? 1 : 0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace bench
