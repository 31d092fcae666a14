#pragma once
// The wizard's road tests: the built program run as the desktop user in the
// road sandbox (RoadSandbox.h) on the test program's Xvfb, driven through
// its automation socket, its modal boxes answered with xdotool and its
// pages photographed.
//
//   TEST(RoadWizard, Something) {
//     WIZARD_SANDBOX();                       // the road sandbox, with X
//     wizardtest::PkgServer server;           // HTTPS, the fake packages
//     wizardtest::WizardProcess w(server.args("dir"));
//     ASSERT_TRUE(w.waitPage("initial"));
//     EXPECT_TRUE(w.mui().click(w.el("initial.choosePkg")));
//     ...
//   }
//
// X. WIZARD_SANDBOX starts the test program's one Xvfb (XTestSupport.h,
// 1280x1024x24) in the outer phase, before the sandbox: the sandbox's own
// /tmp hides the server's socket file, but its abstract socket (which Xlib
// tries first) is reached from every mount namespace, also by uid 65534.
// ZZ_XTEST_DISPLAY carries the display into the wizard phase.
//
// The program. WizardProcess runs ZZ_PROGRAM_PATH with HOME and PATH of the
// sandbox (the fake pkexec first), DISPLAY, the test-features key in its
// store directory ($HOME/.ziz/config.d/ravazidedoraror.d), so that its
// automation server runs, and the arguments given (PkgServer::args: the
// download server as "_UriBase" and the test CA as "_CertsPem"). Its log
// ("*:file:100") is $HOME/.ziz/ravazidedoraror.log, read with the time
// stamps the program wrote; its standard output and error go to a file in
// the road directory; its exit status is taken by a thread the moment it
// ends, with the wall-clock time.
//
// Automation. MuiClient speaks the line protocol of the automation server
// ("/tmp/.ziz-<euid>/ravazidedoraror.MuiComms.<pid>"): one command a line,
// the reply's lines, then an empty line. A modal box pauses the server: a
// command sent meanwhile is answered once the box is gone, so answer boxes
// with answerBox (xdotool: Return presses the default button, Shift+Tab
// then Return the one before it) before asking again. A command that runs
// into its time limit drops the connection (its late reply would answer
// the next one); the next command connects again.
//
// Screenshots: build/test/screenshots/<name>.png (the outer phase makes the
// directory writable for the wizard's user), taken once two shots in a row
// agree, so that a page that is still being painted is not kept.
//
// Fakes: testdata/setup/make_fakes.sh (packages, dpkg; the fake dpkg is
// put in place of /usr/bin/dpkg; output, exit codes and holding through
// files in /tmp/road, see setFake) and testdata/setup/bin/pkexec
// (roadtest::setMode).

#include "RoadSandbox.h"

#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace wizardtest {

// Outer phase (as root): starts the test program's Xvfb and makes the
// screenshot directory writable for the wizard's user. Nothing elsewhere.
void prepareSandbox();

// Wall-clock milliseconds since 1970.
int64_t wallMs();

// Polls cond every few milliseconds; false when limitMs passed first (the
// limit only catches hangs).
bool waitUntil(const std::function<bool()>& cond, int limitMs = 20000);

// The text of markup: tags dropped, entities decoded, the "\n" of escaped
// line breaks made real.
std::string plainText(const std::string& markup);

class MuiClient {
public:
  explicit MuiClient(std::string path);
  ~MuiClient();
  MuiClient(const MuiClient&) = delete;
  MuiClient& operator=(const MuiClient&) = delete;

  const std::string& path() const { return path_; }
  // Connects, waiting up to limitMs for the socket to accept (and no
  // longer once alive, when set, says the server's process has gone).
  bool connect(int limitMs = 20000);
  void setAlive(std::function<bool()> alive) { alive_ = std::move(alive); }

  // Sends one command line; the reply's body lines ({} for an empty
  // reply). {"<timeout>"} or {"<closed>"} when no whole reply came.
  std::vector<std::string> cmd(const std::string& line, int limitMs = 10000);
  // True when the command answered success ("1").
  bool ok(const std::string& line, int limitMs = 10000);
  // The two halves of cmd, for a command answered late (a click that runs
  // a modal box): send now, read the reply once the box is gone.
  bool send(const std::string& line, int limitMs = 10000);
  std::vector<std::string> reply(int limitMs = 10000);

