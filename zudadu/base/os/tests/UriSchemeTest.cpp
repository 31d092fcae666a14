// Desktop entry and URI-scheme registration with the real freedesktop tools
// under a temporary HOME, the Exec-line quoting, and the URL opener.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/OpenUrl.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Markup.h"
#include "ProcTestUtil.h"
#include "TestUtil.h"
#include "RoleTestUtil.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using launchtest::messageOf;
using proctest::loopUntil;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// A temporary HOME with the XDG directories inside it, set in the calling
// (isolated) process only.
void useHome(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  unsetenv("KDE_FULL_SESSION");
  unsetenv("GNOME_DESKTOP_SESSION_ID");
}

void writeTool(const std::string& path, const std::string& body) {
  ostest::writeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An executable at path of this machine's kind whose interpreter (the
// loader its header names) is interpreter: only its header and that name,
// enough for the system to look at the interpreter before it would load
// anything.
void writeElfWithInterpreter(const std::string& path, const std::string& interpreter) {
  Elf64_Ehdr header = {};
  memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
#if defined(__x86_64__)
  header.e_machine = EM_X86_64;
#elif defined(__aarch64__)
  header.e_machine = EM_AARCH64;
#endif
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  Elf64_Phdr interp = {};
  interp.p_type = PT_INTERP;
  interp.p_offset = sizeof header + sizeof interp;
  interp.p_filesz = interp.p_memsz = interpreter.size() + 1;
  interp.p_flags = PF_R;
  interp.p_align = 1;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&interp), sizeof interp);
  bytes.append(interpreter.c_str(), interpreter.size() + 1);
  ostest::writeFile(path, bytes);
  chmod(path.c_str(), 0755);
}

// Turns the loop in short waits until pred holds: a file that appears does
// not wake the loop.
template <typename Pred> bool turnUntil(io::FdSelectManager& m, Pred pred) {
  int64_t deadline = proctest::nowMs() + 10000;
  while (!pred()) {
    if (proctest::nowMs() > deadline) return false;
    m.wait(10);
  }
  return true;
}

// The name of a kind of fault, as tests show it.
std::string faultName(plat::TrustFault fault) { return plat::trustFaultName(fault); }

// The refusal an error carries, with the type that carries it
// ("RegistrationRefused", or "ProgramRefused" and its first place); null
// for an error that carries none.
const plat::TrustRefusal* refusalOf(const plat::Exception* e, std::string& type) {
  if (auto* refused = dynamic_cast<const os::RegistrationRefused*>(e)) {
    type = "RegistrationRefused";
    return &refused->refusal;
  }
  auto* refused = dynamic_cast<const os::ProgramRefused*>(e);
  if (!refused || refused->places.empty()) return nullptr;
  type = "ProgramRefused";
  return &refused->places[0].refusal;
}

// What a registration reported: the number of calls and the last error
// message ("" for success).
struct Outcome : os::UriSchemeHandler::Callback {
  // A refusal also names its entry at fault and the kind: " [at <path>,
  // <kind>]" for the registration's own, " [copy at <path>, <kind>]" for
  // the first place of a refusal of every place the program could run
  // from; its second name, when it has one, follows the kind (", <name>").
  void uriSchemeRegistered(os::UriSchemeHandler*, const plat::Exception* e) override {
    calls++;
    error = e ? e->message : "";
    std::string type;
    if (const plat::TrustRefusal* r = refusalOf(e, type))
      error += std::string(type == "ProgramRefused" ? " [copy at " : " [at ") +
               (r->path.get() ? r->path.c_str() : "-") + ", " + faultName(r->fault) +
               (r->related.get() ? std::string(", ") + r->related.c_str() : "") + "]";
  }
  int calls = 0;
  std::string error = "none";
};

// Registers scheme with the given holder settings and runs the loop until
// the tools have ended; the holder, or null (with the reason in why) when
// the outcome differs from expectedError.
std::unique_ptr<os::UriSchemeHandler> registerAndWait(
  io::FdSelectManager& m, const char* scheme, bool unregister, const std::string& expectedError,
  std::string& why, const os::detail::DesktopTools& tools = os::detail::DesktopTools()) {
  Outcome outcome;
  auto h = std::make_unique<os::UriSchemeHandler>(scheme, unregister, &outcome, tools);
  // The program's copy may take a while on a loaded machine.
  if (!loopUntil(m, [&] { return outcome.calls > 0; }, 60000)) why = "no outcome";
  else if (outcome.error != expectedError) why = "outcome '" + outcome.error + "'";
  else if (h->isPending() || h->isRegistered() != expectedError.empty()) why = "holder state";
  else return h;
  return nullptr;
}

TEST(UriScheme, ApplicationsDirFollowsHome) {
  ostest::TempDir home("urihome");
  EXPECT_EQ("", proctest::isolated([&] {
    setenv("HOME", (home.path + "/").c_str(), 1);
    PT_CHECK_EQ(std::string(os::getApplicationsDir().c_str()),
                home.path + "/.local/share/applications");
    setenv("HOME", home.path.c_str(), 1);
    PT_CHECK_EQ(std::string(os::getApplicationsDir().c_str()),
                home.path + "/.local/share/applications");
    for (const char* bad : {"", "/nonexistent/dir", "/etc/passwd"}) {
      setenv("HOME", bad, 1);
      PT_CHECK_EQ(messageOf([] { os::getApplicationsDir(); }), std::string("HOME dir not found"));
    }
    unsetenv("HOME");
    PT_CHECK_EQ(messageOf([] { os::getApplicationsDir(); }), std::string("HOME dir not found"));
    return std::string();
  }));
}

