/*
 * Runs a setup program as a child process and drives it from a test through its Unix socket, its
 * log file and its X windows. WizardProcess forks the program, lets a thread reap it, and then
 * gives a MuiClient the socket path that holds the program's pid. Waits are mostly built on
 * waitUntil, which polls a condition against a wall-clock limit. Page and element names become
 * full references by asking the running program for its element list, and the matches are cached.
 * PkgServer serves fake packages over HTTPS and is set up before the program that takes its
 * arguments.
 */
#include "WizardProcess.h"

#include "zudadu/base/http/native/tests/HttpTestUtil.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

// POSIX leaves this declaration to the program; WizardProcess copies the list for its child.
extern char** environ;

namespace wizardtest {

namespace fs = std::filesystem;

namespace {

// Part of the settings folder, the log file name and the socket name, so it must match what the
// program itself uses for all three.
const char kApp[] = "ravazidedoraror";

std::string screenshotDir() { return std::string(ZZ_BINARY_DIR) + "/screenshots"; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A newline at the end adds no empty last entry, but empty lines in between are kept.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

// "svr.chk" gives two parts, an empty path gives none, and a dot at the end adds no empty part.
std::vector<std::string> splitDots(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream ss(path);
  std::string part;
  while (std::getline(ss, part, '.')) out.push_back(part);
  return out;
}

// 32 bytes hold "0x", the 16 digits of a 64-bit value and the final zero.
std::string hex(unsigned long w) {
  char id[32];
  snprintf(id, sizeof id, "0x%lx", w);
  return id;
}

} // namespace

// Does its work only as root while the phase name is still empty, so calls from later phases
// return at once.
void prepareSandbox() {
  if (*roadtest::phase() || geteuid() != 0) return;
  xtest::displayName();
  // The wizard's user writes the shots: the folder and the variant folder
  // of xtest::screenshot open to it, and shots an earlier run left as
  // another user handed over, so they can be replaced.
  for (const std::string& d : {screenshotDir(), screenshotDir() + "/" + xtest::variantName()}) {
    fs::create_directories(d);
    // Set explicitly because the umask cuts the mode of a newly made folder. With the sticky bit
    // users can add files but not replace those of others, hence the change of owner below.
    chmod(d.c_str(), 01777);
  }
  for (const auto& e : fs::directory_iterator(screenshotDir())) {
    // Numeric ids need no user entry. The result is dropped on purpose: "(void)!" quiets the
    // warning about an unused result.
    if (e.is_regular_file() && e.path().extension() == ".png")
      (void)!chown(e.path().c_str(), 65534, 65534);
  }
}

// The system clock rather than a steady one, so that values compare directly with the time stamps
// in the program's log.
int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::system_clock::now().time_since_epoch())
    .count();
}

// The condition is asked before the clock, so it runs at least once even with a limit of 0. The
// limit is looked at only between calls: a condition that blocks can overrun it.
bool waitUntil(const std::function<bool()>& cond, int limitMs) {
  int64_t deadline = wallMs() + limitMs;
  for (;;) {
    if (cond()) return true;
    if (wallMs() > deadline) return false;
    pause(20);
  }
}

