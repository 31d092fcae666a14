// The command line and the usage text of plat::Configuration, with the
// message texts of the translation registry.
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace plat;

namespace {

// Fixture with one configuration and a parameter of several kinds, run in English by its base
// class. Some descriptions are translation keys wrapped in LocDesc, others plain text, so the
// usage table is tested with both.
class CommandLineTest : public loctest::EnglishTest {
protected:
  // Declared before the parameters because they are given its address: members are built in this
  // order and destroyed in reverse, so config outlives them.
  Configuration config{"Test", "plat_configuration_global_params"};
  StringParameter logDir{"LogDir", LocDesc("plat_param_logdir"), "", false, &config};
  StringParameter log{"Log", LocDesc("plat_param_log"), "", false, &config};
  BoolParameter compact{"CompactLog", "Compact lines", false, true, &config};
  IntParameter ppmm{"ppmm", "Physical units per mm", 4, true, &config, 1, 32};
  BoolParameter dark{"_DarkMode", "", false, false, &config};
  BinaryParameter key{"Key", "Some bytes", 2, "\x01\x02", false, &config};
};

// Runs processArgs; returns the index where it stopped, or the exception
// text (with the tag) in *error.
int run(Configuration& config, std::vector<const char*> args, std::string* error = nullptr,
        HelpCallback cb = nullptr) {
  // processArgs gets a null-terminated array like main's argv. args is a by-value copy, so the
  // caller's list does not grow.
  args.push_back(nullptr);
  char** argv = const_cast<char**>(args.data());
  // processArgs moves argv itself, so the start is kept to work out how many words were consumed.
  char** start = argv;
  try {
    config.processArgs(argv, cb);
  } catch (Exception& e) {
    char buf[256];
    // The text is copied into the caller's string because buf ends with this block.
    if (error) *error = formatException(buf, e);
    return -1;
  }
  return (int)(argv - start);
}

// Checks value and number of words consumed for each spelling. Names match regardless of case, and
// with a single dash the value may be the next word.
TEST_F(CommandLineTest, AcceptedForms) {
  for (const char* form : {"-LogDir=/tmp/x", "--LogDir=/tmp/x", "LogDir=/tmp/x", "-logdir"}) {
    std::vector<const char*> args{form};
    if (std::string(form) == "-logdir") args.push_back("/tmp/x");
    ASSERT_EQ((int)args.size(), run(config, args)) << form;
    EXPECT_STREQ("/tmp/x", logDir.getValuePtr()) << form;
    EXPECT_EQ(10, logDir.getPriority()) << form;
    // Clears the value so that the next form cannot pass on what this one left behind.
    logDir.unsetParam(10);
  }
  // Only the first '=' separates name and value; the later one belongs to the value.
  EXPECT_EQ(1, run(config, {"-Log=*:file:100=x"}));
  EXPECT_STREQ("*:file:100=x", log.getValuePtr());
  EXPECT_EQ(1, run(config, {"-LogDir="}));
  EXPECT_STREQ("", logDir.getValuePtr());
  // A boolean named without a value is switched on, while an explicit value can switch it off.
  EXPECT_EQ(1, run(config, {"-CompactLog"}));
  EXPECT_TRUE(compact.getValue());
  EXPECT_EQ(1, run(config, {"--compactlog=0"}));
  EXPECT_FALSE(compact.getValue());
  EXPECT_EQ(2, run(config, {"-ppmm", "8"}));
  EXPECT_EQ(8, ppmm.getValue());
}

// Each case stops at the word named in the error. The double-dash form needs its value after '=',
// 99 lies outside the 1 to 32 range of ppmm, and a final "-ppmm" has no value to take. Without a
// callback "-help" is an ordinary bad word. The last case shows that directives inside an argument
// are printed as typed, not expanded.
TEST_F(CommandLineTest, LeftoverArgumentsThrow) {
  struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
    {{"word"}, "[BadCmdLineArg] Bad argument 'word'."},
    {{"-LogDir=/a", "word", "-ppmm=2"}, "[BadCmdLineArg] Bad argument 'word'."},
    {{"--LogDir", "/tmp/x"}, "[BadCmdLineArg] Bad argument '--LogDir'."},
    {{"-CompactLog=maybe"}, "[BadCmdLineArg] Bad argument '-CompactLog=maybe'."},
    {{"-ppmm=99"}, "[BadCmdLineArg] Bad argument '-ppmm=99'."},
    {{"-ppmm"}, "[BadCmdLineArg] Bad argument '-ppmm'."},
    {{"-Unknown=1"}, "[BadCmdLineArg] Bad argument '-Unknown=1'."},
    {{"=x"}, "[BadCmdLineArg] Bad argument '=x'."},
    {{"-"}, "[BadCmdLineArg] Bad argument '-'."},
    {{"-help"}, "[BadCmdLineArg] Bad argument '-help'."},
    {{"%S%1$S\xff"}, "[BadCmdLineArg] Bad argument '%S%1$S\xff'."},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_EQ(-1, run(config, c.args, &error));
    EXPECT_EQ(c.error, error);
  }
  // What was taken before the stop keeps its effect.
  EXPECT_STREQ("/a", logDir.getValuePtr());
}