TEST(UriScheme, ExecWordIsQuotedOnlyWhenNeeded) {
  struct Case {
    const char* path;
    const char* word;
  } cases[] = {
    {"/usr/bin/ravazidedoraror", "/usr/bin/ravazidedoraror"},
    {"/opt/a-b_c.d/x+y=z,1", "/opt/a-b_c.d/x+y=z,1"},
    {"/opt/my app/bin", "\"/opt/my app/bin\""},
    {"/opt/it's", "\"/opt/it's\""},
    {"/opt/q\"uote", "\"/opt/q\\\\\"uote\""},
    {"/opt/$HOME`x`", "\"/opt/\\\\$HOME\\\\`x\\\\`\""},
    {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    {"/opt/100%", "/opt/100%%"},
    {"/opt/50% off", "\"/opt/50%% off\""},
    {"/opt/tab\there", "\"/opt/tab\\there\""},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.word, os::desktopExecWord(c.path).c_str()) << c.path;
}

// Quoted entries are accepted by the desktop's own validator.
TEST(UriScheme, QuotedEntryValidates) {
  ostest::TempDir dir("urival");
  std::string file = dir / "zzq.desktop";
  ostest::writeFile(file, os::desktopEntryText("Setup", "/opt/my app/b\\in$", "zzq").c_str());
  EXPECT_EQ("", run("desktop-file-validate '" + file + "' 2>&1"));
}

// A line break in the display name cannot add a line (say an Exec line) to
// the entry: the name is written with the file's escapes.
TEST(UriScheme, DisplayNameStaysOneLine) {
  EXPECT_EQ(std::string("[Desktop Entry]\nType=Application\nName=Set\\nExec=x \\\\ up\n"
                        "Exec=/usr/bin/zz -uri %u\nMimeType=x-scheme-handler/zzn;\nNoDisplay=true\n"),
            os::desktopEntryText("Set\nExec=x \\ up", "/usr/bin/zz", "zzn").c_str());
}

TEST(UriScheme, RegisterWithTheRealToolsThenUnregister) {
  ostest::TempDir home("urireg");
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home.path);
    io::FdSelectManager m;
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Zee\xc2\xae Setup");
    std::string scheme = "com.zezuvuz.zztest";
    std::string why;
    os::detail::DesktopTools tools;
    tools.alwaysCopy = true;  // this test program's own path may serve
    auto holder = registerAndWait(m, scheme.c_str(), false, "", why, tools);
    PT_CHECK_EQ(why, std::string());
    std::string name = holder->getFileName();
    holder.reset();  // kept: it was not to unregister
    PT_CHECK_EQ(name, scheme + ".desktop");
    std::string dir = home.path + "/.local/share/applications";
    struct stat st;
    PT_CHECK(stat(dir.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
    // The command names a private copy of the running program below HOME.
    std::string copy = home.path + "/.local/share/app/app";
    PT_CHECK_EQ(ostest::readFile(dir + "/" + name),
                "[Desktop Entry]\nType=Application\nName=Zee Setup\nExec=" + copy +
                  " -uri %u\nMimeType=x-scheme-handler/" + scheme + ";\nNoDisplay=true\n");
    PT_CHECK(ostest::readFile(copy) == ostest::readFile("/proc/self/exe"));
    PT_CHECK(stat(copy.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700);
    PT_CHECK(stat((home.path + "/.local/share/app").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
    PT_CHECK_EQ(run("xdg-mime query default x-scheme-handler/" + scheme + " 2>/dev/null"),
                name + "\n");
    // update-desktop-database ran on the directory.
    PT_CHECK(ostest::readFile(dir + "/mimeinfo.cache").find("x-scheme-handler/" + scheme + "=" +
                                                            name) != std::string::npos);

    // The entry and the copy go; then the database update runs on its own.
    os::unregisterUriScheme(name.c_str());
    PT_CHECK(loopUntil(m, [&] {
      return access((dir + "/" + name).c_str(), F_OK) != 0 && access(copy.c_str(), F_OK) != 0 &&
             ostest::readFile(dir + "/mimeinfo.cache").find(scheme) == std::string::npos;
    }, 60000));
    os::unregisterUriScheme(name.c_str());  // again: nothing to do, no failure
    return std::string();
  }, 120000));
}

TEST(UriScheme, HolderRegistersAndUnregisters) {
  ostest::TempDir home("uriholder");
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home.path);
    io::FdSelectManager m;
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
    std::string file = home.path + "/.local/share/applications/zzhold.desktop";
    std::string why;
    {
      auto keep = registerAndWait(m, "zzhold", false, "", why);
      PT_CHECK_EQ(why, std::string());
      PT_CHECK_EQ(std::string(keep->getFileName()), std::string("zzhold.desktop"));
    }
    PT_CHECK(access(file.c_str(), F_OK) == 0);
    {
      auto drop = registerAndWait(m, "zzhold", true, "", why);
      PT_CHECK_EQ(why, std::string());
      PT_CHECK(access(file.c_str(), F_OK) == 0);
    }
    std::string cache = home.path + "/.local/share/applications/mimeinfo.cache";
    PT_CHECK(loopUntil(m, [&] {
      return access(file.c_str(), F_OK) != 0 &&
             ostest::readFile(cache).find("zzhold") == std::string::npos;
    }, 60000));
    return std::string();
  }, 120000));
}

// The entry lies where no other user can replace it: with HOME below a
// folder others may write, the applications folder is refused before any
// copy or entry is made, and the reason reaches the callback.
TEST(UriScheme, HomeOthersMayWriteRegistersNothing) {
  ostest::TempDir base("urishared");
  std::string shared = base / "shared";
  std::string home = shared + "/home";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
  ASSERT_EQ(0, chmod(shared.c_str(), 0777));
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home);
    io::FdSelectManager m;
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
    std::string why;
    os::detail::DesktopTools tools;
    tools.alwaysCopy = true;  // this test program's own path may serve
    auto h = registerAndWait(m, "zzshared", true,
                             shared + " is writable by other users (mode 0777) [at " + shared +
                               ", writableByOthers]",
                             why, tools);
    PT_CHECK_EQ(why, std::string());
    PT_CHECK(access((home + "/.local/share/applications/zzshared.desktop").c_str(), F_OK) != 0);
    PT_CHECK(access((home + "/.local/share/app").c_str(), F_OK) != 0);
    return std::string();
  }, 120000));
}

