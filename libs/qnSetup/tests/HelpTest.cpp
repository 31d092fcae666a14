// Runs the built program and checks what its command line prints.
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using programtest::Result;

// Runs the program with args (a fresh HOME each time).
Result runProgram(const std::string& args, bool withStderr = false) {
  programtest::ProgramEnv env;
  // Each run gets its own HOME, so two outputs can be compared as whole strings only after the
  // loop below swaps that path for "$HOME".
  Result r = env.run(args, withStderr);
  // The start-up default of "LogDir" names the temporary HOME.
  for (size_t at; (at = r.out.find(env.home())) != std::string::npos;)
    r.out.replace(at, env.home().size(), "$HOME");
  return r;
}

// Tests match this as a prefix, so every space and line feed counts. It ends with the heading
// after which checkTableLayout starts reading.
const char kUsage[] =
  "ravazidedoraror 2.2.1 (r51360)\n"
  "\n"
  "Parameters can be turned on with -<param> or off with -<param>=0\n"
  "Values can be specified as -<param> <value>\n"
  "Other valid forms are <param>=<value> -<param>=<value> --<param>=<value>\n"
  "Names are case-insensitive.  Valid parameters are listed below.\n"
  "\n"
  "Global parameters:\n";

// Returns void because the ASSERT macros inside need it. A failed ASSERT there leaves only this
// function, and the calling test goes on.
void checkTableLayout(const std::string& out);

TEST(ProgramHelp, PrintsBannerUsageAndTableThenExits1) {
  Result r = runProgram("-help");
  EXPECT_EQ(1, r.status);
  // rfind with position 0 can match only at the very start, so 0 means that the output begins with
  // kUsage and npos that it does not.
  ASSERT_EQ(0u, r.out.rfind(kUsage, 0)) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  LogDir         - Directory in which to store log output directed to file.\n"
                       "                   (default=$HOME/.ziz)\n"))
    << r.out;
  checkTableLayout(r.out);
  // CompactLog, ppmm and the log names are left out of plain help but expected from "-help all"
  // below; _DarkMode must be absent from both.
  EXPECT_EQ(std::string::npos, r.out.find("CompactLog")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("ppmm")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_DarkMode")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_ProductUri")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Log names:")) << r.out;
  EXPECT_EQ(r.out, runProgram("-h").out);
  EXPECT_EQ(r.out, runProgram("/?").out);
}

TEST(ProgramHelp, CommandLineValuesShowAsDefaults) {
  Result r = runProgram("-LogDir=/tmp/x -help");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("  LogDir         - Directory in which to store log output directed to file.\n"
                       "                   (default=/tmp/x)\n"))
    << r.out;
}

// Every line of the parameter table is an entry ("  " + name padded to 14
// columns + " - " + text) or a continuation indented by 19 columns, at most
// 79 columns wide unless one word is longer; entries are sorted by name.
void checkTableLayout(const std::string& out) {
  size_t start = out.find("Global parameters:\n");
  ASSERT_NE(std::string::npos, start) << out;
  start += strlen("Global parameters:\n");
  // A blank line ends the table. The length end + 1 - start keeps the last entry's own line feed,
  // which the loop below requires of every line; without a blank line the table runs to the end of
  // the output.
  size_t end = out.find("\n\n", start);
  std::string table = out.substr(start, end == std::string::npos ? std::string::npos
                                                                    : end + 1 - start);
  std::string previous;
  int entries = 0;
  for (size_t at = 0, nl; at < table.size(); at = nl + 1) {
    nl = table.find('\n', at);
    ASSERT_NE(std::string::npos, nl) << table;
    std::string line = table.substr(at, nl - at);
    // 19 is 2 blanks, 14 name columns and the 3 characters of " - ", so continuations line up
    // under the text.
    if (line.compare(0, 19, std::string(19, ' ')) == 0) {
      EXPECT_NE(' ', line[19]) << line;
      EXPECT_LE(line.size(), 79u) << line;
      continue;
    }
    ASSERT_EQ("  ", line.substr(0, 2)) << line;
    // For "  LogDir         - " this finds 16: the name field is then 14 characters, "LogDir" plus
    // 8 blanks. A name that fills the column, such as TextSizeFactor, has no blank and skips the
    // padding check.
    size_t dash = line.find(" - ", 2);
    ASSERT_NE(std::string::npos, dash) << line;
    std::string name = line.substr(2, dash - 2);
    size_t blank = name.find(' ');
    if (blank != std::string::npos) {
      EXPECT_EQ(14u, dash - 2) << line;  // padded to the name column
      EXPECT_EQ(std::string(name.size() - blank, ' '), name.substr(blank)) << line;
      name.resize(blank);
    }
    // Strictly less, so a name listed twice fails too. The first entry is compared with the empty
    // string, which sorts before it.
    EXPECT_LT(strcasecmp(previous.c_str(), name.c_str()), 0) << previous << " / " << name;
    previous = name;
    entries++;
  }
  // An empty table would pass the loop without a single check; this makes it fail.
  EXPECT_GE(entries, 4);
}

