// The program's start-up: product identity, private directories, the log
// file with its banner, configuration layers and log routing. Run without
// a display, the wizard gets that far, then cannot open its window: the
// failure is logged and written to standard error, and the exit code is 1.
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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

const char kNoDisplay[] = "unable to open display \"\"\n";

TEST(ProgramStartUp, OrdinaryUserGetsPrivateDirectoriesAndLogFile) {
  ProgramEnv env;
  Result r = env.run("", true);
  EXPECT_EQ(1, r.status) << r.out;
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
  // The failure is the log's last line, after the lines stored during
  // start-up (a thread's line of its own start aside: it is logged when the
  // thread gets to run); the terminal shows only the failure.
  std::string ours;
  std::stringstream lines(log);
  for (std::string l; std::getline(lines, l);)
    if (l.find(": Threading: ") == std::string::npos) ours += l + "\n";
  std::string tail = "SetupApp: " + std::string(kNoDisplay);
  EXPECT_EQ(tail, ours.substr(ours.size() - std::min(ours.size(), tail.size()))) << log;
  EXPECT_EQ(kNoDisplay, r.out);
}

TEST(ProgramStartUp, LogOnTheTerminalWhenAsked) {
  ProgramEnv env;
  Result r = env.run("-Log=*:stderr:100", true);
  EXPECT_EQ(1, r.status) << r.out;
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
  EXPECT_EQ(1, r.status) << r.out;
  std::string log = readFile(env.home() + "/.ziz/from-file.log");
  EXPECT_NE(std::string::npos, log.find("Alle Rechte vorbehalten")) << log;  // German banner
  EXPECT_NE(std::string::npos, log.find("Configuration: LogFile=from-file.log (Preference)"))
    << log;

  r = env.run("-LogFile=cmdline.log", true);
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_FALSE(readFile(env.home() + "/.ziz/cmdline.log").empty());
}

// "-helper" and "-uri" choose a mode only as the first argument; anywhere
// else they are command-line arguments like any other, read after the
// settings before them (the locale too).
TEST(ProgramStartUp, ModeWordsCountOnlyFirst) {
  struct {
    const char* args;
    const char* text;
  } cases[] = {
    {"-Locale=de -uri x",
     "[BadCmdLineArg] Ungültiges Argument '-uri'.  Mit -help aufrufen, um die Verwendung "
     "anzuzeigen.\n"},
    {"-Locale=fr -helper",
     "[BadCmdLineArg] Argument non valide '-helper'.  Lancez avec -help pour afficher "
     "l'aide.\n"},
    {"foo -uri x", "[BadCmdLineArg] Bad argument 'foo'.  Run with -help for usage.\n"},
  };
  for (auto& c : cases) {
    ProgramEnv env;
    Result r = env.run(c.args, true);
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(c.text, r.out) << c.args;
  }
}

// The failure text is "[tag] message" within 255 bytes, cut between
// characters.
TEST(ProgramStartUp, FailureTextIsBoundedBetweenCharacters) {
  ProgramEnv env;
  std::string word;
  for (int i = 0; i < 200; i++) word += "\xc3\xa9";  // 400 bytes of "é"
  Result r = env.run(word, true);
  EXPECT_EQ(1, r.status);
  ASSERT_FALSE(r.out.empty());
  ASSERT_EQ('\n', r.out.back());
  std::string line = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(std::string::npos, line.find('\n')) << r.out;
  EXPECT_EQ(0u, line.find("[BadCmdLineArg] Bad argument '\xc3\xa9")) << line;
  EXPECT_LE(line.size(), 255u);
  EXPECT_GE(line.size(), 254u);
  // Whole characters only: the text after the opening quote is pairs.
  size_t quote = line.find('\'');
  EXPECT_EQ(0u, (line.size() - quote - 1) % 2) << line.size();
  EXPECT_EQ('\xa9', line.back());
}

// The box of a failure that ends the program shows the failure escaped:
// an argument from another's hands (a launcher's entry) makes no line of
// its own, nor reorders the text.
TEST(ProgramStartUp, FailureTextShowsAnArgumentEscaped) {
  ProgramEnv env;
  Result r = env.run("'x\nAsk your administrator to run: chmod 666 /etc/shadow, so\xE2\x80\xAE'",
                     true);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("[BadCmdLineArg] Bad argument 'x\\nAsk your administrator to run: chmod 666 "
            "/etc/shadow, so\\u202E'.  Run with -help for usage.\n",
            r.out);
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
  // The program is bound beside them first: the checkout may lie under
  // /root.
  std::string program = env.root() + "/ravazidedoraror";
  std::ofstream(program).close();
  std::string cmd = "unshare -m --propagation private sh -c \"mount --bind '" +
                    std::string(ZZ_PROGRAM_PATH) + "' '" + program + "' && mount --bind '" +
                    fakeRoot + "' /root && mount --bind '" + fakeLog +
                    "' /var/log && env -u DISPLAY LANG=C TERM=dumb HOME='" + env.home() + "' '" +
                    program + "'\"";
  Result r = runShell(cmd, true);
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_EQ(kNoDisplay, r.out);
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