// HOME's path holds a "%" (the copy's would need the Exec line's "%%",
// which some launchers do not read) or is not UTF-8 (launchers then find
// no Exec line): no copy is ever made, no entry is written, and the
// refusal names HOME as the environment gives it.
TEST(UriScheme, HomeLaunchersDoNotReadRegistersNothing) {
  struct Case {
    const char* folder;
    const char* why;
  } cases[] = {
    {"ho%me", "holds a \"%\""},
    {"caf\xe9", "is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    ostest::TempDir base("uripct");
    std::string home = base / c.folder;
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    EXPECT_EQ("", proctest::isolated([&] {
      useHome(home);
      io::FdSelectManager m;
      os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
      std::string why;
      os::detail::DesktopTools tools;
      tools.alwaysCopy = true;  // this test program's own path may serve
      auto h = registerAndWait(m, "zzpct", true,
                               "The home folder " + home + " " + c.why +
                                 ", which launchers do not read in an entry [at " + home +
                                 ", unreadablePath]",
                               why, tools);
      PT_CHECK_EQ(why, std::string());
      PT_CHECK(access((home + "/.local/share/applications/zzpct.desktop").c_str(), F_OK) != 0);
      PT_CHECK(access((home + "/.local/share/app").c_str(), F_OK) != 0);
      return std::string();
    }, 120000)) << c.folder;
  }
}

// A folder of owner's with mode (umask aside).
bool makeDir(const std::string& path, unsigned owner, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 && chown(path.c_str(), owner, owner) == 0 &&
         chmod(path.c_str(), mode) == 0;
}

// A layout of the desktop user's HOME (uid 65534) and what registering
// there gives: registered, or the refusal's type, kind, entry and text.
struct Layout {
  const char* what;
  std::function<bool()> make;  // as root, in the case's mounts
  int mimeStatus, updateStatus;  // the desktop tools' exit statuses
  // "registered", or "<type>|<kind>|<path>[|<second name>]", the kind with
  // "@own" where the folder may be made the user's own (inside HOME by its
  // real path, on HOME's mount, no mount point), "@mount(<mount point>)"
  // where a mount brings it into HOME, "@nosearch" where a folder's mode
  // gives the user no search, "@filelink" where the user's link named is at
  // a file's place, "@file" for a file and "@movable" where the user may
  // move it out of its folder.
  std::string outcome;
  std::string text;     // the refusal's text; "": the walk's own wording
};

// Runs each layout in a private /tmp (HOME /tmp/v/home, the user's 0700)
// as the desktop user, with desktop tools that end with the layout's
// statuses. The outcome must be the layout's, the refusal's entry must
// exist (and a refusal of the copy's folders carry HOME); at the report
// the copy and the entry naming it are there when it registered or a tool
// failed, neither otherwise; once the holder (which unregisters) is gone
// nothing is left.
// "" or the failures.
std::string runLayouts(const std::vector<Layout>& layouts) {
  const std::string home = "/tmp/v/home", apps = home + "/.local/share/applications";
  const std::string entry = apps + "/zzlay.desktop", copy = home + "/.local/share/app/app";
  std::string failures;
  for (const Layout& l : layouts) {
    std::string failed = proctest::isolated([&] {
      std::string failed = proctest::privateTmp();
      if (!failed.empty()) return failed;
      PT_CHECK(makeDir("/tmp/v", 65534, 0755) && makeDir(home, 65534, 0700));
      PT_CHECK(makeDir("/tmp/tools", 0, 0755));
      writeTool("/tmp/tools/xdg-mime", "exit " + std::to_string(l.mimeStatus) + "\n");
      writeTool("/tmp/tools/update-desktop-database",
                "exit " + std::to_string(l.updateStatus) + "\n");
      PT_CHECK(l.make());
      useHome(home);
      // Lines: the outcome, the refusal's text, whether its entry exists,
      // the refusal's HOME, what is there at the report; then the entry.
      std::string seen = filetest::textAsUser(65534, 65534, [&] {
        io::FdSelectManager m;
        os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
        os::detail::DesktopTools tools;
        tools.xdgMime = "/tmp/tools/xdg-mime";
        tools.updateDesktopDatabase = "/tmp/tools/update-desktop-database";
        tools.alwaysCopy = true;  // a copy that must never be left
        struct Report : os::UriSchemeHandler::Callback {
          void uriSchemeRegistered(os::UriSchemeHandler*, const plat::Exception* e) override {
            std::string type;
            const plat::TrustRefusal* r = refusalOf(e, type);
            struct stat st;
            if (!e)
              text = "registered\n\n\n";
            else if (!r)
              text = std::string("error ") + e->message + "\n\n\n";
            else  // a refusal of the copy's folders: its whole message
              text = type + "|" + faultName(r->fault) + (r->mayBeMadeOwn ? "@own" : "") +
                     (r->mount.get() ? std::string("@mount(") + r->mount.c_str() + ")" : "") +
                     (r->noSearch ? "@nosearch" : "") + (r->fileLink ? "@filelink" : "") +
                     (r->file ? "@file" : "") + (r->movable ? "@movable" : "") + "|" +
                     r->path.c_str() +
                     (r->related.get() ? std::string("|") + r->related.c_str() : "") + "\n" +
                     (type == "ProgramRefused" ? e->message : r->text.c_str()) + "\n" +
                     (lstat(r->path.c_str(), &st) == 0 ? "exists\n" : "gone\n");
            auto* refused = dynamic_cast<const os::ProgramRefused*>(e);
            text += std::string(refused ? refused->home.c_str() : "") + "\n";
            text += (exists(entry) ? "entry " : "") + std::string(exists(copy) ? "copy" : "") + "\n";
            text += ostest::readFile(entry);
          }
          std::string entry, copy, text;
        } report;
        report.entry = entry;
        report.copy = copy;
        {
          os::UriSchemeHandler h("zzlay", true, &report, tools);
          if (!loopUntil(m, [&] { return !report.text.empty(); }, 60000)) return std::string("no outcome");
        }
        io::DiskWorker::drainForExit(30000);
        return report.text;
      });
      std::vector<std::string> line;
      for (size_t at = 0, end; line.size() < 5 && (end = seen.find('\n', at)) != std::string::npos;
           at = end + 1)
        line.push_back(seen.substr(at, end - at));
      if (line.size() < 5) return "the report: " + seen;
      bool registered = l.outcome == "registered";
      size_t pathAt = l.outcome.find('|', l.outcome.find('|') + 1) + 1;
      std::string path = l.outcome.substr(pathAt, l.outcome.find('|', pathAt) - pathAt);
      std::string failures;
      auto expect = [&](const char* what, const std::string& got, const std::string& want) {
        if (got != want) failures += std::string("\n  ") + what + " '" + got + "', not '" + want + "'";
      };
      expect("outcome", line[0], l.outcome);
      if (!registered) {
        if (l.text.empty() && line[1].find(path) == std::string::npos)
          failures += "\n  the text '" + line[1] + "' names no " + path;
        if (!l.text.empty()) expect("text", line[1], l.text);
        expect("the entry at fault", line[2], "exists");
      }
      expect("HOME", line[3], l.outcome.rfind("ProgramRefused", 0) == 0 ? home : "");
      // The tools run once the copy and the entry are in place.
      bool written = registered || l.mimeStatus != 0 || l.updateStatus != 0;
      expect("at the report", line[4], written ? "entry copy" : "");
      if (registered && seen.find("\nExec=" + copy + " -uri %u\n") == std::string::npos)
        failures += "\n  the entry names another program: " + seen;
      for (const std::string& left : {entry, apps + "/.zzlay.desktop.new", copy})
        if (exists(left)) failures += "\n  left: " + left;
      return failures;
    }, 120000);
    if (!failed.empty()) failures += std::string(l.what) + ":" + failed + "\n";
  }
  return failures;
}

// Each step of the registration refuses with the place the user can
// change, and registers where nothing is at fault: the applications
// folder (judged by the walk, or at the first part of its path that exists
// when it cannot be made), the copy's folder, the entry written through the
// applications folder, a desktop tool's failure judged at what it writes.
// Nothing is written where a step before refuses, and nothing is left.
TEST(UriScheme, RefusalNamesThePlaceToChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and the desktop user";
  const std::string home = "/tmp/v/home", local = home + "/.local", share = local + "/share";
  const std::string apps = share + "/applications", config = home + "/.config";
  const unsigned user = 65534;
  auto dirs = [](std::vector<std::pair<std::string, unsigned>> made, mode_t mode = 0755) {
    return [made, mode] {
      for (const auto& d : made)
        if (!makeDir(d.first, d.second, mode)) return false;
      return true;
    };
  };
  auto then = [](std::function<bool()> a, std::function<bool()> b) {
    return [a, b] { return a() && b(); };
  };
  auto rootFile = [](const std::string& path) {
    return [path] {
      ostest::writeFile(path, "");
      return exists(path);
    };
  };
  auto linkTo = [](const std::string& target, const std::string& at) {
    return [target, at] { return symlink(target.c_str(), at.c_str()) == 0 && lchown(at.c_str(), 65534, 65534) == 0; };
  };
  auto readOnly = [](const std::string& at) {
    return [at] {
      return mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
             mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
  };
  auto bind = [](const std::string& from, const std::string& at) {
    return [from, at] { return mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0; };
  };
  // Root's link (left by a command run as root) in a folder of the user's.
  auto rootLinkTo = [](const std::string& target, const std::string& at) {
    return [target, at] { return symlink(target.c_str(), at.c_str()) == 0; };
  };
  auto nothing = [] { return true; };
  const std::string mimeFailed = "Registering URL scheme handler failed: xdg-mime ended with status 3";
  const std::string updateFailed =
    "Registering URL scheme handler failed: update-desktop-database ended with status 4";
  EXPECT_EQ("", runLayouts({
    // Harmless.
    {"own 0755 folders", dirs({{local, user}, {share, user}}), 0, 0, "registered", ""},
    {"the applications folder there, 0755", dirs({{local, user}, {share, user}, {apps, user}}), 0, 0,
     "registered", ""},
    {"~/.local a link to a folder of the user's",
     then(dirs({{"/tmp/v/elsewhere", user}}), linkTo("/tmp/v/elsewhere", local)), 0, 0, "registered", ""},
    // The applications folder.
    {"root's ~/.local", dirs({{local, 0}}), 0, 0, "RegistrationRefused|rootOwned@own|" + local, ""},
    // Another user's folder is moved aside (by the user, in HOME), never
    // made one's own.
    {"another user's ~/.local", dirs({{local, 4321}}), 0, 0,
     "RegistrationRefused|otherOwner@movable|" + local, ""},
    {"~/.local a link that loops", linkTo(".local", local), 0, 0,
     "RegistrationRefused|linkLoop|" + local, ""},
    // The user's link whose target is not there in root's folder that
    // holds others: the link; to root's folder itself: that folder, the
    // link offered as well.
    {"~/.local the user's link to a folder not there in root's folder",
     then(dirs({{"/tmp/rf", 0}, {"/tmp/rf/other", 0}}), linkTo("/tmp/rf/.local", local)), 0, 0,
     "RegistrationRefused|linkMissing|" + local + "|/tmp/rf/.local", ""},
    {"~/.local the user's link to root's folder",
     then(dirs({{"/tmp/rf", 0}, {"/tmp/rf/other", 0}}), linkTo("/tmp/rf", local)), 0, 0,
     "RegistrationRefused|rootOwned|/tmp/rf|" + local, ""},
    // Root's folder below the one the user's link leads to (a system
    // folder such as /usr/local, its share below): the link offered too;
    // within HOME, root's folder lies inside it.
    {"~/.local the user's link to root's folder whose share is root's too",
     then(dirs({{"/tmp/rf", 0}, {"/tmp/rf/share", 0}}), linkTo("/tmp/rf", local)), 0, 0,
     "RegistrationRefused|rootOwned|/tmp/rf/share|" + local, ""},
    {"~/.local the user's link to root's folder inside HOME",
     then(dirs({{home + "/rf", 0}, {home + "/rf/share", 0}}), linkTo("rf", local)), 0, 0,
     "RegistrationRefused|rootOwned@own|" + home + "/rf/share|" + local, ""},
    // A system folder mounted on ~/.local (root's, not HOME's file
    // system): never to be made the user's own; the mount named.
    {"a system folder mounted on ~/.local",
     then(dirs({{"/tmp/sys", 0}, {"/tmp/sys/share", 0}, {local, user}}), bind("/tmp/sys", local)), 0, 0,
     "RegistrationRefused|rootOwned@mount(" + local + ")|" + share, ""},
    {"a system folder mounted on the applications folder",
     then(dirs({{"/tmp/sys", 0}, {local, user}, {share, user}, {apps, user}}), bind("/tmp/sys", apps)), 0,
     0, "RegistrationRefused|rootOwned@mount(" + apps + ")|" + apps, ""},
    // Root's link ~/.local (a command run as root) to a system folder:
    // the user may remove it from HOME, so it is offered.
    {"~/.local root's link to a system folder",
     then(dirs({{"/tmp/sys", 0}, {"/tmp/sys/share", 0}}), rootLinkTo("/tmp/sys", local)), 0, 0,
     "RegistrationRefused|rootOwned|/tmp/sys/share|" + local, ""},
    // Search is what the user's 0600 folder lacks (as chmod -R 600 leaves
    // it).
    {"~/.local 0600", dirs({{local, user}}, 0600), 0, 0,
     "RegistrationRefused|notWritable@nosearch|" + local, share + " cannot be opened: Permission denied"},
    {"root's applications folder", dirs({{local, user}, {share, user}, {apps, 0}}), 0, 0,
     "RegistrationRefused|rootOwned@own|" + apps, ""},
    {"HOME 0555", [&] { return chmod(home.c_str(), 0555) == 0; }, 0, 0,
     "RegistrationRefused|notWritable|" + home, ""},
    // A read-only file system: the mount that holds the entry at fault,
    // which "mount -o remount,rw" takes (the text names the entry).
    {"HOME mounted read-only", readOnly(home), 0, 0, "RegistrationRefused|readOnly|" + home, ""},
    {"HOME mounted read-only, ~/.local/share there", then(dirs({{local, user}, {share, user}}), readOnly(home)),
     0, 0, "RegistrationRefused|readOnly|" + home,
     share + " cannot take the folder applications: Read-only file system"},
    {"HOME mounted read-only, the applications folder there",
     then(dirs({{local, user}, {share, user}, {apps, user}}), readOnly(home)), 0, 0,
     "RegistrationRefused|readOnly|" + home, ""},
    {"~/.local mounted read-only, ~/.local/share there", then(dirs({{local, user}, {share, user}}), readOnly(local)),
     0, 0, "RegistrationRefused|readOnly|" + local,
     share + " cannot take the folder applications: Read-only file system"},
    {"the user's applications folder 0555",
     then(dirs({{local, user}, {share, user}}), dirs({{apps, user}}, 0555)), 0, 0, "RegistrationRefused|notWritable|" + apps, ""},
    // The copy's folder.
    {"the copy's folder open to all",
     then(dirs({{local, user}, {share, user}}), dirs({{share + "/app", user}}, 0777)), 0, 0,
     "ProgramRefused|writableByOthers|" + share + "/app",
     "No private folder to run the program from: " + share +
       "/app is writable by other users (mode 0777)"},
    // ~/.local the user's link to a system folder whose applications folder
    // is the user's: the copy's folder cannot be made in root's share, and
    // the link is offered.
    {"the copy's folder below the user's link to a system folder",
     then(dirs({{"/tmp/sys", 0}, {"/tmp/sys/share", 0}, {"/tmp/sys/share/applications", user}}),
          linkTo("/tmp/sys", local)),
     0, 0, "ProgramRefused|rootOwned|/tmp/sys/share|" + local, ""},
    {"a system folder mounted on the copy's folder",
     then(dirs({{"/tmp/sys", 0}, {local, user}, {share, user}, {apps, user}, {share + "/app", user}}),
          bind("/tmp/sys", share + "/app")),
     0, 0, "ProgramRefused|rootOwned@mount(" + share + "/app)|" + share + "/app", ""},
    {"the copy's folder a link into a folder mounted read-only",
     then(dirs({{local, user}, {share, user}, {apps, user}, {"/tmp/v/ro", user}, {"/tmp/v/ro/app", user}}),
          then(readOnly("/tmp/v/ro"), linkTo("/tmp/v/ro/app", share + "/app"))),
     0, 0, "ProgramRefused|readOnly|/tmp/v/ro", ""},
    // The entry.
    {"the applications folder on a full file system",
     then(dirs({{local, user}, {share, user}, {apps, user}}),
          [&] {
            return mount("full", apps.c_str(), "tmpfs", 0, "nr_inodes=1,mode=0700,uid=65534,gid=65534") == 0;
          }),
     0, 0, "RegistrationRefused|full|" + apps,
     "Writing " + apps + "/zzlay.desktop: No space left on device (28)"},
    // The desktop tools.
    {"xdg-mime fails, root's mimeapps.list", then(dirs({{config, user}}), rootFile(config + "/mimeapps.list")),
     3, 0, "RegistrationRefused|rootOwned@file@movable|" + config + "/mimeapps.list", mimeFailed},
    {"xdg-mime fails, root's ~/.config", dirs({{config, 0}}), 3, 0,
     "RegistrationRefused|rootOwned@own|" + config, mimeFailed},
    // ~/.config the user's link to root's folder (a system folder such as
    // /etc): that folder by its real path, the link offered.
    {"xdg-mime fails, ~/.config the user's link to root's folder",
     then(dirs({{"/tmp/etc", 0}}), linkTo("/tmp/etc", config)), 3, 0,
     "RegistrationRefused|rootOwned|/tmp/etc|" + config, mimeFailed},
    // mimeapps.list the user's link to root's file (a system file such as
    // one in /etc): that file by its real path, the link to be removed.
    {"xdg-mime fails, mimeapps.list the user's link to root's file",
     then(then(dirs({{config, user}, {"/tmp/etc", 0}}), rootFile("/tmp/etc/mimeapps.list")),
          linkTo("/tmp/etc/mimeapps.list", config + "/mimeapps.list")),
     3, 0, "RegistrationRefused|rootOwned@filelink@file@movable|/tmp/etc/mimeapps.list|" + config + "/mimeapps.list",
     mimeFailed},
    // ~/.config the user's link to a folder holding root's mimeapps.list:
    // the file by its real path, the link only named (other programs'
    // settings live behind it), moved out by the user from a folder of the
    // user's. Where the folder takes no entry of the user's (a system
    // folder), the folder is at fault, as without the file: the link is
    // to be replaced, and no system file is to be moved.
    {"xdg-mime fails, ~/.config the user's link to the user's folder with root's mimeapps.list",
     then(then(dirs({{home + "/cfg", user}}), rootFile(home + "/cfg/mimeapps.list")),
          linkTo("cfg", config)),
     3, 0, "RegistrationRefused|rootOwned@file@movable|" + home + "/cfg/mimeapps.list|" + config,
     mimeFailed},
    {"xdg-mime fails, ~/.config the user's link to a system folder with root's mimeapps.list",
     then(then(dirs({{"/tmp/etc", 0}}), rootFile("/tmp/etc/mimeapps.list")), linkTo("/tmp/etc", config)),
     3, 0, "RegistrationRefused|rootOwned|/tmp/etc|" + config, mimeFailed},
    {"xdg-mime fails, root's file mounted on the user's mimeapps.list",
     then(then(then(dirs({{config, user}, {"/tmp/etc", 0}}), rootFile("/tmp/etc/mimeapps.list")),
               [&] {
                 ostest::writeFile(config + "/mimeapps.list", "");
                 return chown((config + "/mimeapps.list").c_str(), 65534, 65534) == 0;
               }),
          bind("/tmp/etc/mimeapps.list", config + "/mimeapps.list")),
     3, 0,
     "RegistrationRefused|rootOwned@mount(" + config + "/mimeapps.list)@file|" + config +
       "/mimeapps.list",
     mimeFailed},
    {"xdg-mime fails, the user's ~/.config 0600", dirs({{config, user}}, 0600), 3, 0,
     "RegistrationRefused|notWritable@nosearch|" + config, mimeFailed},
    {"xdg-mime fails, the user's mimeapps.list in ~/.config mounted read-only",
     then(then(dirs({{config, user}}),
               [&] {
                 ostest::writeFile(config + "/mimeapps.list", "");
                 return chown((config + "/mimeapps.list").c_str(), 65534, 65534) == 0;
               }),
          readOnly(config)),
     3, 0, "RegistrationRefused|readOnly|" + config, mimeFailed},
    // Nothing at fault where the tool writes: the tool, with its package.
    {"xdg-mime fails, the user's mimeapps.list",
     then(dirs({{config, user}}),
          [&] {
            ostest::writeFile(config + "/mimeapps.list", "");
            return chown((config + "/mimeapps.list").c_str(), 65534, 65534) == 0;
          }),
     3, 0, "RegistrationRefused|toolFailed|/tmp/tools/xdg-mime|xdg-utils", mimeFailed},
    {"xdg-mime fails, no ~/.config", nothing, 3, 0,
     "RegistrationRefused|toolFailed|/tmp/tools/xdg-mime|xdg-utils", mimeFailed},
    {"update-desktop-database fails", nothing, 0, 4,
     "RegistrationRefused|toolFailed|/tmp/tools/update-desktop-database|desktop-file-utils",
     updateFailed},
    {"update-desktop-database fails, root's mimeinfo.cache",
     then(dirs({{local, user}, {share, user}, {apps, user}}), rootFile(apps + "/mimeinfo.cache")), 0, 4,
     "RegistrationRefused|rootOwned@file@movable|" + apps + "/mimeinfo.cache", updateFailed},
  }));
}

// The ends that skip the holders' destructors: endAllForExit (the loop
// over, no turn of it needed) takes every live registration away, entry
// and copy, and starts the database update; the abort path removes the
// last registration's files at once, the copy only as it was written.
TEST(UriScheme, ExitAndAbortTakeTheRegistrationAway) {
  ostest::TempDir home("uriexit");
  std::string update = home / "update-db";
  writeTool(update, "echo \"$1\" >> \"$(dirname \"$0\")/update.ran\"\n");
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home.path);
    io::FdSelectManager m;
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
    os::detail::DesktopTools tools;
    tools.updateDesktopDatabase = update.c_str();
    tools.alwaysCopy = true;  // this test program's own path may serve
    std::string dir = home.path + "/.local/share/applications";
    std::string copy = home.path + "/.local/share/app/app";
    std::string record = home.path + "/.local/share/app/.app.copy";
    std::string why;
    auto h = registerAndWait(m, "zzexit", true, "", why, tools);
    PT_CHECK_EQ(why, std::string());
    PT_CHECK(access((dir + "/zzexit.desktop").c_str(), F_OK) == 0 && access(copy.c_str(), F_OK) == 0);
    // One update of the registration's own, then the one of the removal.
    PT_CHECK_EQ(ostest::readFile(home / "update.ran"), dir + "\n");
    os::UriSchemeHandler::endAllForExit(10000);
    PT_CHECK(access((dir + "/zzexit.desktop").c_str(), F_OK) != 0);
    PT_CHECK(access(copy.c_str(), F_OK) != 0);
    PT_CHECK(proctest::pollUntil(
      [&] { return ostest::readFile(home / "update.ran") == dir + "\n" + dir + "\n"; }));
    h.reset();  // nothing more to do

    auto again = registerAndWait(m, "zzexit", true, "", why, tools);
    PT_CHECK_EQ(why, std::string());
    os::removeUriSchemeFilesForAbort();
    PT_CHECK(access((dir + "/zzexit.desktop").c_str(), F_OK) != 0);
    PT_CHECK(access(copy.c_str(), F_OK) != 0);
    PT_CHECK(access(record.c_str(), F_OK) != 0);
    again.reset();

    // The abort takes the copy only as this process wrote it: a file of
    // the user's put at its place since, or the copy written over in place
    // (shorter, or other bytes of its length: the same file and length,
    // another change time, its modification time moved or set back), stays
    // (and so does the record).
    enum Change { renamedIn, truncated, sameLength, sameLengthTimeKept };
    for (Change change : {renamedIn, truncated, sameLength, sameLengthTimeKept}) {
      auto next = registerAndWait(m, "zzexit", true, "", why, tools);
      PT_CHECK_EQ(why, std::string());
      PT_CHECK(access(copy.c_str(), F_OK) == 0);
      if (change == truncated) {
        int fd = open(copy.c_str(), O_WRONLY | O_TRUNC);
        PT_CHECK(fd >= 0 && write(fd, "the user's file", 15) == 15 && close(fd) == 0);
      } else if (change == renamedIn) {
        ostest::writeFile(copy + ".new", "the user's file");
        PT_CHECK(rename((copy + ".new").c_str(), copy.c_str()) == 0);
      } else {
        PT_CHECK(ostest::rewriteByteInPlace(copy, change == sameLengthTimeKept));
      }
      std::string content = ostest::readFile(copy);
      os::removeUriSchemeFilesForAbort();
      PT_CHECK(access((dir + "/zzexit.desktop").c_str(), F_OK) != 0);
      PT_CHECK_EQ(access(copy.c_str(), F_OK), 0);
      PT_CHECK(ostest::readFile(copy) == content);
      PT_CHECK(access(record.c_str(), F_OK) == 0);
      PT_CHECK(unlink(copy.c_str()) == 0);
      next.reset();
    }
    return std::string();
  }, 120000));
}

