// The program's start-up: product identity, private directories, the log
// file with its banner, configuration layers and log routing.
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

using programtest::ProgramEnv;
using programtest::Result;
using programtest::readFile;
using programtest::runShell;

int modeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return (int)(st.st_mode & 07777);
}

#if defined(__aarch64__)
const char kArch[] = "ARMv8-A";
#elif defined(__x86_64__)
const char kArch[] = "x86-64";
#else
const char kArch[] = "";
#endif

TEST(ProgramStartUp, OrdinaryUserGetsPrivateDirectoriesAndLogFile) {
  ProgramEnv env;
  Result r = env.run("", true);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(0700, modeOf(env.home() + "/.ziz"));
  EXPECT_EQ(0700, modeOf(env.home() + "/.ziz/config.d"));

  std::string log = readFile(env.home() + "/.ziz/ravazidedoraror.log");
  ASSERT_FALSE(log.empty());
  std::string firstLine = log.substr(0, log.find('\n'));
  // "<display name> 2.2.1 (r51360) <architecture> (<build date and time>)"
  EXPECT_NE(std::string::npos, firstLine.find(std::string(" 2.2.1 (r51360) ") + kArch + " ("))
    << firstLine;
  EXPECT_EQ(std::string::npos, firstLine.find("  ")) << firstLine;
  EXPECT_NE(std::string::npos, log.find("\nOS: ")) << log;
  EXPECT_NE(std::string::npos,
            log.find("Configuration: LogDir=" + env.home() + "/.ziz (Default)"))
    << log;
  EXPECT_NE(std::string::npos, log.find("Configuration: Log=*:file:100 (Default)")) << log;
  // Routed to the file only: nothing on the terminal but the version.
  EXPECT_EQ("ravazidedoraror 2.2.1 (r51360)\n2.2.1.51360\n", r.out);
}

TEST(ProgramStartUp, LogOnTheTerminalWhenAsked) {
  ProgramEnv env;
  Result r = env.run("-Log=*:stderr:100", true);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(std::string(" 2.2.1 (r51360) ") + kArch + " ("))
    << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("ConfigParameter: set Log(string) to *:stderr:100, priority 10"))
    << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Configuration: Log=*:stderr:100 (Preference)"))
    << r.out;
  EXPECT_EQ(-1, modeOf(env.home() + "/.ziz/ravazidedoraror.log"));
}

TEST(ProgramStartUp, UsersFileIsReadAndTheCommandLineWins) {
  ProgramEnv env;
  env.writeHomeFile(".ziz/config.d/ravazidedoraror", "LogFile=from-file.log\nLocale=de\n");
  Result r = env.run("", true);
  EXPECT_EQ(0, r.status) << r.out;
  std::string log = readFile(env.home() + "/.ziz/from-file.log");
  EXPECT_NE(std::string::npos, log.find("Alle Rechte vorbehalten")) << log;  // German banner
  EXPECT_NE(std::string::npos, log.find("Configuration: LogFile=from-file.log (Preference)"))
    << log;

  r = env.run("-LogFile=cmdline.log", true);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_FALSE(readFile(env.home() + "/.ziz/cmdline.log").empty());
}

// Run as root inside a private mount namespace whose /root and /var/log
// are temporary directories: start-up lands there, never in the real ones.
TEST(ProgramStartUp, RootUsesItsOwnHomeAndVarLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (runShell("unshare -m --propagation private true", true).status != 0)
    GTEST_SKIP() << "no mount namespaces here";
  ProgramEnv env;
  std::string fakeRoot = env.root() + "/root", fakeLog = env.root() + "/varlog";
  mkdir(fakeRoot.c_str(), 0700);
  mkdir(fakeLog.c_str(), 0755);
  bool realZizBefore = modeOf("/root/.ziz") != -1;
  bool realLogBefore = modeOf("/var/log/ravazidedoraror.log") != -1;
  std::string cmd = "unshare -m --propagation private sh -c \"mount --bind '" + fakeRoot +
                    "' /root && mount --bind '" + fakeLog +
                    "' /var/log && env LANG=C TERM=dumb HOME='" + env.home() + "' '" +
                    ZZ_PROGRAM_PATH + "'\"";
  Result r = runShell(cmd, true);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(0700, modeOf(fakeRoot + "/.ziz"));
  EXPECT_EQ(0700, modeOf(fakeRoot + "/.ziz/config.d"));
  std::string log = readFile(fakeLog + "/ravazidedoraror.log");
  EXPECT_NE(std::string::npos, log.find(std::string(" 2.2.1 (r51360) ") + kArch + " (")) << log;
  EXPECT_NE(std::string::npos, log.find("Configuration: LogDir=/var/log (Default)")) << log;
  EXPECT_EQ(-1, modeOf(env.home() + "/.ziz"));  // HOME was reset to root's home
  EXPECT_EQ(realZizBefore, modeOf("/root/.ziz") != -1);
  EXPECT_EQ(realLogBefore, modeOf("/var/log/ravazidedoraror.log") != -1);
}

} // namespace