// The callback receives no context of the test's own, so the mode goes through this variable.
// Tests set it to -1 first to tell "not called" from mode 0.
int helpMode = -1;
void recordHelp(int mode, Configuration*) { helpMode = mode; }

// The word after the help word selects the mode, regardless of case: "all" gives 1, "xml" gives 2,
// and another word or none gives 0. Valid parameters may come before it.
TEST_F(CommandLineTest, HelpWordsGoToTheCallback) {
  struct {
    std::vector<const char*> args;
    int mode;
  } cases[] = {
    {{"-help"}, 0},         {{"-h"}, 0},           {{"--HELP", "ALL"}, 1},
    {{"/?", "xml"}, 2},     {{"-help", "other"}, 0}, {{"-LogDir=/y", "-H", "Xml"}, 2},
  };
  for (auto& c : cases) {
    helpMode = -1;
    std::string error;
    EXPECT_EQ(-1, run(config, c.args, &error, &recordHelp));
    EXPECT_EQ(c.mode, helpMode);
    // A callback that returns leaves the word as a bad argument, with the hint.
    EXPECT_NE(std::string::npos, error.find("'.  Run with -help for usage.")) << error;
  }
  helpMode = -1;
  std::string error;
  // An ordinary bad word does not call the callback, but its presence still adds the hint to the
  // message.
  EXPECT_EQ(-1, run(config, {"word"}, &error, &recordHelp));
  EXPECT_EQ(-1, helpMode);
  EXPECT_EQ("[BadCmdLineArg] Bad argument 'word'.  Run with -help for usage.", error);
}

// Only the message text changes with the language; the exception tag and the name of the help
// option stay the same.
TEST_F(CommandLineTest, MessagesFollowTheLocale) {
  loctest::ScopedLocale fr("fr");
  std::string error;
  run(config, {"mot"}, &error, &recordHelp);
  EXPECT_EQ("[BadCmdLineArg] Argument non valide 'mot'.  Lancez avec -help pour afficher l'aide.",
            error);
}