// One pass from left to right that does not look at its own output again, so "&amp;lt;" becomes
// the text "&lt;" and not "<".
std::string plainText(const std::string& markup) {
  std::string out;
  for (size_t i = 0; i < markup.size(); i++) {
    char c = markup[i];
    if (c == '<') {
      size_t end = markup.find('>', i);
      // A tag that is not closed swallows the rest of the text.
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '&') {
      size_t end = markup.find(';', i);
      if (end == std::string::npos) {
        // An ampersand with no semicolon anywhere after it is plain text.
        out += c;
        continue;
      }
      std::string name = markup.substr(i + 1, end - i - 1);
      if (name == "amp") out += '&';
      else if (name == "lt") out += '<';
      else if (name == "gt") out += '>';
      else if (name == "quot") out += '"';
      else if (name == "apos") out += '\'';
      else if (!name.empty() && name[0] == '#') {
        // The name still carries its "#": for "&#x41;" it is "#x41", so the digits start at offset
        // 2 and give 65, "A". The decimal "&#65;" starts at offset 1.
        unsigned long cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                             ? strtoul(name.c_str() + 2, nullptr, 16)
                             : strtoul(name.c_str() + 1, nullptr, 10);
        if (cp < 0x80) {
          out += (char)cp;
        } else if (cp < 0x800) {
          // UTF-8 in two bytes: U+00E9 gives 0xC3 (0xE9 >> 6 is 3) and 0xA9 (the low six bits,
          // 0x29).
          out += (char)(0xC0 | (cp >> 6));
          out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          // UTF-8 in three bytes: U+20AC gives 0xE2, 0x82, 0xAC.
          out += (char)(0xE0 | (cp >> 12));
          out += (char)(0x80 | ((cp >> 6) & 0x3F));
          out += (char)(0x80 | (cp & 0x3F));
        } else {
          out += (char)(0xF0 | (cp >> 18));
          out += (char)(0x80 | ((cp >> 12) & 0x3F));
          out += (char)(0x80 | ((cp >> 6) & 0x3F));
          out += (char)(0x80 | (cp & 0x3F));
        }
      } else {
        // An unknown entity is copied whole, with its "&" and ";".
        out += markup.substr(i, end - i + 1);
      }
      // Stands on the semicolon; the loop's own step then moves past it.
      i = end;
    } else if (c == '\\' && i + 1 < markup.size()) {
      // A backslash before anything but n or r yields that character itself, so a doubled one
      // becomes a single one. A backslash at the very end of the text is kept by the last branch.
      char n = markup[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------- MuiClient

MuiClient::MuiClient(std::string path) : path_(std::move(path)) {}

MuiClient::~MuiClient() { drop(); }

// The buffer goes with the socket, since leftover bytes would be read as the start of a reply on
// the next connection. Calling it again without a connection does nothing more.
void MuiClient::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buf_.clear();
}

// Begins by dropping the old connection, so the result is that of a fresh attempt. It is read from
// fd_ and not from waitUntil, whose condition also turns true when the server's process is gone.
bool MuiClient::connect(int limitMs) {
  drop();
  waitUntil(
    [&] {
      // Ends the polling early without a connection: fd_ stays -1 and connect returns false.
      if (alive_ && !alive_()) return true;
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
      if (::connect(fd, (sockaddr*)&addr, sizeof addr) == 0) {
        fd_ = fd;
        return true;
      }
      // A socket whose connect failed is in an unspecified state by POSIX, so each try makes a new
      // one.
      close(fd);
      return false;
    },
    limitMs);
  return fd_ >= 0;
}

// Takes a point in time, not a duration, so that all the lines of one reply share a single limit.
bool MuiClient::readLine(std::string& line, int64_t deadlineMs) {
  for (;;) {
    // What is buffered comes first: a complete line already received is returned even when the
    // deadline has passed.
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      line = buf_.substr(0, nl);
      // One recv may bring several lines; the rest stays for the next call.
      buf_.erase(0, nl + 1);
      return true;
    }
    int64_t left = deadlineMs - wallMs();
    if (left <= 0) return false;
    pollfd p = {fd_, POLLIN, 0};
    int n = poll(&p, 1, (int)left);
    if (n < 0 && errno == EINTR) continue;
    // On a time limit the socket stays open, which is how reply tells "<timeout>" from "<closed>".
    if (n <= 0) return false;
    char data[65536];
    ssize_t got = recv(fd_, data, sizeof data, 0);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the other side closed the connection. A partial line in the buffer is thrown away
    // with it.
    if (got <= 0) {
      drop();
      return false;
    }
    buf_.append(data, (size_t)got);
  }
}

// Connects when there is no connection, so callers need not call connect first.
bool MuiClient::send(const std::string& line, int limitMs) {
  if (fd_ < 0 && !connect(limitMs)) return false;
  std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    // MSG_NOSIGNAL turns a write to a closed socket into an error; otherwise SIGPIPE would by
    // default end the whole test program.
    ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop();
      return false;
    }
    // A stream socket may take only part of the data, so the loop goes on from where it stopped.
    done += (size_t)n;
  }
  return true;
}