// A run that aborts once registered, on the file system of the copy's
// folder: where file times tell every change (ramfs), the abort takes the
// copy at once; where they are whole seconds (ext2 with 128-byte inodes),
// this process cannot tell its copy from a change made since, and the
// copy stays with its record, the program's content, until the next start
// (the stale registration's removal, which finds no entry) takes it by
// its record.
TEST(UriScheme, CopyAnAbortLeavesGoesAtTheNextStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    bool wholeSeconds;  // else ramfs
  } rows[] = {
    {"times a clock tick apart (ramfs): the abort takes it", false},
    {"whole seconds (ext2, 128-byte inodes): the next start takes it", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.wholeSeconds && !ostest::canMakeWholeSecondFs(row.what)) continue;
    ostest::TempDir home("uricrash");
    std::string update = home / "update-db", image = home / "ext2.img";
    writeTool(update, "echo \"$1\" >> \"$(dirname \"$0\")/update.ran\"\n");
    std::string entry = home.path + "/.local/share/applications/zzcrash.desktop";
    std::string copyDir = home.path + "/.local/share/app", copy = copyDir + "/app";
    std::string record = copyDir + "/.app.copy";
    ASSERT_EQ(0, system(("mkdir -p '" + copyDir + "'").c_str()));
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      PT_CHECK(ostest::mountTimesFs(row.wholeSeconds, image, copyDir, "uricrash", 0700));
      useHome(home.path);
      os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
      os::detail::DesktopTools tools;
      tools.updateDesktopDatabase = update.c_str();
      tools.alwaysCopy = true;  // this test program's own path may serve
      // The run that aborts: its holder never ends.
      std::string crashed = proctest::isolated([&] {
        io::FdSelectManager m;
        std::string why;
        auto h = registerAndWait(m, "zzcrash", true, "", why, tools);
        PT_CHECK_EQ(why, std::string());
        PT_CHECK(exists(entry) && exists(copy));
        os::removeUriSchemeFilesForAbort();
        (void)h.release();
        return std::string();
      }, 120000);
      PT_CHECK_EQ(crashed, std::string());
      PT_CHECK(!exists(entry));
      PT_CHECK_EQ(exists(copy), row.wholeSeconds);
      PT_CHECK_EQ(exists(record), row.wholeSeconds);
      if (row.wholeSeconds) PT_CHECK(ostest::readFile(copy) == ostest::readFile("/proc/self/exe"));
      // The next start.
      io::FdSelectManager m;
      PT_CHECK(!os::detail::removeStaleUriScheme("zzcrash", tools));
      PT_CHECK(proctest::pollUntil([&] { return !exists(copy) && !exists(record); }, 60000));
      return std::string();
    }, 240000));  // a hang: copies of the image take long on a loaded machine
  }
}