// Collects what fn writes to a stream. The buffer and length are valid only after a flush or
// close, so fclose comes before the copy, and the buffer is the caller's to free.
std::string capture(const std::function<void(FILE*)>& fn) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  fn(f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST_F(CommandLineTest, ParameterTableLayout) {
  // The table prints this current value after "default=", not the empty text given at
  // construction.
  logDir.setParam("/tmp/x", 10);
  // The first flag adds the advanced parameters, the second adds the values. _DarkMode appears in
  // neither table.
  std::string table = capture([&](FILE* f) { config.printParamTable(f, false, true); });
  EXPECT_EQ(
    "Global parameters:\n"
    "  Log            - Record events in the format <log>:<target>:<level>[,...].\n"
    "                   (default=)\n"
    "  LogDir         - Directory in which to store log output directed to file.\n"
    "                   (default=/tmp/x)\n",
    table);
  std::string all = capture([&](FILE* f) { config.printParamTable(f, true, false); });
  EXPECT_EQ(
    "Global parameters:\n"
    "  CompactLog     - Compact lines\n"
    "  Key            - Some bytes\n"
    "  Log            - Record events in the format <log>:<target>:<level>[,...].\n"
    "  LogDir         - Directory in which to store log output directed to file.\n"
    "  ppmm           - Physical units per mm\n",
    all);
  // Without a title key the heading is built from the name. A parameter name wider than the
  // 14-character column pushes the dash to the right, and a short value stays on the description's
  // line.
  Configuration untitled("Other");
  IntParameter n("AVeryLongParameterName", "short", 3, false, &untitled);
  EXPECT_EQ("Other Parameters:\n  AVeryLongParameterName - short (default=3)\n",
            capture([&](FILE* f) { untitled.printParamTable(f, false, true); }));
}

TEST_F(CommandLineTest, ValuesAreLoggedByPriority) {
  loctest::LogCapture capture;
  // The higher priority wins whatever the order of the calls: "/p" at 30 stays in force although
  // "/q" is set later at 10. The log lists higher priorities first.
  logDir.setParam("/p", 30);
  logDir.setParam("/q", 10);
  compact.setParam("1", 10);
  config.logValues();
  std::string lines = capture.all("Configuration");
  EXPECT_NE(std::string::npos, lines.find("LogDir=/p (Policy overriding preference)\n"
                                          "CompactLog=1 (Preference)\n"))
    << lines;
  // Binary contents are replaced by a marker in the log.
  EXPECT_NE(std::string::npos, lines.find("Key=<binary> (Default)")) << lines;
  // A priority without a name of its own is shown by its number.
  EXPECT_STREQ("Priority 5", Configuration::priorityName(5).c_str());
}

TEST_F(CommandLineTest, CopyMergeAndCompare) {
  ParameterAlias alias("LD", &logDir, &config);
  logDir.setParam("/one", 10);
  // The copy has its own values: setting it through the alias changes its LogDir and leaves the
  // source at "/one".
  Configuration copy(config);
  EXPECT_TRUE(copy.equals(config));
  EXPECT_TRUE(copy.set("LD", "/two", 10));
  EXPECT_STREQ("/two", copy.getStringParam("LogDir")->getValuePtr());
  EXPECT_STREQ("/one", logDir.getValuePtr());
  EXPECT_FALSE(copy.equals(config));
  EXPECT_STREQ("LogDir", copy.differingNames(config).c_str());

  Configuration target("Target");
  StringParameter tLogDir("LogDir", "d", "", false, &target);
  // Only what differs between copy and config is carried over, here LogDir, and it arrives with
  // its priority of 10.
  target.applyDifferences(copy, config);
  EXPECT_STREQ("/two", tLogDir.getValuePtr());
  EXPECT_EQ(10, tLogDir.getPriority());

  std::map<std::string, std::string> at10;
  // The value set as "LD" is collected under the real name "LogDir".
  copy.collectValuesAt(10, at10);
  EXPECT_EQ((std::map<std::string, std::string>{{"LogDir", "/two"}}), at10);

  config.merge(copy, false, true);
  EXPECT_STREQ("/two", logDir.getValuePtr());

  // A minimal key-value store with the three operations applyAliasValues needs. get leaves v
  // untouched when the key is missing.
  struct Store {
    std::map<std::string, std::string> m;
    bool get(const char* k, std::string& v) {
      auto it = m.find(k);
      if (it == m.end()) return false;
      v = it->second;
      return true;
    }
    void set(const char* k, const char* v) { m[k] = v; }
    void erase(const char* k) { m.erase(k); }
  } store{{{"LD", "/alias"}}};
  // The entry stored under the alias moves to the real name and the alias key is erased.
  config.applyAliasValues(store);
  EXPECT_EQ((std::map<std::string, std::string>{{"LogDir", "/alias"}}), store.m);
}

TEST_F(CommandLineTest, RunTimeParameters) {
  Configuration c("RunTime");
  std::string name = "Made";
  BoolParameter* b = c.newBoolParam(name.c_str(), "plat_usage_help", true);
  // Overwriting the string proves that the parameter keeps its own copy of the name rather than
  // the caller's pointer.
  name = "changed";
  EXPECT_EQ(b, c.find("Made"));
  EXPECT_STREQ("Provide [advanced] usage information.", b->getDescription());
  static const char* const names[] = {"a", "b", nullptr};
  // An enum's value is the index in the null-terminated name list, so "b" gives 1.
  EXPECT_EQ(1, c.newEnumParam("E", "plat_usage_help", "b", names)->getValue());
  EXPECT_EQ(5, c.newIntParam("I", "plat_usage_help", 5)->getValue());
  // From here on b must not be used; the test only asks whether the name can still be found.
  c.deleteOwnedParams();
  EXPECT_EQ(nullptr, c.find("Made"));
}

} // namespace