// Reads lines up to the empty one that ends the reply. If the limit or the connection breaks it
// off, the lines read so far are discarded and a single marker is returned.
std::vector<std::string> MuiClient::reply(int limitMs) {
  int64_t deadline = wallMs() + limitMs;
  std::vector<std::string> body;
  std::string got;
  auto fail = [&] {
    // A late reply would answer the next command: start afresh.
    bool closed = fd_ < 0;
    // Comes after closed was read, because dropping sets fd_ to -1 in both cases.
    drop();
    return std::vector<std::string>{closed ? "<closed>" : "<timeout>"};
  };
  if (fd_ < 0) return fail();
  if (!readLine(got, deadline)) return fail();
  // An empty body comes as an empty line followed by the closing one. The second has to be
  // consumed too, or the next command would take it for the start of its own reply.
  if (got.empty()) {
    if (!readLine(got, deadline)) return fail();
    return body;
  }
  body.push_back(got);
  for (;;) {
    if (!readLine(got, deadline)) return fail();
    if (got.empty()) return body;
    body.push_back(got);
  }
}

std::vector<std::string> MuiClient::cmd(const std::string& line, int limitMs) {
  if (!send(line, limitMs)) return {"<closed>"};
  return reply(limitMs);
}

// Compares the whole reply, so extra lines as well as the "<timeout>" and "<closed>" markers count
// as failure.
bool MuiClient::ok(const std::string& line, int limitMs) {
  return cmd(line, limitMs) == std::vector<std::string>{"1"};
}

// A line "shown 1" gives the key "shown" with "1"; a line without a space gives a key with an
// empty value. When the command fails, its marker ends up as a key, so looking up a real one finds
// nothing.
std::map<std::string, std::string> MuiClient::state(const std::string& ref) {
  std::map<std::string, std::string> out;
  for (const std::string& l : cmd("state " + ref)) {
    size_t sp = l.find(' ');
    out[l.substr(0, sp)] = sp == std::string::npos ? "" : l.substr(sp + 1);
  }
  return out;
}

// A failed command is not told apart here: its marker comes back as the text.
std::string MuiClient::listitems(const std::string& ref) {
  std::string out;
  for (const std::string& l : cmd("listitems " + ref)) out += (out.empty() ? "" : "\n") + l;
  return out;
}

bool MuiClient::waitFor(const std::function<bool()>& cond, int limitMs) {
  return waitUntil(cond, limitMs);
}

// ---------------------------------------------------------------- WizardProcess

// The child of pid (of its main thread) that runs the program, or -1 while
// there is none (a wrapper may start other children first, a tracer its
// probes).
static pid_t programChild(pid_t pid, const std::string& programPath) {
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::stringstream ss(filetest::readFile(path));
  std::error_code ec;
  // The "exe" link in /proc names the resolved file, so the program's path has its own links
  // resolved before the two are compared.
  fs::path program = fs::canonical(programPath, ec);
  for (pid_t child; ss >> child;) {
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
    if (!ec && exe == program) return child;
  }
  return -1;
}

