// The elevation prefix chosen from the programs found in PATH. Fake tools
// in a temporary PATH record the argument vector they are started with.

#include "ProcTestUtil.h"
#include "TestUtil.h"

#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/os/Elevate.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Path.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes each argument on a line of its own, without the program name, to the file named by
// ZZ_ARGV_OUT. It needs no outside program but /bin/sh, named by its full path, because PATH holds
// only the fake tools while it runs.
const char* recorder =
  "#!/bin/sh\n"
  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZZ_ARGV_OUT\"\n";

// Restores an environment variable at the end of a scope.
struct EnvSave {
  std::string name;
  // Tells a variable that was unset from one that was set but empty, so the destructor can bring
  // back either state.
  bool had;
  std::string value;
  explicit EnvSave(const char* n) : name(n) {
    const char* v = getenv(n);
    had = v != nullptr;
    // Copied, because a later setenv of the same name may invalidate the pointer getenv returned.
    if (v) value = v;
  }
  ~EnvSave() {
    if (had)
      setenv(name.c_str(), value.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// Unsets a parameter value at the end of a scope.
struct ParamSave {
  plat::ConfigParameter& p;
  explicit ParamSave(plat::ConfigParameter& p) : p(p) {}
  // No earlier value is brought back. The 30 has to match the one check passes to setParam.
  ~ParamSave() { p.unsetParam(30); }
};

// At file level because fakeDistribution receives nothing but its output argument; check sets it
// from the case before the probe is used.
const char* distribution = "";
bool fakeDistribution(plat::DString& out) {
  out.clear();
  out.append(distribution);
  return *distribution != 0;
}

// One row of the choice table. The designated initializers must follow the order of declaration
// here, so a new field's place matters. A row without an error needs a non-empty expected, since
// check reads its first element; a row with an error has neither kind nor expected compared.
struct Case {
  const char* label;
  std::vector<const char*> tools;  // made in the temporary PATH
  bool dbus = false;
  bool redhat = false;
  const char* dist = "Debian GNU/Linux 12";
  const char* title = nullptr;
  const char* elevateCmd = nullptr;
  bool singleArg = false;
  std::vector<const char*> args = {};      // empty: P -helper
  std::vector<std::string> expected = {};  // "@tool": the tool's found path
  os::ElevateKind kind = os::ElevateKind::none;  // what the choice reports
  const char* error = nullptr;
  const char* locale = "en_US";  // of the window title
};

// Tests here change PATH and the bus address of the whole process; the EnvSave members put both
// back when the fixture is destroyed, also after a failed assertion.
class Elevate : public ::testing::Test {
protected:
  ostest::TempDir dir{"elevate"};
  std::string bin;
  EnvSave path{"PATH"}, dbus{"DBUS_SESSION_BUS_ADDRESS"};

  void SetUp() override {
    bin = dir / "bin";
    mkdir(bin.c_str(), 0755);
  }

  // Resolves the "@tool" form of the table, which cannot hold the real path because the temporary
  // directory is known only at run time.
  std::string found(const std::string& tool) {
    return plat::pathMakeAbsolute((bin + "/" + tool).c_str()).c_str();
  }

  // Empties the directory first: the table rows share one fixture, and a tool left by an earlier
  // row could change the choice. Skipping names that begin with a dot also skips the "." and ".."
  // entries.
  void makeTools(const std::vector<const char*>& tools) {
    if (DIR* d = opendir(bin.c_str())) {
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') unlink((bin + "/" + e->d_name).c_str());
      closedir(d);
    }
    for (const char* t : tools) {
      std::string p = bin + "/" + t;
      ostest::writeFile(p, recorder);
      chmod(p.c_str(), 0755);
    }
  }

  // Checks a row in two stages: the chosen kind and argument vector are compared, then, if a fake
  // tool was chosen, it is started and its record compared. A failed ASSERT leaves only this
  // function, so the remaining rows still run.
  void check(const Case& c) {
    SCOPED_TRACE(c.label);
    makeTools(c.tools);
    // Replaces PATH instead of extending it, so that tools installed on the machine cannot be
    // found.
    setenv("PATH", bin.c_str(), 1);
    if (c.dbus)
      setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Made before either parameter is set, so the early returns below also unset them and the next
    // row starts without them.
    ParamSave s1(os::elevateCmd), s2(os::elevateCmdSingleArg);
    if (c.elevateCmd) {
      ASSERT_TRUE(os::elevateCmd.setParam(c.elevateCmd, 30));
    }
    if (c.singleArg) {
      ASSERT_TRUE(os::elevateCmdSingleArg.setParam("1", 30));
    }
    std::string redhat = dir / "redhat-release";
    // An earlier row may have left the file, and its mere presence turns the choice from sudo to
    // su when both exist.
    unlink(redhat.c_str());
    if (c.redhat) ostest::writeFile(redhat, "Red Hat Enterprise Linux release 8.6 (Ootpa)\n");
    distribution = c.dist;
    loc::LocaleSetter language(c.locale);
    os::detail::ElevateProbe probe;
    // The probe is given a pointer into redhat, which therefore has to stay in scope and unchanged
    // until the last use of probe.
    probe.redhatRelease = redhat.c_str();
    probe.getDistribution = fakeDistribution;

    std::vector<plat::String> args;
    if (c.args.empty()) {
      args.emplace_back("/opt/zz/prog");
      args.emplace_back("-helper");
    } else {
      for (const char* a : c.args) args.emplace_back(a);
    }
    if (c.error) {
      try {
        os::detail::getElevateProg(args, c.title, probe);
        ADD_FAILURE() << "no exception";
      } catch (plat::Exception& e) {
        EXPECT_STREQ(c.error, e.message);
      }
      return;
    }
    // The vector is rewritten in place: with pkexec chosen, {P, "-helper"} becomes {path of
    // pkexec, P, "-helper"}.
    EXPECT_EQ(c.kind, os::detail::getElevateProg(args, c.title, probe));
    std::vector<std::string> want;
    // An empty expected string is harmless here: e[0] is then the terminating null, not '@'.
    for (const std::string& e : c.expected) want.push_back(e[0] == '@' ? found(e.substr(1)) : e);
    std::vector<std::string> got;
    for (const plat::String& a : args) got.emplace_back(a.c_str());
    // Fatal, so that a wrong vector is never started below.
    ASSERT_EQ(want, got);

    // A found tool heads the vector: start it and compare what it records.
    if (c.expected[0][0] != '@') return;
    std::string out = dir / "argv";
    // Otherwise the record of an earlier row could be taken for this one's if the tool wrote
    // nothing.
    unlink(out.c_str());
    os::LaunchProcess lp;
    lp.cfg.args = args;
    lp.cfg.env[plat::String("ZZ_ARGV_OUT")] = plat::String(out.c_str());
    lp.start();
    int code = -1;
    ASSERT_TRUE(lp.wait(&code, 5000));
    ASSERT_EQ(0, code);
    std::string expectRecorded;
    // Starts at 1 because the recorder leaves out its own name. For {"@pkexec", P, "-helper"} the
    // record is "/opt/zz/prog\n-helper\n".
    for (size_t i = 1; i < want.size(); i++) expectRecorded += want[i] + "\n";
    EXPECT_EQ(expectRecorded, ostest::readFile(out));
  }
};

// The rows fix the precedence: a configured command, then pkexec if the session bus variable is
// set, then sudo or su inside a terminal. sudo receives the command as separate arguments, while
// su receives it after -c as one quoted string. A given title is extended with a password hint in
// the row's language; without one the title is just the tool's name.
TEST_F(Elevate, ChoiceTable) {
  const std::string P = "/opt/zz/prog";
  Case cases[] = {
    {.label = "configured command wins over pkexec",
     .tools = {"pkexec", "sudo", "xterm"}, .dbus = true, .elevateCmd = "/opt/el/run -a \"b c\"",
     .expected = {"/opt/el/run", "-a", "b c", P, "-helper"},
     .kind = os::ElevateKind::configured},
    {.label = "configured command, single argument",
     .tools = {"pkexec"}, .dbus = true, .elevateCmd = "/opt/el/run -c", .singleArg = true,
     .args = {"/opt/zz/prog", "it's", ""},
     .expected = {"/opt/el/run", "-c", "'/opt/zz/prog' 'it'\\''s' ''"},
     .kind = os::ElevateKind::configured},
    {.label = "a configured pkexec is a configured command",
     .tools = {"pkexec"}, .dbus = true, .elevateCmd = "/usr/bin/pkexec --disable-internal-agent",
     .expected = {"/usr/bin/pkexec", "--disable-internal-agent", P, "-helper"},
     .kind = os::ElevateKind::configured},
    {.label = "pkexec with a session bus",
     .tools = {"pkexec", "sudo", "xterm"}, .dbus = true, .title = "Setup",
     .expected = {"@pkexec", P, "-helper"},
     .kind = os::ElevateKind::pkexec},
    {.label = "pkexec without a session bus falls through",
     .tools = {"pkexec", "sudo", "xterm"},
     .expected = {"@xterm", "-T", "sudo", "-e", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "sudo in xterm, no title",
     .tools = {"sudo", "xterm"},
     .expected = {"@xterm", "-T", "sudo", "-e", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "su in konsole with a title",
     .tools = {"su", "konsole"}, .title = "Setup",
     .expected = {"@konsole", "--title", "Setup - su password required", "--nofork", "-e", "su",
                  "-", "root", "-c", "'" + P + "' '-helper'"},
     .kind = os::ElevateKind::terminalSu},
    {.label = "su in konsole with a title, in German",
     .tools = {"su", "konsole"}, .title = "Setup",
     .expected = {"@konsole", "--title", "Setup - su-Kennwort erforderlich", "--nofork", "-e",
                  "su", "-", "root", "-c", "'" + P + "' '-helper'"},
     .kind = os::ElevateKind::terminalSu, .locale = "de_DE"},
    {.label = "su and sudo: sudo",
     .tools = {"su", "sudo", "xterm"},
     .expected = {"@xterm", "-T", "sudo", "-e", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "su and sudo with a redhat-release file: su",
     .tools = {"su", "sudo", "xterm"}, .redhat = true,
     .expected = {"@xterm", "-T", "su", "-e", "su", "-", "root", "-c", "'" + P + "' '-helper'"},
     .kind = os::ElevateKind::terminalSu},
    {.label = "lxterminal",
     .tools = {"sudo", "lxterminal"}, .title = "T",
     .expected = {"@lxterminal", "-t", "T - sudo password required", "-e", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "xfce4-terminal",
     .tools = {"sudo", "xfce4-terminal"},
     .expected = {"@xfce4-terminal", "-T", "sudo", "-x", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "gnome-terminal",
     .tools = {"sudo", "gnome-terminal"},
     .expected = {"@gnome-terminal", "--title", "sudo", "--", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "gnome-terminal on ubuntu",
     .tools = {"sudo", "gnome-terminal"}, .dist = "my ubuntu 22.04",
     .expected = {"@gnome-terminal", "--title", "sudo", "--disable-factory", "--", "sudo", P,
                  "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "first terminal in the fixed order",
     .tools = {"sudo", "gnome-terminal", "konsole", "lxterminal"},
     .expected = {"@lxterminal", "-t", "sudo", "-e", "sudo", P, "-helper"},
     .kind = os::ElevateKind::terminalSudo},
    {.label = "empty argument to su",
     .tools = {"su", "xterm"}, .args = {"/opt/zz/prog", ""},
     .expected = {"@xterm", "-T", "su", "-e", "su", "-", "root", "-c", "'" + P + "' ''"},
     .kind = os::ElevateKind::terminalSu},
    {.label = "no su or sudo",
     .tools = {"xterm", "pkexec"},
     .error = "Elevation not supported: no su or sudo found"},
    {.label = "no terminal",
     .tools = {"su", "sudo"},
     .error = "Elevation not supported: no terminal found"},
  };
  for (const Case& c : cases) check(c);
}

// Covers both ways of joining a prefix and a command: appended argument by argument, or quoted and
// joined by spaces into one argument for a shell to split again.
TEST(ElevatePrepend, Forms) {
  std::vector<plat::String> args;
  args.emplace_back("a b");
  args.emplace_back("'");
  std::vector<plat::String> prefix;
  prefix.emplace_back("pre");
  // A copy, since prependCommand changes its first argument and the original is needed for the
  // second form.
  std::vector<plat::String> multi = args;
  os::prependCommand(multi, prefix, false);
  ASSERT_EQ(3u, multi.size());
  EXPECT_STREQ("pre", multi[0].c_str());
  EXPECT_STREQ("a b", multi[1].c_str());
  EXPECT_STREQ("'", multi[2].c_str());
  os::prependCommand(args, prefix, true);
  ASSERT_EQ(2u, args.size());
  // Inside single quotes a quote is written as '\'' (close, escaped quote, reopen), so the lone
  // quote becomes ''\''' once its outer quotes are added.
  EXPECT_STREQ("'a b' ''\\'''", args[1].c_str());
}

// start() puts the elevation command in front when not running as root.
TEST_F(Elevate, StartElevatesWhenNotRoot) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  makeTools({"el"});
  // After the switch of user the recorder, no longer root, must still create its output file in
  // this directory.
  chmod(dir.path.c_str(), 0777);
  std::string out = dir / "argv";
  std::string tool = bin + "/el";
  EXPECT_EQ("", proctest::isolated([&] {
    // Groups go first, because without root the process may no longer change them. The saved ids
    // change too, so the switch cannot be undone and has to stay within the isolated body.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      return std::string("cannot switch user");
    PT_CHECK(os::elevateCmd.setParam((tool + " -x").c_str(), 30));
    os::LaunchProcess lp({"/bin/true", "arg"});
    lp.cfg.elevate = true;
    lp.cfg.env[plat::String("ZZ_ARGV_OUT")] = plat::String(out.c_str());
    lp.start();
    int code = -1;
    PT_CHECK(lp.wait(&code, 5000));
    PT_CHECK_EQ(code, 0);
    // The recorder ran in place of /bin/true and shows what it was handed: the option from the
    // configured command, then the original command line unchanged.
    PT_CHECK_EQ(ostest::readFile(out), std::string("-x\n/bin/true\narg\n"));
    return std::string();
  }));
}

} // namespace