  bool click(const std::string& ref) { return ok("click " + ref); }
  bool select(const std::string& ref, int index) {
    return ok("select " + ref + " " + std::to_string(index));
  }
  // A check set or cleared (the check's click action takes the value).
  bool setCheck(const std::string& ref, bool on) {
    return ok("click " + ref + (on ? " 1" : " 0"));
  }
  // The element's state dump: first word -> the rest of its line.
  std::map<std::string, std::string> state(const std::string& ref);
  // The element's items, one per line ("" when it has none).
  std::string listitems(const std::string& ref);

  // Asks cond until it holds; false after limitMs.
  bool waitFor(const std::function<bool()>& cond, int limitMs = 20000);

private:
  bool readLine(std::string& line, int64_t deadlineMs);
  void drop();

  std::string path_;
  std::function<bool()> alive_;
  int fd_ = -1;
  std::string buf_;
};

// One line of the program's log.
struct LogLine {
  int64_t ms = 0;      // its time stamp, wall clock
  std::string source;  // e.g. "SetupDlg"
  std::string text;
};

// The lines of a log file the programs wrote in the long form ("<7>
// 2026-12-13T02:03:44.123Z host prog[42]: Source: text"), with their time
// stamps.
std::vector<LogLine> readLogLines(const std::string& path);

class WizardProcess {
public:
  // Starts the program with args (e.g. PkgServer::args()); program: the
  // path it is started from; display: DISPLAY when not the test program's
  // server; with a wrapper, through it: the wrapper's words, then the
  // program's path and args (a tracer that runs the program as its child,
  // say). pid() is then the program's own, the exit status the wrapper's.
  explicit WizardProcess(const std::vector<std::string>& args,
                         const std::string& program = ZZ_PROGRAM_PATH,
                         const std::string& display = "",
                         const std::vector<std::string>& wrapper = {});
  // Ends the program (SIGTERM, then SIGKILL) when it still runs.
  ~WizardProcess();
  WizardProcess(const WizardProcess&) = delete;
  WizardProcess& operator=(const WizardProcess&) = delete;

  pid_t pid() const { return pid_; }
  MuiClient& mui() { return *mui_; }

  // ---- Pages and elements.
  // The automation reference of an element below the wizard's pager, by
  // the page id and the element's name path below the page ("install",
  // "svr.chk"), e.g. "SetupDlg.pager.choosePkg.svr.chk". Names left out
  // between (an unnamed frame or row) are found through "lists".
  std::string el(const std::string& pageAndPath);
  // Whether the page's root is shown; waits for it.
  bool onPage(const std::string& id);
  bool waitPage(const std::string& id, int limitMs = 20000);
  // The id of the page shown now ("" when none).
  std::string page();
  // The plain text of a text element (its markup's text).
  std::string text(const std::string& pageAndPath);
  // The element's state value (state's key), "" when missing.
  std::string stateOf(const std::string& pageAndPath, const std::string& key);

  // ---- The process.
  bool running() const { return !exited_; }
  // Waits for the end; false after limitMs.
  bool waitExit(int limitMs = 20000);
  // The exit code (-signal when killed); valid once ended.
  int exitCode() const { return status_; }
  // When it ended (wallMs), 0 while running.
  int64_t exitMs() const { return exitMs_; }
  // The standard output and error so far.
  std::string output() const;

  // ---- The log.
  std::string logPath() const;
  std::vector<LogLine> logLines() const;
  // The first line holding text (optionally of source); null when none.
  bool findLog(const std::string& text, LogLine* line = nullptr,
               const std::string& source = "") const;
  bool waitLog(const std::string& text, int limitMs = 20000, const std::string& source = "");
  // How many lines are exactly text.
  int logCount(const std::string& text) const;
  // Failure context: the end of the log and of the output.
  std::string diagnostics() const;

  // ---- Windows.
  // The wizard's window: the first visible window of the process.
  unsigned long window(int limitMs = 20000);
  // A visible window of the process other than the wizard's (a modal box),
  // 0 when none came within limitMs.
  unsigned long waitBox(int limitMs = 20000);
  // The window's name (title) and size.
  std::string windowName(unsigned long w);
  std::pair<int, int> windowSize(unsigned long w);
  // Answers the box shown: Return (the default button), or Shift+Tab then
  // Return (the button before the default, e.g. No when Yes is the
  // default); waits until it is gone. (Tab from the last button goes round
  // to the box's message, which takes the focus as a selectable text.)
  bool answerBox(bool other = false, int limitMs = 20000);
  // Keys as xdotool names them ("Tab", "shift+Tab", "Return", "space"),
  // typed at the wizard's window after giving it the input focus; false
  // when xdotool failed.
  bool keys(const std::string& names);
  // The same at a box's window, again while it stays up; true once it is
  // gone.
  bool boxKeys(unsigned long box, const std::string& names, int limitMs = 20000);
  // A real double click of the first button at a point of the wizard's
  // window.
  bool doubleClick(int x, int y);
  // Asks the window manager's way to close the wizard's window
  // (WM_DELETE_WINDOW).
  void requestClose();
  // build/test/screenshots/<name>.png of the wizard's window (or of w).
  bool screenshot(const std::string& name, unsigned long w = 0);

private:
  std::vector<unsigned long> visibleWindows();
  std::string pagePrefix();