// A failing xdg-mime: the failure reaches the callback, the database
// update never runs, and the entry goes with a holder that unregisters.
// Names that are no URI scheme throw from the constructor; a tool that is
// not there (the first or the second) is reported as missing, and one that
// is there but cannot be started as such (also where what runs it is
// missing, which the start reports as for a missing tool), each with the
// package that brings it; the entry goes with the holder.
TEST(UriScheme, FailingToolIsReportedAndSkipsTheSecond) {
  ostest::TempDir home("urifail");
  std::string mime = home / "xdg-mime";
  std::string update = home / "update-db";
  writeTool(mime, "echo \"$@\" > \"$(dirname \"$0\")/mime.ran\"\nexit 1\n");
  writeTool(update, "echo \"$1\" >> \"$(dirname \"$0\")/update.ran\"\n");
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home.path);
    io::FdSelectManager m;
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
    os::detail::DesktopTools tools;
    tools.xdgMime = mime.c_str();
    tools.updateDesktopDatabase = update.c_str();
    tools.exePath = "/opt/my app/setup";
    std::string dir = home.path + "/.local/share/applications";
    std::string entry = dir + "/zzfail.desktop";
    std::string why;
    // Nothing at fault where xdg-mime writes (no "<HOME>/.config"): the
    // tool's failure, named at the tool, with its package.
    auto holder = registerAndWait(m, "zzfail", true,
                                  "Registering URL scheme handler failed: xdg-mime ended with "
                                  "status 1 [at " + mime + ", toolFailed, xdg-utils]",
                                  why, tools);
    PT_CHECK_EQ(why, std::string());
    PT_CHECK_EQ(ostest::readFile(home / "mime.ran"),
                std::string("default zzfail.desktop x-scheme-handler/zzfail\n"));
    PT_CHECK(access((home / "update.ran").c_str(), F_OK) != 0);
    // The entry was written, with the executable quoted.
    PT_CHECK(ostest::readFile(entry).find("\nExec=\"/opt/my app/setup\" -uri %u\n") !=
             std::string::npos);
    holder.reset();
    PT_CHECK(loopUntil(m, [&] {
      return access(entry.c_str(), F_OK) != 0 && ostest::readFile(home / "update.ran") == dir + "\n";
    }, 60000));

    Outcome outcome;
    // A name that is no URI scheme never becomes a path.
    for (const char* bad : {"../evil", "a/b", "", "1abc", "-x"})
      PT_CHECK_EQ(messageOf([&] { os::UriSchemeHandler h(bad, true, &outcome, tools); }),
                  std::string("Invalid URL scheme"));
    PT_CHECK_EQ(outcome.calls, 0);
    // Tools that do not start: not there (no such file, or a file where
    // its folder should be); there but not to be started (not executable,
    // not a program, the interpreter its first line names missing (the
    // start fails as for a missing tool), a program whose loader is no
    // loader).
    std::string succeeds = home / "xdg-mime-ok", plain = home / "not-executable";
    std::string garbage = home / "not-a-program", orphan = home / "no-interpreter";
    writeTool(succeeds, "exit 0\n");
    ostest::writeFile(plain, "#!/bin/sh\n");
    ostest::writeFile(garbage, std::string("\x7f" "ELF\x01\x01", 6));
    chmod(garbage.c_str(), 0755);
    ostest::writeFile(orphan, "#!/nonexistent/sh\nexit 0\n");
    chmod(orphan.c_str(), 0755);
    std::string badLoader = home / "bad-loader", loaderless = home / "bad-loader-program";
    ostest::writeFile(badLoader, std::string(128, '#'));
    chmod(badLoader.c_str(), 0755);
    writeElfWithInterpreter(loaderless, badLoader);
    const std::string failed = "Registering URL scheme handler failed: ";
    struct Start {
      std::string mime, update, outcome;
    } starts[] = {
      {"/nonexistent/xdg-mime", update,
       failed + "execve(/nonexistent/xdg-mime): No such file or directory (2) [at "
                "/nonexistent/xdg-mime, toolMissing, xdg-utils]"},
      {succeeds, mime + "/update-db",
       failed + "execve(" + mime + "/update-db): Not a directory (20) [at " + mime +
         "/update-db, toolMissing, desktop-file-utils]"},
      {plain, update,
       failed + "execve(" + plain + "): Permission denied (13) [at " + plain +
         ", toolUnstartable, xdg-utils]"},
      {garbage, update,
       failed + "execve(" + garbage + "): Exec format error (8) [at " + garbage +
         ", toolUnstartable, xdg-utils]"},
      {succeeds, orphan,
       failed + "execve(" + orphan + "): No such file or directory (2) [at " + orphan +
         ", toolUnstartable, desktop-file-utils]"},
      {loaderless, update,
       failed + "execve(" + loaderless + "): Accessing a corrupted shared library (80) [at " + loaderless +
         ", toolUnstartable, xdg-utils]"},
    };
    for (const Start& start : starts) {
      tools.xdgMime = start.mime.c_str();
      tools.updateDesktopDatabase = start.update.c_str();
      auto h = registerAndWait(m, "zzfail", true, start.outcome, why, tools);
      PT_CHECK_EQ(why, std::string());
      h.reset();
      PT_CHECK(proctest::pollUntil([&] { return access(entry.c_str(), F_OK) != 0; }));
    }
    return std::string();
  }, 120000));
}