TEST(ProgramHelp, AllAddsAdvancedParametersAndLogLists) {
  Result r = runProgram("-help all");
  EXPECT_EQ(1, r.status);
  ASSERT_EQ(0u, r.out.rfind(kUsage, 0)) << r.out;
  checkTableLayout(r.out);
  EXPECT_NE(std::string::npos, r.out.find("  CompactLog     - ")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\n  ppmm           - Physical units per mm (default=4)\n"))
    << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\n  TextSizeFactor - Factor for text size on this system, normal being "
                       "100\n                   (default=100)\n"))
    << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_DarkMode")) << r.out;
  size_t names = r.out.find("\nLog names:\n  ");
  size_t dests = r.out.find("\nLog destinations:\n");
  EXPECT_NE(std::string::npos, names) << r.out;
  EXPECT_NE(std::string::npos, dests) << r.out;
  EXPECT_LT(names, dests);
  // Searching from the heading on keeps a match in the parameter table from counting.
  EXPECT_NE(std::string::npos, r.out.find("Localize", names)) << r.out;
}

TEST(ProgramHelp, XmlPrintsOnlyTheConfigurationDocument) {
  Result r = runProgram("--help XML");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.out.rfind("<?xml version=\"1.0\"?>\n<config>\n", 0)) << r.out;
  // The closing "</config>\n" is 10 characters. With a shorter output the subtraction below would
  // wrap round and substr would throw.
  EXPECT_GE(r.out.size(), 10u);
  EXPECT_EQ("</config>\n", r.out.substr(r.out.size() - 10));
  EXPECT_NE(std::string::npos, r.out.find("<string name=\"LogDir\"\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_DarkMode")) << r.out;
}

TEST(ProgramHelp, BadArgumentsAreReported) {
  struct {
    const char* args;
    const char* text;
  } cases[] = {
    {"word", "[BadCmdLineArg] Bad argument 'word'.  Run with -help for usage.\n"},
    {"--LogDir /tmp/x", "[BadCmdLineArg] Bad argument '--LogDir'.  Run with -help for usage.\n"},
    {"-CompactLog=maybe",
     "[BadCmdLineArg] Bad argument '-CompactLog=maybe'.  Run with -help for usage.\n"},
  };
  for (auto& c : cases) {
    // The comparison is with the whole output, so any extra line on either stream fails the case.
    Result r = runProgram(c.args, true);
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(c.text, r.out) << c.args;
  }
  // The language is set ahead of the bad word, and the message about that word is expected in
  // French.
  Result fr = runProgram("-Locale=fr mot", true);
  EXPECT_EQ("[BadCmdLineArg] Argument non valide 'mot'.  Lancez avec -help pour afficher "
            "l'aide.\n",
            fr.out);
}

// Runs started together on a machine where no per-user folder is in /tmp
// yet each print the usage: none fails for another run making a folder at
// the same moment. The test runs itself again, a few times, each in a
// private mount namespace with a fresh /tmp (the checkout and its build
// tree bound back), where its runs start at one signal.
TEST(ProgramHelp, RunsStartedTogetherOnAFreshTmpAllPrintTheUsage) {
  // Set only by the script below: it tells the inner run, already in its private /tmp, from the
  // outer one that starts it.
  const char* inner = getenv("ZZ_FRESH_TMP_RUN");
  if (!inner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    char self[4096];
    // readlink does not terminate the string, hence the byte kept free for the zero.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    using programtest::quote;
    // Descriptor 9 is opened on the old /tmp before the mount covers it, so keep_dirs can still be
    // given that directory. The && chain stops at the first failed step, and the last exec makes
    // the inner test's exit status the script's. The filter repeats this test's name and must
    // change with it.
    const std::string script =
      ". " + quote(std::string(ZZ_SOURCE_DIR) + "/testdata/setup/keep_dirs.sh") +
      " && exec 9</tmp && mount -t tmpfs -o mode=1777 fresh-tmp /tmp && keep_dirs /tmp 9 " +
      quote(ZZ_SOURCE_DIR) + " " + quote(ZZ_BINARY_DIR) + " && exec 9<&- && ZZ_FRESH_TMP_RUN=1 exec " +
      quote(self) + " --gtest_filter=ProgramHelp.RunsStartedTogetherOnAFreshTmpAllPrintTheUsage";
    for (int round = 0; round < 4; round++) {
      // Private propagation keeps the tmpfs mount from spreading to the system's own /tmp.
      Result r = programtest::runShell("unshare -m --propagation private sh -c " + quote(script), true);
      ASSERT_EQ(0, r.status) << r.out;
    }
    return;
  }
  struct stat st;
  // lstat has to fail here: with the folder already made, the runs would have nothing to race for.
  ASSERT_NE(0, lstat("/tmp/.ziz-65534", &st)) << "the per-user folder is there already";
  const int runs = 8;
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<Result> results(runs);
  std::mutex m;
  std::condition_variable go;
  int ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; i++) {
    threads.emplace_back([&, i] {
      programtest::ProgramEnv env;
      {
        std::unique_lock<std::mutex> lock(m);
        // The last thread to arrive wakes the others. The predicate covers spurious wake-ups and
        // lets that last thread pass without waiting.
        if (++ready == runs) go.notify_all();
        go.wait(lock, [&] { return ready == runs; });
      }
      // Outside the lock's scope, or the runs would go one after another.
      results[i] = env.run("-help", true);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < runs; i++) {
    EXPECT_EQ(1, results[i].status) << "run " << i << ": " << results[i].out;
    EXPECT_EQ(0u, results[i].out.rfind(kUsage, 0)) << "run " << i << ": " << results[i].out;
  }
}

} // namespace