  pid_t pid_ = -1;    // the program
  pid_t child_ = -1;  // the process started: the program or its wrapper
  std::string outPath_;
  std::unique_ptr<MuiClient> mui_;
  std::thread reaper_;
  std::atomic<bool> exited_{false};
  int status_ = -1;
  int64_t exitMs_ = 0;
  unsigned long window_ = 0;
  std::string prefix_;
  std::map<std::string, std::string> refs_;
};

// The HTTPS download server (testdata/http/http_server.py over the test
// PKI) serving the fake packages under the names "_UriBase" leads to:
// "<base>viewer.files/ZIZ-Viewer-Latest-Linux-<ARM|ARM64>.deb" and
// "<base>quz.files/ZIZ-Server-Latest-Linux-<ARM|ARM64>.deb". Also makes
// the fakes and puts the fake dpkg in place.
class PkgServer {
public:
  PkgServer();
  // Releases every held download and fake (dpkg, the installed programs,
  // pkexec), so that none outlives the test.
  ~PkgServer();

  // "https://127.0.0.1:<port>/<mode>/<below>/": mode "dir" (with a
  // length), "dirchunked", "hold" or "holdchunked" (half the body, then
  // the rest after release()); below "pkgs" holds the packages, any other
  // name nothing (404).
  std::string uriBase(const std::string& mode = "dir", const std::string& below = "pkgs") const;
  // The program's arguments for that base and the test CA.
  std::vector<std::string> args(const std::string& mode = "dir",
                                const std::string& below = "pkgs") const;
  std::string certsPem() const;
  // Lets held downloads finish.
  void release();
  // The served files (below the --dir directory).
  std::vector<std::string> files() const;
  // How many requests for a target containing part came so far.
  int requests(const std::string& part);
  // Waits for a download to be held ("HELD" line).
  bool waitHeld(int limitMs = 20000);
  // Waits for a connection the server ended (client gone).
  bool waitClosed(int limitMs = 20000);
  ssltest::PeerProcess& peer() { return *peer_; }
  std::string fakes() const;

private:
  std::string served_;
  std::unique_ptr<ssltest::PeerProcess> peer_;
};

// The processes of this user in this sandbox (its mount namespace) whose
// command line (arguments joined by spaces) matches the regular
// expression, with their parents' ids.
struct ProcessInfo {
  pid_t pid;
  pid_t parent;
};
std::vector<ProcessInfo> findProcesses(const std::string& commandLine);

// The fakes' records (/tmp/road/records/<name>.log).
std::string records(const std::string& name);
// How many times the fake name started as the desktop user (uid 65534):
// one record line each.
int desktopStarts(const std::string& name);
// A switch file of the fakes (/tmp/road/<name>), e.g. "dpkg.exit".
void setFake(const std::string& name, const std::string& content);

// From the first page: the viewer alone chosen and its install started
// (fatal failures when a step fails; the caller checks HasFatalFailure).
void installViewerOnly(WizardProcess& w);

// The tracer's words in front of the program (WizardProcess's tracer):
// strace following every thread and child, quiet, no signals, its trace
// written to output, then options ("-e", "trace=...", ...), then the
// program's environment without the leak check (which cannot run under a
// tracer), then "--".
std::vector<std::string> tracerCommand(const std::string& output,
                                       const std::vector<std::string>& options);
// The package files (".deb") below dir, at any depth; none when it is not
// there.
std::vector<std::string> packageFilesBelow(const std::string& dir);

} // namespace wizardtest

// The road sandbox with the test program's X server: first in a wizard road
// test, in place of ROAD_SANDBOX(false).
#define WIZARD_SANDBOX()            \
  do {                              \
    wizardtest::prepareSandbox();   \
    ROAD_SANDBOX(false);            \
  } while (0)