// The order matters: the settings key is in place before the program starts, the program's pid is
// known before the socket path is built, and the reaper thread runs before anything asks whether
// the process is alive.
WizardProcess::WizardProcess(const std::vector<std::string>& args, const std::string& program,
                             const std::string& display,
                             const std::vector<std::string>& wrapper) {
  // Counts the runs within one test program, so that each has its own output file.
  static int runs = 0;
  xtest::displayName();  // DISPLAY of the test program's server
  std::string home = getenv("HOME") ? getenv("HOME") : roadtest::home();
  std::string store = home + "/.ziz/config.d/" + kApp + ".d";
  // Where something else stands at the settings folders (a link to
  // nothing), the test key is the one beside the program.
  std::error_code made;
  fs::create_directories(store, made);
  for (const std::string& d : {home + "/.ziz", home + "/.ziz/config.d", store})
    chmod(d.c_str(), 0700);
  // Left as it is when there already (HOME may be read-only by now).
  const std::string key = ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey";
  if (!made && filetest::readFile(store + "/TestFeaturesEnableKey") != filetest::readFile(key))
    fs::copy_file(key, store + "/TestFeaturesEnableKey", fs::copy_options::overwrite_existing);
  outPath_ = roadtest::dir() + "/wizard." + std::to_string(++runs) + ".out";

  // Everything the child needs is made before fork (other threads run).
  std::vector<std::string> argv = wrapper;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av;
  // The pointers lead into the strings of argv, which must not change from here until the exec;
  // the same holds for ev and envText.
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  std::vector<std::string> envText;
  // The inherited DISPLAY is left out only when another one is given, so the child does not see
  // two.
  for (char** e = environ; *e; e++)
    if (display.empty() || strncmp(*e, "DISPLAY=", 8) != 0) envText.emplace_back(*e);
  if (!display.empty()) envText.push_back("DISPLAY=" + display);
  std::vector<char*> ev;
  for (std::string& e : envText) ev.push_back(e.data());
  ev.push_back(nullptr);
  // Close-on-exec applies to this descriptor alone: the copies that dup2 puts at 1 and 2 lack the
  // flag and survive the exec.
  int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  fflush(nullptr);
  child_ = fork();
  // After a fork in a program with threads another thread's lock, such as the heap's, may stay
  // held forever in the child. So nothing is allocated here. A plain program is run by its path,
  // while a wrapper's name is looked up in PATH.
  if (child_ == 0) {
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Descriptors the test program opened without close-on-exec must not leak into the child,
    // where they could hold sockets or pipes open.
    for (int fd = 3; fd < 1024; fd++) close(fd);
    (wrapper.empty() ? execve : execvpe)(av[0], av.data(), ev.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the test program; 127 then shows up as the exit code.
    _exit(127);
  }
  close(out);
  close(null);
  EXPECT_GT(child_, 0) << "fork";
  pid_ = child_;
  if (child_ > 0 && !wrapper.empty()) {
    // Until the program is found below the wrapper, its pid counts as unknown. If it is not found
    // in time, pid_ stays -1 and the destructor signals the wrapper instead.
    pid_ = -1;
    EXPECT_TRUE(waitUntil([&] { return (pid_ = programChild(child_, program)) > 0; }))
      << "no program under " << wrapper[0];
  }
  if (child_ > 0) {
    // The one place that waits for the child, so other methods look at exited_ rather than calling
    // waitpid, which can collect the status just once.
    reaper_ = std::thread([this] {
      int st = 0;
      while (waitpid(child_, &st, 0) < 0 && errno == EINTR) {
      }
      // exitMs_ and status_ are plain fields, so they are written before the atomic exited_: a
      // thread that sees it true also sees both values.
      exitMs_ = wallMs();
      // An exit with 3 gives 3, an end by SIGKILL gives -9.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1;
      exited_ = true;
    });
  } else {
    // With no child there is no thread to set this; waits for the exit then return at once.
    exited_ = true;
  }
  mui_ = std::make_unique<MuiClient>("/tmp/.ziz-" + std::to_string(geteuid()) + "/" + kApp +
                                     ".MuiComms." + std::to_string(pid_));
  mui_->setAlive([this] { return !exited_; });
}

WizardProcess::~WizardProcess() {
  if (child_ > 0 && !exited_) {
    // The program is asked first, not its wrapper, so that a wrapper can end by itself after its
    // child. After five seconds both are killed.
    kill(pid_ > 0 ? pid_ : child_, SIGTERM);
    if (!waitExit(5000)) {
      if (pid_ > 0) kill(pid_, SIGKILL);
      kill(child_, SIGKILL);
    }
  }
  // Must come before the members go: the thread uses them, and destroying a std::thread that is
  // still joinable ends the test program.
  if (reaper_.joinable()) reaper_.join();
}

bool WizardProcess::waitExit(int limitMs) {
  return waitUntil([&] { return exited_.load(); }, limitMs);
}

std::string WizardProcess::output() const { return filetest::readFile(outPath_); }

// Finds what stands before the page ids, once. For a listed "pager.initial" it is "pager.";
// prefix_ holds "." when the page was found without anything in front, and stays empty while it
// was not found, so the next call asks again.
std::string WizardProcess::pagePrefix() {
  if (!prefix_.empty()) return prefix_ == "." ? "" : prefix_;
  for (const std::string& l : mui_->cmd("lists SetupDlg")) {
    std::string path = l.substr(0, l.find(' '));
    std::vector<std::string> parts = splitDots(path);
    if (!parts.empty() && parts.back() == "initial") {
      prefix_ = path.substr(0, path.size() - strlen("initial"));
      // A pager without a name: the pages are the dialog's direct names.
      if (prefix_.empty()) prefix_ = ".";
      break;
    }
  }
  return prefix_ == "." ? "" : prefix_;
}

// With the prefix "pager." and a listed "pager.choosePkg.row.svr.chk", "choosePkg.svr.chk" leaves
// row, svr and chk below the page. Row is passed over, the other two match in order, and the full
// listed path becomes the reference.
std::string WizardProcess::el(const std::string& pageAndPath) {
  auto cached = refs_.find(pageAndPath);
  if (cached != refs_.end()) return cached->second;
  std::string prefix = pagePrefix();
  std::vector<std::string> want = splitDots(pageAndPath);
  std::string direct = "SetupDlg." + prefix + pageAndPath;
  if (want.size() <= 1) return direct;
  // The first listed element below the page whose names end with the last
  // wanted name and hold the others in order.
  std::string root = prefix + want[0] + ".";
  for (const std::string& l : mui_->cmd("lists SetupDlg")) {
    std::string path = l.substr(0, l.find(' '));
    if (path.compare(0, root.size(), root) != 0) continue;
    std::vector<std::string> have = splitDots(path.substr(root.size()));
    if (have.empty() || have.back() != want.back()) continue;
    // Starts at 1 because want[0], the page, was already matched by root.
    size_t w = 1;
    for (const std::string& h : have)
      if (w < want.size() && h == want[w]) w++;
    if (w == want.size()) {
      // Only a match is remembered. The direct name returned at the end is not, so an element that
      // appears later can still be found.
      refs_[pageAndPath] = "SetupDlg." + path;
      return refs_[pageAndPath];
    }
  }
  return direct;
}

bool WizardProcess::onPage(const std::string& id) {
  // pagePrefix runs first and fills prefix_. An empty result alone could also mean a pager without
  // a name, where prefix_ is "."; both are empty only while no page was found.
  if (pagePrefix().empty() && prefix_.empty()) return false;
  return mui_->state(el(id))["shown"] == "1";
}

bool WizardProcess::waitPage(const std::string& id, int limitMs) {
  // The end of the process also ends the wait, and the last test turns that into false.
  return waitUntil([&] { return exited_ || onPage(id); }, limitMs) && !exited_;
}

// Asks page by page, with at least one command for each id tried, and returns the first one shown.
std::string WizardProcess::page() {
  for (const char* id : {"initial", "choosePkg", "download", "install", "signInChoose", "signingIn",
                         "applyToken", "simpleLaunch", "error", "settings"})
    if (onPage(id)) return id;
  return "";
}

std::string WizardProcess::text(const std::string& pageAndPath) {
  return plainText(mui_->state(el(pageAndPath))["label"]);
}

std::string WizardProcess::stateOf(const std::string& pageAndPath, const std::string& key) {
  auto s = mui_->state(el(pageAndPath));
  auto it = s.find(key);
  return it == s.end() ? "" : it->second;
}

// ---------------------------------------------------------------- the log

std::string WizardProcess::logPath() const {
  const char* home = getenv("HOME");
  return std::string(home ? home : roadtest::home().c_str()) + "/.ziz/" + kApp + ".log";
}

std::vector<LogLine> WizardProcess::logLines() const { return readLogLines(logPath()); }

std::vector<LogLine> readLogLines(const std::string& path) {
  // "<7> 2026-12-13T02:03:44.123Z host ravazidedoraror[42]: SetupDlg: text"
  static const std::regex re(
    "^<\\d+> (\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})Z \\S+ "
    "[^ \\[]+\\[\\d+\\]: ([^:]*): (.*)$");
  std::vector<LogLine> out;
  for (const std::string& l : splitLines(filetest::readFile(path))) {
    std::smatch m;
    // Lines of any other shape, such as the further lines of a message with line breaks, are left
    // out.
    if (!std::regex_match(l, m, re)) continue;
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    LogLine line;
    // timegm reads the fields as UTC, which the "Z" of the stamp calls for; mktime would apply the
    // local time zone.
    line.ms = (int64_t)timegm(&tm) * 1000 + std::stoi(m[7]);
    line.source = m[8];
    line.text = m[9];
    out.push_back(line);
  }
  return out;
}

// Reads the whole log anew on each call, so waitLog sees lines as they are added. When nothing
// matches, *line is left untouched.
bool WizardProcess::findLog(const std::string& text, LogLine* line,
                            const std::string& source) const {
  for (const LogLine& l : logLines()) {
    if (l.text.find(text) == std::string::npos) continue;
    if (!source.empty() && l.source != source) continue;
    if (line) *line = l;
    return true;
  }
  return false;
}

bool WizardProcess::waitLog(const std::string& text, int limitMs, const std::string& source) {
  return waitUntil([&] { return findLog(text, nullptr, source); }, limitMs);
}

// Compares the whole text, unlike findLog, which accepts a part of it.
int WizardProcess::logCount(const std::string& text) const {
  int n = 0;
  for (const LogLine& l : logLines()) n += l.text == text;
  return n;
}

std::string WizardProcess::diagnostics() const {
  auto tail = [](const std::string& s) {
    // Keeps the last 6000 bytes, so a long log does not bury the failure message.
    return s.size() > 6000 ? "..." + s.substr(s.size() - 6000) : s;
  };
  std::string end = exited_ ? "\n--- exit code " + std::to_string(status_) : "\n--- running";
  return end + "\n--- log " + logPath() + ":\n" + tail(filetest::readFile(logPath())) +
         "\n--- output:\n" + tail(output());
}

// ---------------------------------------------------------------- windows

std::vector<unsigned long> WizardProcess::visibleWindows() {
  std::string out;
  // The ids are printed in decimal, one to a line. The exit status is ignored: no output simply
  // means no visible window.
  xtest::run("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null", &out);
  std::vector<unsigned long> ids;
  for (const std::string& l : splitLines(out))
    if (!l.empty()) ids.push_back(strtoul(l.c_str(), nullptr, 10));
  return ids;
}

// The first id found is kept for good, while a failed wait leaves 0 and the next call looks again.
// Its first use belongs before a box is up, as waitBox takes every other window for the box.
unsigned long WizardProcess::window(int limitMs) {
  if (window_) return window_;
  waitUntil(
    [&] {
      std::vector<unsigned long> ids = visibleWindows();
      if (ids.empty()) return false;
      window_ = ids[0];
      return true;
    },
    limitMs);
  return window_;
}

unsigned long WizardProcess::waitBox(int limitMs) {
  unsigned long main = window();
  unsigned long box = 0;
  waitUntil(
    [&] {
      for (unsigned long w : visibleWindows())
        if (w != main) box = w;
      return box != 0;
    },
    limitMs);
  return box;
}

std::string WizardProcess::windowName(unsigned long w) {
  std::string out;
  xtest::run("xdotool getwindowname " + std::to_string(w) + " 2>/dev/null", &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::pair<int, int> WizardProcess::windowSize(unsigned long w) {
  XWindowAttributes attr;
  if (!XGetWindowAttributes(xtest::client(), w, &attr)) return {0, 0};
  return {attr.width, attr.height};
}

// The limit applies twice, once to the box's coming and once to its going. Without a box nothing
// is typed and the result is false.
bool WizardProcess::answerBox(bool other, int limitMs) {
  unsigned long box = waitBox(limitMs);
  return box && boxKeys(box, other ? "shift+Tab Return" : "Return", limitMs);
}

bool WizardProcess::keys(const std::string& names) {
  unsigned long w = window();
  if (!w) return false;
  // The names go unquoted into the shell command, so "shift+Tab Return" arrives as two keys typed
  // one after the other.
  return xtest::run("xdotool windowfocus " + std::to_string(w) + " key --delay 40 " + names +
                    " 2>/dev/null") == 0;
}

bool WizardProcess::boxKeys(unsigned long box, const std::string& names, int limitMs) {
  auto shown = [&] {
    for (unsigned long w : visibleWindows())
      if (w == box) return true;
    return false;
  };
  int64_t deadline = wallMs() + limitMs;
  // Keys that come before the box takes input are lost: typed again while
  // it stays.
  while (shown()) {
    if (wallMs() > deadline) return false;
    xtest::run("xdotool windowfocus " + std::to_string(box) + " key " + names + " 2>/dev/null");
    // Gives the box up to three seconds to go before the keys are typed again. A box that is
    // already gone when boxKeys is called gets no keys and counts as answered.
    waitUntil([&] { return !shown(); }, 3000);
  }
  return true;
}

bool WizardProcess::doubleClick(int x, int y) {
  Display* dpy = xtest::client();
  int rx = 0, ry = 0;
  Window child;
  // xdotool moves the pointer in screen coordinates, so the point is translated from the window to
  // the root window first. child has to be passed although its value is not needed.
  if (!XTranslateCoordinates(dpy, window(), DefaultRootWindow(dpy), x, y, &rx, &ry, &child))
    return false;
  return xtest::run("xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry) +
                    " click --repeat 2 --delay 80 1") == 0;
}

// Builds the message a window manager sends for its close button: format 32, the WM_DELETE_WINDOW
// atom, then a time stamp. The program may answer it with a box, so this does not wait for an end.
void WizardProcess::requestClose() {
  Display* dpy = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window();
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server hands the event to the client that created the window.
  XSendEvent(dpy, window(), False, NoEventMask, &ev);
  // Pushes the event out of Xlib's buffer and waits until the server has processed it.
  XSync(dpy, False);
}

bool WizardProcess::screenshot(const std::string& name, unsigned long w) {
  if (!w) w = window();
  if (!w) return false;
  std::string shot = roadtest::dir() + "/shot.xwd";
  std::string prev;
  // Kept once two shots in a row agree: the page is painted.
  for (int i = 0; i < 40; i++) {
    if (xtest::run("xwd -silent -id " + hex(w) + " > " + shot) != 0) return false;
    std::string cur = filetest::readFile(shot);
    if (!cur.empty() && cur == prev) break;
    prev = cur;
    pause(30);
  }
  std::string png = screenshotDir() + "/" + name + ".png";
  // The name stands in single quotes within a shell command, so it must not contain one itself.
  return xtest::run("convert xwd:" + shot + " png:'" + png + "'") == 0;
}

// ---------------------------------------------------------------- PkgServer

PkgServer::PkgServer() {
  std::string fk = fakes();
  EXPECT_EQ(0, roadtest::runStatus("bash " ZZ_SOURCE_DIR "/testdata/setup/make_fakes.sh " + fk));
  // The sandbox's /usr/bin is an overlay whose upper directory is ours.
  fs::remove("/usr/bin/dpkg");
  // Without an overwrite option the copy fails on an existing file, which is why the old one is
  // removed first.
  fs::copy_file(fk + "/dpkg", "/usr/bin/dpkg");
  served_ = roadtest::dir() + "/served";
  // The same fake package is served under both names, so the program gets one whichever of the two
  // it asks for.
  for (const char* arch : {"ARM", "ARM64"}) {
    fs::create_directories(served_ + "/pkgs/viewer.files");
    fs::create_directories(served_ + "/pkgs/quz.files");
    fs::copy_file(fk + "/ziz-viewer.deb",
                  served_ + "/pkgs/viewer.files/ZIZ-Viewer-Latest-Linux-" + arch + ".deb",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fk + "/ziz-server.deb",
                  served_ + "/pkgs/quz.files/ZIZ-Server-Latest-Linux-" + arch + ".deb",
                  fs::copy_options::overwrite_existing);
  }
  // Started last, once the files to serve are in place.
  peer_ = httptest::startHttpServer(true, {"--dir", served_});
}

PkgServer::~PkgServer() {
  // Nothing held outlives the test, whatever it left undone.
  release();
  // Opening the stream creates the file, which is left empty.
  for (const char* name : {"dpkg", "quzviewer", "quzservice", "vuzozudor-x11", "pkexec"})
    std::ofstream(roadtest::dir() + "/" + name + ".release") << "";
}

std::string PkgServer::fakes() const { return roadtest::dir() + "/fakes"; }

std::string PkgServer::uriBase(const std::string& mode, const std::string& below) const {
  return "https://127.0.0.1:" + std::to_string(peer_->port) + "/" + mode + "/" + below + "/";
}

std::vector<std::string> PkgServer::args(const std::string& mode, const std::string& below) const {
  return {"-_UriBase=" + uriBase(mode, below), "-_CertsPem=" + certsPem()};
}

std::string PkgServer::certsPem() const { return ssltest::pkiPath("root.pem"); }

// The ".go" files made by release have another extension, so they do not show up here.
std::vector<std::string> PkgServer::files() const {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(served_))
    if (e.is_regular_file() && e.path().extension() == ".deb") out.push_back(e.path());
  return out;
}

void PkgServer::release() {
  for (const std::string& f : files()) std::ofstream(f + ".go") << "go\n";
}

int PkgServer::requests(const std::string& part) {
  int n = 0;
  // rfind with position 0 looks only at the start of the line; the part may stand anywhere in it.
  for (const std::string& l : splitLines(peer_->allOutput()))
    if (l.rfind("REQUEST ", 0) == 0 && l.find(part) != std::string::npos) n++;
  return n;
}

bool PkgServer::waitHeld(int limitMs) {
  std::string r = peer_->waitLine("HELD ", limitMs);
  // waitLine reports failure through these two texts instead of a line.
  return r != "<timed out>" && r != "<ended>";
}

bool PkgServer::waitClosed(int limitMs) {
  std::string r = peer_->waitLine("CLOSED", limitMs);
  return r != "<timed out>" && r != "<ended>";
}

// The expression may match anywhere in the command line; anchor it with "^" or "$" to be stricter.
std::vector<ProcessInfo> findProcesses(const std::string& commandLine) {
  std::regex re(commandLine);
  std::vector<ProcessInfo> out;
  std::error_code ec;
  // Only this sandbox's processes: another road test running at the same
  // time has the same user and paths but a mount namespace of its own.
  auto mountNs = [](const std::string& proc) {
    std::error_code e;
    return fs::read_symlink(proc + "/ns/mnt", e).string();
  };
  const std::string ownNs = mountNs("/proc/self");
  // A process that ends while it is looked at (its files gone, or read
  // with ESRCH) is not listed.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string proc = it->path().string();
    std::string name = it->path().filename();
    // Only the entries of /proc made of digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    // A link that cannot be read gives an empty name, which does not match our own.
    if (mountNs(proc) != ownNs) continue;
    std::string cmd = filetest::readFile(proc + "/cmdline");
    if (cmd.empty()) continue;  // a zombie, or gone
    if (cmd.back() == '\0') cmd.pop_back();
    // Arguments are separated by zero bytes: "a", 0, "b", 0 loses its last byte and becomes "a b".
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (!std::regex_search(cmd, re)) continue;
    std::string status = filetest::readFile(proc + "/status");
    size_t at = status.find("PPid:\t");
    if (at == std::string::npos) continue;
    // 6 is the length of "PPid:" and the tab after it.
    out.push_back({(pid_t)atoi(name.c_str()), (pid_t)atoi(status.c_str() + at + 6)});
  }
  return out;
}

std::string records(const std::string& name) {
  return filetest::readFile(roadtest::dir() + "/records/" + name + ".log");
}

int desktopStarts(const std::string& name) {
  // The newline put in front lets the first record match as well, and requiring one keeps the
  // number from matching in the middle of a line.
  std::string r = "\n" + records(name);
  int starts = 0;
  for (size_t at = r.find("\n65534 "); at != std::string::npos; at = r.find("\n65534 ", at + 1))
    starts++;
  return starts;
}

void setFake(const std::string& name, const std::string& content) {
  std::ofstream(roadtest::dir() + "/" + name) << content;
}

// The assertions return from this function on failure, so a later step is not tried on a page that
// did not come.
void installViewerOnly(WizardProcess& w) {
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.choosePkg")));
  ASSERT_TRUE(w.waitPage("choosePkg")) << w.diagnostics();
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.svr.chk"), false));
  ASSERT_TRUE(w.mui().click(w.el("choosePkg.install")));
}

std::vector<std::string> tracerCommand(const std::string& output,
                                       const std::vector<std::string>& options) {
  std::vector<std::string> out = {"strace", "-f", "--seccomp-bpf", "-qq", "-e", "signal=none",
                                  "-o", output};
  out.insert(out.end(), options.begin(), options.end());
  const char* asan = getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one follows a colon: "a=1" becomes
  // "a=1:detect_leaks=0". "-E" sets the variable for the traced program, not for strace.
  out.insert(out.end(), {"-E", std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                 (asan && *asan ? ":" : "") + "detect_leaks=0",
                         "--"});
  return out;
}

std::vector<std::string> packageFilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code a missing folder gives the end iterator instead of an exception, and so an
  // empty list.
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".deb") out.push_back(it->path());
  return out;
}

} // namespace wizardtest
