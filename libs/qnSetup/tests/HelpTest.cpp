// Runs the built program and checks what its command line prints.
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

using programtest::Result;

// Runs the program with args (a fresh HOME each time).
Result runProgram(const std::string& args, bool withStderr = false) {
  programtest::ProgramEnv env;
  Result r = env.run(args, withStderr);
  // The start-up default of "LogDir" names the temporary HOME.
  for (size_t at; (at = r.out.find(env.home())) != std::string::npos;)
    r.out.replace(at, env.home().size(), "$HOME");
  return r;
}

const char kUsage[] =
  "ravazidedoraror 2.2.1 (r51360)\n"
  "\n"
  "Parameters can be turned on with -<param> or off with -<param>=0\n"
  "Values can be specified as -<param> <value>\n"
  "Other valid forms are <param>=<value> -<param>=<value> --<param>=<value>\n"
  "Names are case-insensitive.  Valid parameters are listed below.\n"
  "\n"
  "Global parameters:\n";

TEST(ProgramHelp, PrintsBannerUsageAndTableThenExits1) {
  Result r = runProgram("-help");
  EXPECT_EQ(1, r.status);
  ASSERT_EQ(0u, r.out.rfind(kUsage, 0)) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  LogDir         - Directory in which to store log output directed to file.\n"
                       "                   (default=$HOME/.ziz)\n"))
    << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("CompactLog")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_DarkMode")) << r.out;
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

TEST(ProgramHelp, AllAddsAdvancedParametersAndLogLists) {
  Result r = runProgram("-help all");
  EXPECT_EQ(1, r.status);
  ASSERT_EQ(0u, r.out.rfind(kUsage, 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  CompactLog     - ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("_DarkMode")) << r.out;
  size_t names = r.out.find("\nLog names:\n  ");
  size_t dests = r.out.find("\nLog destinations:\n");
  EXPECT_NE(std::string::npos, names) << r.out;
  EXPECT_NE(std::string::npos, dests) << r.out;
  EXPECT_LT(names, dests);
  EXPECT_NE(std::string::npos, r.out.find("Localize", names)) << r.out;
}

TEST(ProgramHelp, XmlPrintsOnlyTheConfigurationDocument) {
  Result r = runProgram("--help XML");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.out.rfind("<?xml version=\"1.0\"?>\n<config>\n", 0)) << r.out;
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
    Result r = runProgram(c.args, true);
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(c.text, r.out) << c.args;
  }
  Result fr = runProgram("-Locale=fr mot", true);
  EXPECT_EQ("[BadCmdLineArg] Argument non valide 'mot'.  Lancez avec -help pour afficher "
            "l'aide.\n",
            fr.out);
}

} // namespace