// Fake desktop tools in home: each records "start <pid> <first argument>"
// in "<name>.log", waits while "<name>.hold" exists, then records
// "end <pid>". The names are "xdg-mime" and "update-db".
struct HeldTools {
  explicit HeldTools(const ostest::TempDir& home) : home(home) {
    std::string body = "d=\"$(dirname \"$0\")\"\nn=${0##*/}\necho \"start $$ $1\" >> \"$d/$n.log\"\n"
                       "while [ -e \"$d/$n.hold\" ]; do sleep 0.01; done\n"
                       "echo \"end $$\" >> \"$d/$n.log\"\n";
    writeTool(mime, body);
    writeTool(update, body);
    tools.xdgMime = mime.c_str();
    tools.updateDesktopDatabase = update.c_str();
    tools.exePath = "/usr/bin/zz";
  }
  // In the isolated case.
  void use() const {
    useHome(home.path);
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
  }
  void hold(const std::string& name, bool on) const {
    if (on)
      ostest::writeFile(home / (name + ".hold"), "");
    else
      unlink((home / (name + ".hold")).c_str());
  }

  const ostest::TempDir& home;
  std::string mime = home / "xdg-mime";
  std::string update = home / "update-db";
  os::detail::DesktopTools tools;
};

// Registration returns before the tools end: each of them here runs until
// the test lets it end, while the loop goes on; the outcome arrives once
// both have ended, the second started only after the first.
TEST(UriScheme, RegistrationDoesNotWaitForTheTools) {
  ostest::TempDir home("uriasync");
  HeldTools fake(home);
  EXPECT_EQ("", proctest::isolated([&] {
    fake.use();
    io::FdSelectManager m;
    fake.hold("xdg-mime", true);
    fake.hold("update-db", true);
    Outcome outcome;
    os::UriSchemeHandler h("zzasync", true, &outcome, fake.tools);
    PT_CHECK(h.isPending());
    PT_CHECK(turnUntil(m, [&] { return exists(home / "xdg-mime.log"); }));
    // The loop turns on while the first tool is held.
    PT_CHECK(!loopUntil(m, [&] { return outcome.calls > 0; }, 300));
    PT_CHECK(!exists(home / "update-db.log"));
    fake.hold("xdg-mime", false);
    PT_CHECK(turnUntil(m, [&] { return exists(home / "update-db.log"); }));
    PT_CHECK(ostest::readFile(home / "xdg-mime.log").find("\nend ") != std::string::npos);
    PT_CHECK(!loopUntil(m, [&] { return outcome.calls > 0; }, 300));
    PT_CHECK(!h.isRegistered());
    fake.hold("update-db", false);
    PT_CHECK(loopUntil(m, [&] { return outcome.calls > 0; }));
    PT_CHECK_EQ(outcome.error, std::string());
    PT_CHECK(h.isRegistered() && !h.isPending());
    return std::string();
  }, 120000));
}

// A holder given up while a tool runs (the wizard left the page or ended):
// the tool is killed, so it cannot finish the registration, the callback
// never comes, the entry is removed and the database updated.
TEST(UriScheme, HolderGivenUpWhileAToolRunsLeavesNoRegistration) {
  ostest::TempDir home("urigone");
  HeldTools fake(home);
  for (const char* held : {"xdg-mime", "update-db"}) {
    for (const char* f : {"xdg-mime.log", "update-db.log"}) unlink((home / f).c_str());
    fake.hold(held, true);
    EXPECT_EQ("", proctest::isolated([&] {
      fake.use();
      io::FdSelectManager m;
      std::string dir = home.path + "/.local/share/applications";
      std::string log = home / (std::string(held) + ".log");
      Outcome outcome;
      auto h = std::make_unique<os::UriSchemeHandler>("zzgone", true, &outcome, fake.tools);
      PT_CHECK(turnUntil(m, [&] { return ostest::readFile(log).find('\n') != std::string::npos; }));
      PT_CHECK(h->isPending());
      pid_t pid = std::stoi(ostest::readFile(log).substr(6));
      h.reset();
      PT_CHECK(proctest::pollUntil([&] { return access((dir + "/zzgone.desktop").c_str(), F_OK) != 0; }));
      fake.hold(held, false);
      // Gone (reaped from the loop) without having ended on its own.
      PT_CHECK(turnUntil(m, [&] { return kill(pid, 0) != 0; }));
      PT_CHECK(ostest::readFile(log).find("end " + std::to_string(pid)) == std::string::npos);
      // The database update of the removal, on the directory.
      PT_CHECK(turnUntil(m, [&] {
        return ostest::readFile(home / "update-db.log").find(" " + dir + "\nend ") != std::string::npos;
      }));
      PT_CHECK(!loopUntil(m, [&] { return outcome.calls > 0; }, 200));
      return std::string();
    }, 120000)) << held;
  }
}

// Unregistering starts the database update and returns without waiting
// for it: the tool here runs until the test lets it end.
TEST(UriScheme, UnregisterDoesNotWaitForTheTool) {
  ostest::TempDir home("uriwait");
  std::string update = home / "update-db";
  writeTool(update,
            "d=\"$(dirname \"$0\")\"\necho \"$1\" > \"$d/update.started\"\n"
            "n=0\nwhile [ ! -e \"$d/update.release\" ] && [ $n -lt 3000 ]; do sleep 0.01; "
            "n=$((n+1)); done\ntouch \"$d/update.done\"\n");
  EXPECT_EQ("", proctest::isolated([&] {
    useHome(home.path);
    io::FdSelectManager m;
    os::detail::DesktopTools tools;
    tools.updateDesktopDatabase = update.c_str();
    std::string dir = home.path + "/.local/share/applications";
    os::unregisterUriScheme("zzwait.desktop");  // no directory: nothing to fail
    os::detail::unregisterUriScheme("zzwait.desktop", tools);
    PT_CHECK(turnUntil(m, [&] { return access((home / "update.started").c_str(), F_OK) == 0; }));
    PT_CHECK(access((home / "update.done").c_str(), F_OK) != 0);
    ostest::writeFile(home / "update.release", "");
    PT_CHECK(proctest::pollUntil([&] { return access((home / "update.done").c_str(), F_OK) == 0; }));
    PT_CHECK_EQ(ostest::readFile(home / "update.started"), dir + "\n");
    return std::string();
  }));
}

// An entry left by an earlier registration: removed (with the database
// update) when it is this user's, left when it is another's; nothing
// happens without one.
TEST(UriScheme, StaleEntryIsRemovedWhenItIsTheUsers) {
  ostest::TempDir home("uristale");
  std::string update = home / "update-db";
  writeTool(update, "echo \"$1\" >> \"$(dirname \"$0\")/update.ran\"\n");
  std::string dir = home.path + "/.local/share/applications";
  std::string target = home / "target.desktop";
  enum Kind { None, Own, OwnLink, Foreign };
  struct Case {
    const char* scheme;
    Kind kind;
    bool removed;
  } cases[] = {
    {"zzstale", Own, true},
    {"zzstale", OwnLink, true},  // the link goes, not what it names
    {"zzstale", None, false},
    {"zzstale", Foreign, false},
    {"../zzstale", Own, false},  // no scheme: never a path
  };
  for (const Case& c : cases) {
    bool asRoot = geteuid() == 0;
    if (c.kind == Foreign && !asRoot) continue;  // another owner needs root
    std::string what = std::string(c.scheme) + " kind " + std::to_string(c.kind);
    filetest::removeTempDir(home / ".local");
    unlink((home / "update.ran").c_str());
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
    ostest::writeFile(target, "[Desktop Entry]\n");
    std::string entry = dir + "/zzstale.desktop";
    if (c.kind == Own || c.kind == Foreign) ostest::writeFile(entry, "[Desktop Entry]\n");
    if (c.kind == OwnLink) {
      ASSERT_EQ(0, symlink(target.c_str(), entry.c_str()));
    }
    if (c.kind == Foreign) {
      ASSERT_EQ(0, lchown(entry.c_str(), 65534, 65534));
    }
    EXPECT_EQ("", proctest::isolated([&] {
      useHome(home.path);
      io::FdSelectManager m;
      os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
      // A program copy an earlier run left (written, and so recorded, by
      // this program) goes too.
      std::string copyDir = home.path + "/.local/share/app";
      PT_CHECK(system(("mkdir -p -m 0700 '" + copyDir + "'").c_str()) == 0);
      os::copyOwnProgram({plat::String(copyDir.c_str())}, "app");
      os::detail::DesktopTools tools;
      tools.updateDesktopDatabase = update.c_str();
      PT_CHECK_EQ(os::detail::removeStaleUriScheme(c.scheme, tools), c.removed);
      struct stat st;
      if (c.removed)
        PT_CHECK(turnUntil(m, [&] { return ostest::readFile(home / "update.ran") == dir + "\n"; }));
      PT_CHECK_EQ(lstat(entry.c_str(), &st) == 0, c.kind != None && !c.removed);
      PT_CHECK_EQ(ostest::readFile(target), std::string("[Desktop Entry]\n"));
      if (c.kind == None || c.removed)
        PT_CHECK(proctest::pollUntil([&] { return access((copyDir + "/app").c_str(), F_OK) != 0; }));
      if (!c.removed) {
        PT_CHECK(!loopUntil(m, [&] { return access((home / "update.ran").c_str(), F_OK) == 0; }, 200));
      }
      return std::string();
    })) << what;
  }
  // Without a HOME there is nothing to remove, and no failure.
  EXPECT_EQ("", proctest::isolated([&] {
    unsetenv("HOME");
    PT_CHECK(!os::removeStaleUriScheme("zzstale"));
    return std::string();
  }));
}

// The entry as the desktop starts it: GLib's launcher ("gio launch", as
// the desktop user) runs the program the entry names with "-uri" and the
// link, wherever the program lies. A path with a "%" (written "%%" in the
// Exec line) or one that is not UTF-8 (a Latin-1 folder name) that
// launcher cannot load, so for those the entry names the program's copy
// below HOME; the other characters a shell or the entry's
// quoting treat specially name the program itself. The program is a copy
// of this test program in a folder of the user's (in a private /tmp, so
// that its own path may serve); started by the launcher, it records its
// arguments.
TEST(UriScheme, LauncherStartsWhatTheEntryNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp and the desktop user";
  if (access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/gio (libglib2.0-bin)";
  struct Row {
    const char* folder;  // of the program, in the user's folder
    bool copy;           // the entry names the copy
  } rows[] = {
    {"pct%d", true},    {"caf\xe9", true},       {"my app", false},      {"dl (1)", false},
    {"a;b&c<d>e", false}, {"cost$5", false},  {"back\\slash", false}, {"say \"hi\"", false},
  };
  const std::string home = "/tmp/v/home", role = "/tmp/v/role";
  const std::string entry = home + "/.local/share/applications/zzg.desktop";
  const std::string copy = home + "/.local/share/app/app";
  EXPECT_EQ("", proctest::isolated([&] {
    std::string failed = proctest::privateTmp();
    if (!failed.empty()) return failed;
    auto userDir = [](const std::string& path, mode_t mode) { return makeDir(path, 65534, mode); };
    PT_CHECK(userDir("/tmp/v", 0755) && userDir(home, 0700) && userDir(role, 0700));
    useHome(home);
    std::string failures;
    for (const Row& r : rows) {
      std::string folder = std::string("/tmp/v/") + r.folder, program = folder + "/app";
      std::error_code ec;
      PT_CHECK(userDir(folder, 0755));
      PT_CHECK(std::filesystem::copy_file("/proc/self/exe", program, ec));
      PT_CHECK(chown(program.c_str(), 65534, 65534) == 0 && chmod(program.c_str(), 0755) == 0);
      std::filesystem::remove_all(home + "/.local", ec);
      unlink((role + "/ran").c_str());
      std::string ran = launchtest::runRoleAsUser("UriSchemeRole.Registers", role, true, program);
      if (!ran.empty()) return std::string(r.folder) + ": " + ran;
      std::string named = r.copy ? copy : program;
      std::string text = ostest::readFile(entry);
      if (text.find("\nExec=" + std::string(os::desktopExecWord(named.c_str()).c_str()) + " -uri %u\n") ==
          std::string::npos)
        failures += std::string(r.folder) + ": the entry names another program:\n" + text;
      if (!r.copy && exists(copy)) failures += std::string(r.folder) + ": a copy was made\n";
      std::string launched = run(
        "setpriv --reuid=65534 --regid=65534 --clear-groups env -u DISPLAY -u WAYLAND_DISPLAY "
        "-u DBUS_SESSION_BUS_ADDRESS GTEST_FILTER=UriSchemeRole.Records ZZ_LPP_ROLE_DIR=" + role +
        " /usr/bin/gio launch " + entry + " zzg://x/y 2>&1");
      if (!proctest::pollUntil([&] { return exists(role + "/ran"); }, 30000))
        failures += std::string(r.folder) + ": the launcher started nothing: " + launched + "\n";
      else if (ostest::readFile(role + "/ran") != named + "\n-uri\nzzg://x/y\n")
        failures += std::string(r.folder) + ": started " + ostest::readFile(role + "/ran") + "\n";
    }
    return failures;
  }, 300000));
}

// Registers the scheme "zzg" for good (unregisterOnDestruction false) as
// the program started from its place, with tools that do nothing.
TEST(UriSchemeRole, Registers) {
  if (!launchtest::isRole()) GTEST_SKIP() << "role of UriScheme.LauncherStartsWhatTheEntryNames";
  io::FdSelectManager m;
  os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Setup");
  os::detail::DesktopTools tools;
  tools.xdgMime = "/bin/true";
  tools.updateDesktopDatabase = "/bin/true";
  std::string why;
  auto h = registerAndWait(m, "zzg", false, "", why, tools);
  EXPECT_EQ("", why);
}

// Started by the launcher: writes its own arguments, a line each, to "ran"
// in the role's folder.
TEST(UriSchemeRole, Records) {
  if (!launchtest::isRole()) GTEST_SKIP() << "role of UriScheme.LauncherStartsWhatTheEntryNames";
  std::string args = ostest::readFile("/proc/self/cmdline");
  std::replace(args.begin(), args.end(), '\0', '\n');
  std::string dir = launchtest::roleDir();
  ostest::writeFile(dir + "/ran.new", args);
  ASSERT_EQ(0, rename((dir + "/ran.new").c_str(), (dir + "/ran").c_str()));
}

// ----------------------------------------------------------- URL opener

TEST(OpenUrl, OnlyAbsoluteUrlsWithASchemeAreOpenable) {
  for (const char* ok : {"https://example.com/a?b=1#c", "mailto:x@y", "com.zezuvuz.app:/cb?x"})
    EXPECT_TRUE(os::isOpenableUrl(ok)) << ok;
  for (const char* bad : {"", "-x", "--help", "example.com", "/etc/passwd", "http:", ":x",
                          "1http://x", "ht tp://x", "http://a b", "http://x\n", "http://x\x7f"})
    EXPECT_FALSE(os::isOpenableUrl(bad)) << bad;
  EXPECT_FALSE(os::isOpenableUrl(nullptr));
}

// As root nothing is started, even with an opener in PATH.
TEST(OpenUrl, RootNeverStartsABrowser) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  ostest::TempDir dir("urlroot");
  writeTool(dir / "xdg-open", "echo \"$@\" > \"$(dirname \"$0\")/argv\"\n");
  EXPECT_EQ("", proctest::isolated([&] {
    setenv("PATH", dir.path.c_str(), 1);
    PT_CHECK(!os::canOpenUrl());
    PT_CHECK(!os::openUrl("https://example.com/"));
    PT_CHECK(!plat::LinkCbOpenUrl::defaultInstance().linkActivated("https://example.com/"));
    return std::string();
  }));
  EXPECT_NE(0, access((dir / "argv").c_str(), F_OK));
}

// The unprivileged part, run as uid 65534: fake openers first in PATH
// record their name and arguments; they run detached, so their output is
// polled for.
TEST(OpenUrl, StartsTheFirstOpenerFoundAsAnOrdinaryUser) {
  ostest::TempDir dir("urluser");
  chmod(dir.path.c_str(), 0777);
  std::string rec = "d=" + dir.path +
                    "\nn=${0##*/}\nprintf '%s\\n' \"$n\" \"$@\" > \"$d/$n.tmp\"\n"
                    "/bin/mv \"$d/$n.tmp\" \"$d/$n.out\"\n";
  for (const char* sub : {"bin1", "bin2", "empty"}) mkdir((dir / sub).c_str(), 0755);
  // bin1: the preferred opener and a later row; bin2: only "kfmclient".
  writeTool(dir / "bin1/xdg-open", rec);
  writeTool(dir / "bin1/firefox", rec);
  writeTool(dir / "bin2/kfmclient", rec);
  EXPECT_EQ("", launchtest::runRoleAsUser("OpenUrlRole.Opens", dir.path));
}

TEST(OpenUrlRole, Opens) {
  if (!launchtest::isRole()) GTEST_SKIP() << "role of OpenUrl";
  std::string dir = launchtest::roleDir();
  ASSERT_NE(0u, geteuid());
  setenv("PATH", (dir + "/empty").c_str(), 1);
  EXPECT_FALSE(os::canOpenUrl());
  EXPECT_FALSE(os::openUrl("https://example.com/none"));

  setenv("PATH", (dir + "/bin1:" + dir + "/bin2").c_str(), 1);
  EXPECT_TRUE(os::canOpenUrl());
  // Refused URLs start nothing (checked below: only the good URL arrives).
  EXPECT_FALSE(os::openUrl("-display=:1"));
  EXPECT_FALSE(os::openUrl("example.com"));
  std::string url = "https://example.com/a?b=1&c=d e";
  EXPECT_FALSE(os::openUrl(url.c_str()));  // a blank is no URL character
  url = "https://example.com/a?b=1&c=%20";
  EXPECT_TRUE(os::openUrl(url.c_str()));
  ASSERT_TRUE(proctest::pollUntil([&] { return access((dir + "/xdg-open.out").c_str(), F_OK) == 0; }));
  EXPECT_EQ("xdg-open\n" + url + "\n", ostest::readFile(dir + "/xdg-open.out"));
  EXPECT_NE(0, access((dir + "/firefox.out").c_str(), F_OK));

  // Markup links go through the same opener.
  unlink((dir + "/xdg-open.out").c_str());
  EXPECT_TRUE(plat::LinkCbOpenUrl::defaultInstance().linkActivated("https://example.com/link"));
  ASSERT_TRUE(proctest::pollUntil([&] { return access((dir + "/xdg-open.out").c_str(), F_OK) == 0; }));
  EXPECT_EQ("xdg-open\nhttps://example.com/link\n", ostest::readFile(dir + "/xdg-open.out"));

  // With only kfmclient found it gets "exec" before the URL.
  setenv("PATH", (dir + "/bin2").c_str(), 1);
  EXPECT_TRUE(os::openUrl("https://example.com/k"));
  ASSERT_TRUE(proctest::pollUntil([&] { return access((dir + "/kfmclient.out").c_str(), F_OK) == 0; }));
  EXPECT_EQ("kfmclient\nexec\nhttps://example.com/k\n", ostest::readFile(dir + "/kfmclient.out"));
}

} // namespace
