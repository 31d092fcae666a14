#include "zudadu/base/os/UriScheme.h"

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <list>
#include <set>
#include <vector>

namespace os {

static plat::LogSrc vlog("UriScheme");

plat::String getApplicationsDir() {
  const char* home = getenv("HOME");
  struct stat st;
  if (!home || !*home || stat(home, &st) != 0 || !S_ISDIR(st.st_mode))
    throw plat::Exception("HOME dir not found");
  size_t n = strlen(home);
  plat::DString dir;
  dir.append(home);
  if (home[n - 1] != '/') dir.append("/");
  dir.append(".local/share/applications");
  return plat::String(dir.c_str());
}

RegistrationRefused::RegistrationRefused(plat::TrustRefusal refused) : refusal(std::move(refused)) {
  plat::strCatCutAtWord(message, sizeof(message), refusal.text.c_str());
}

bool isValidUriScheme(const char* scheme) {
  if (!scheme) return false;
  unsigned char c = (unsigned char)scheme[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  for (const char* p = scheme + 1; *p; p++) {
    c = (unsigned char)*p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

// The entry's file name in the applications directory.
plat::DString entryFileName(const char* scheme) {
  plat::DString name;
  name.format("%s.desktop", scheme);
  return name;
}

// The string escapes of the desktop-entry file format.
void appendDesktopEscaped(plat::DString& out, const char* text) {
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      default: out.append(p, 1);
    }
  }
}

} // namespace

plat::DString desktopExecWord(const char* path) {
  static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = false;
  bool percent = false;
  for (const char* p = path; *p; p++) {
    if (strchr(reserved, *p)) quote = true;
    if (*p == '%') percent = true;
  }
  plat::DString out;
  if (!quote && !percent) {
    out.append(path);
    return out;
  }
  // The Exec rules: quoting, escapes inside quotes, "%%" for a percent sign.
  plat::DString word;
  if (quote) word.append("\"");
  for (const char* p = path; *p; p++) {
    char c = *p;
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) word.append("\\");
    if (c == '%') word.append("%");
    word.append(&c, 1);
  }
  if (quote) word.append("\"");
  // Then the string escapes of the file format.
  appendDesktopEscaped(out, word.c_str());
  return out;
}

plat::DString desktopEntryText(const char* displayName, const char* exePath, const char* scheme) {
  plat::DString mime;
  mime.format("x-scheme-handler/%s", scheme);
  plat::DString exec = desktopExecWord(exePath);
  // Escaped, so a line break in the name cannot add a line of its own.
  plat::DString name;
  appendDesktopEscaped(name, displayName);
  plat::DString text;
  text.format("[Desktop Entry]\nType=Application\nName=%s\nExec=%s -uri %%u\nMimeType=%s;\n"
              "NoDisplay=true\n",
              name.c_str(), exec.c_str(), mime.c_str());
  return text;
}

namespace {

// Why launchers would not find the program at path by the entry's Exec
// word, or null: a "%" must be written "%%" there, and some (GLib's) look
// for the program by the word as written before taking the escape away;
// a word that is not UTF-8 they do not take as an Exec field at all.
const char* launcherProblem(const char* path) {
  if (strchr(path, '%')) return "holds a \"%\"";
  if (!plat::isValidUtf8(path)) return "is not valid UTF-8";
  return nullptr;
}
const char kLaunchersDoNotRead[] = "which launchers do not read in an entry";

// The copy's file name in the user's program folder.
const char* copyName() { return AppInfo::getApp(true); }

// Where this user's copy may lie; empty without a HOME (or a program name).
std::vector<plat::String> copyDirs() {
  if (!*copyName()) return {};
  try {
    return {getUserProgramDir()};
  } catch (plat::Exception&) {
    return {};
  }
}

// The files an abnormal end takes away at once (see
// removeUriSchemeFilesForAbort): the last registration's entry (its path),
// and its copy as this process wrote it (the folder, open, the name and its
// record's, and what identifies the file as written; no folder when the
// entry names no copy). Set and cleared from the loop only.
char abortEntry[PATH_MAX];
int abortCopyFolder = -1;
char abortCopyName[NAME_MAX + 1];
char abortCopyRecord[NAME_MAX + 8];
struct stat abortCopyAsWritten;
volatile sig_atomic_t abortArmed = 0;

void disarmAbort() {
  abortArmed = 0;
  if (abortCopyFolder >= 0) ::close(abortCopyFolder);
  abortCopyFolder = -1;
}

void armAbort(const char* entry, WrittenCopy& copy) {
  disarmAbort();
  snprintf(abortEntry, sizeof(abortEntry), "%s", entry);
  if (!copy.empty() &&
      (size_t)snprintf(abortCopyName, sizeof(abortCopyName), "%s", copy.name.c_str()) <
        sizeof(abortCopyName) &&
      (size_t)snprintf(abortCopyRecord, sizeof(abortCopyRecord), ".%s.copy", copy.name.c_str()) <
        sizeof(abortCopyRecord)) {
    memset(&abortCopyAsWritten, 0, sizeof(abortCopyAsWritten));
    abortCopyAsWritten.st_dev = (dev_t)copy.dev;
    abortCopyAsWritten.st_ino = (ino_t)copy.ino;
    abortCopyAsWritten.st_size = (off_t)copy.size;
    abortCopyAsWritten.st_ctim.tv_sec = (time_t)copy.ctimeSec;
    abortCopyAsWritten.st_ctim.tv_nsec = (long)copy.ctimeNsec;
    abortCopyFolder = copy.takeFolder();
  }
  abortArmed = 1;
}

// A removal handed to the disk worker; once done, the desktop database is
// updated on the applications directory.
struct Removal {
  std::unique_ptr<io::DiskWorker::Job> job;
  plat::String dir;
  plat::String tool;
};
// Never destroyed: a job's report holder goes with its thread, before the
// static objects, and a job left here is then not to be touched.
std::list<Removal>& removals() {
  static std::list<Removal>* list = new std::list<Removal>;
  return *list;
}

// Started, not waited for; its exit code does not matter.
void startDatabaseUpdate(const plat::String& tool, const plat::String& dir) {
  try {
    LaunchProcess lp;
    lp.cfg.args = {tool, dir};
    lp.cfg.dl = 2;
    lp.start();
  } catch (plat::Exception& e) {
    char buf[320];
    vlog.info("updating %s: %s", dir.c_str(), plat::formatException(buf, e));
  }
}

// Removes entry (a path) and the user's program copy through the disk
// worker, then starts the database update of dir with tool; the log then
// says "unregistered <entry>" (or why the removal failed).
void postRemoval(const plat::String& entry, const plat::String& dir, const plat::String& tool) {
  if (abortArmed && strcmp(abortEntry, entry.c_str()) == 0) disarmAbort();
  std::vector<plat::String> dirs = copyDirs();
  plat::String copy(copyName());
  auto it = removals().emplace(removals().end());
  it->dir = dir;
  it->tool = tool;
  it->job = io::DiskWorker::post(
    [entry, dirs, copy] {
      if (unlink(entry.c_str()) != 0 && errno != ENOENT)
        throw plat::SystemExceptionFmt("Removing %s", errno, entry.c_str());
      removeOwnProgramCopies(dirs, copy.c_str());
    },
    [it, entry](const plat::Exception& e) {
      if (e.message[0]) {
        char buf[320];
        vlog.error("%s", plat::formatException(buf, e));
      }
      Removal done = std::move(*it);
      removals().erase(it);
      startDatabaseUpdate(done.tool, done.dir);
      if (!e.message[0]) vlog.info("unregistered %s", entry.c_str());
    });
}

std::set<UriSchemeHandler*>& liveHandlers() {
  static std::set<UriSchemeHandler*> set;
  return set;
}

using Fd = OwnedFd;

using detail::mayNotWrite;

// A folder refused by the walk, as the user's registration tells it: the
// reason as the walk gives it, and an entry that exists. One the walk names
// no entry for (a folder on the way that cannot be made or opened) is
// judged at the first part of its path that exists, by whether the user
// may make entries there (mayNotWrite).
plat::TrustRefusal folderRefusal(const char* dir, plat::TrustRefusal refusal, const plat::String& why) {
  if (!refusal.text.get() || !*refusal.text.get()) refusal.text = why;
  if (!refusal.path.get() || !*refusal.path.get()) {
    plat::String at = plat::pathNearestExisting(dir);
    plat::TrustRefusal judged;
    if (mayNotWrite(at.c_str(), true, judged)) {
      judged.text = refusal.text;
      return judged;
    }
    refusal.fault = plat::TrustFault::other;
    refusal.path.assign(at.c_str());
  }
  return refusal;
}

// The entry's text written as name in the folder behind dirFd (the one the
// walk judged; dir is its path), through a new file renamed over it,
// flushed to the disk. A failure is judged at the folder: its file system
// read-only or full (no space, no inodes, the user's quota), a folder the
// user may not write, else other, with the text
// "Writing <dir>/<name>: <the system's reason>".
void writeEntry(int dirFd, const char* dir, const char* name, const char* text) {
  plat::DString temp(".%s.new", name);
  unlinkat(dirFd, temp.c_str(), 0);
  int fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && writeAllNoThrow(fd, text, strlen(text)) && fsync(fd) == 0;
  int code = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && renameat(dirFd, temp.c_str(), dirFd, name) != 0) {
    ok = false;
    code = errno;
  }
  if (ok) return;
  unlinkat(dirFd, temp.c_str(), 0);
  plat::TrustRefusal refusal = plat::judgeRefusal(dir, code, plat::RefusedCall::writing);
  refusal.path.assign(dir);
  refusal.text.assign(plat::SystemExceptionFmt("Writing %s/%s", code, dir, name).message);
  throw RegistrationRefused(refusal);
}

// A refusal for a read-only file system names the mount point of the
// mount that holds its entry, the folder "mount -o remount,rw" takes (the
// text still names the entry); other refusals stay as they are. Reads the
// disk: on the disk worker.
void nameTheMount(plat::TrustRefusal& refusal) {
  if (refusal.fault != plat::TrustFault::readOnly || !refusal.path.get() || !*refusal.path.get()) return;
  plat::String mount = mountPointOf(refusal.path.c_str());
  if (mount.get()) refusal.path = mount;
}

// What the entry names: the program's own path, or its copy.
struct EntryProgram {
  plat::String path;
  bool copied = false;
};

// The refusal of a copy whose path launchers would not read: HOME's path
// (as the environment gives it, or with its links resolved) is what holds
// it, since the copy's name is the program's own.
plat::TrustRefusal unreadableHome(const char* copy, const char* problem, const plat::String& home) {
  const char* given = getenv("HOME");
  plat::TrustRefusal refusal;
  refusal.fault = plat::TrustFault::unreadablePath;
  refusal.path.assign(given ? given : "/");
  if (given && launcherProblem(given))
    refusal.text = plat::strFormat("The home folder %s %s, %s", given, launcherProblem(given),
                                   kLaunchersDoNotRead);
  else if (given && home.get() && launcherProblem(home.c_str()))
    refusal.text = plat::strFormat("The home folder %s (%s) %s, %s", given, home.c_str(),
                                   launcherProblem(home.c_str()), kLaunchersDoNotRead);
  else
    refusal.text = plat::strFormat("The program's copy %s %s, %s", copy, problem, kLaunchersDoNotRead);
  return refusal;
}

// Chooses what the entry names, on the disk worker: the program's own
// path when os::programForOthers would give it and launchers read it,
// else the copy in dirs (alwaysCopy: the copy in any case), as written in
// written. The launchers' rule is applied here, before any copy is
// written: a copy whose path launchers would not read is never made
// (RegistrationRefused unreadablePath). Where no place serves, os::ProgramRefused with home
// (HOME, links resolved) filled in, the program's own path refused by the
// rule as its last place.
EntryProgram chooseEntryProgram(const std::vector<plat::String>& dirs, const char* name,
                                bool alwaysCopy, WrittenCopy& written) {
  plat::String home = plat::realHome();
  plat::String own;
  plat::TrustRefusal ownRefusal;
  if (!alwaysCopy) {
    own = trustedOwnProgramPath(ownRefusal);
    if (own.get() && !launcherProblem(own.c_str())) return {own, false};
  }
  plat::String copy = plat::pathJoin(dirs[0].c_str(), name);
  if (const char* problem = launcherProblem(copy.c_str()))
    throw RegistrationRefused(unreadableHome(copy.c_str(), problem, home));
  try {
    if (own.get()) {
      // Trusted, but no launcher would find it there: the copy serves.
      try {
        return {copyOwnProgram(dirs, name, &written), true};
      } catch (ProgramRefused& e) {
        std::vector<ProgramRefused::Place> tried = std::move(e.places);
        plat::TrustRefusal refusal;
        refusal.fault = plat::TrustFault::unreadablePath;
        refusal.path = own;
        refusal.text = plat::strFormat("%s %s, %s", own.c_str(), launcherProblem(own.c_str()),
                                       kLaunchersDoNotRead);
        tried.push_back({plat::String(), refusal});
        throw ProgramRefused(std::move(tried));
      }
    }
    if (alwaysCopy) return {copyOwnProgram(dirs, name, &written), true};
    EntryProgram chosen;
    chosen.path = programForOthers(dirs, name, chosen.copied, &written);
    // The program's own path, trusted since the look above: the copy
    // serves where launchers would not find it.
    if (!chosen.copied && launcherProblem(chosen.path.c_str()))
      return {copyOwnProgram(dirs, name, &written), true};
    return chosen;
  } catch (ProgramRefused& e) {
    e.home = home;
    throw;
  }
}

// Where a desktop tool's failure is judged: what it writes, file in folder.
// The file when it exists and the user may not write it; else the folder
// (or the first part of its path that exists) when the user may not make
// entries there; else, nothing being at fault there, toolFailed at the
// tool, with the package that brings it. text is the refusal's text.
plat::TrustRefusal toolRefusal(const plat::String& folder, const char* file, const plat::String& text,
                               const plat::String& tool, const plat::String& package) {
  plat::TrustRefusal refusal;
  refusal.text = text;
  plat::String path = plat::pathJoin(folder.c_str(), file);
  struct stat st;
  if ((stat(path.c_str(), &st) == 0 && mayNotWrite(path.c_str(), false, refusal)) ||
      mayNotWrite(plat::pathNearestExisting(folder.c_str()).c_str(), true, refusal))
    return refusal;
  refusal.fault = plat::TrustFault::toolFailed;
  refusal.path = tool;
  refusal.related = package;
  return refusal;
}

} // namespace

namespace detail {

void unregisterUriScheme(const char* fileName, const DesktopTools& tools) {
  if (!fileName || !*fileName || strchr(fileName, '/') || strcmp(fileName, "..") == 0 ||
      strcmp(fileName, ".") == 0)
    return;
  try {
    plat::String dir = getApplicationsDir();
    plat::DString path;
    path.format("%s/%s", dir.c_str(), fileName);
    postRemoval(plat::String(path.c_str()), dir, plat::String(tools.updateDesktopDatabase));
  } catch (plat::Exception& e) {
    char buf[320];
    vlog.info("unregistering %s: %s", fileName, plat::formatException(buf, e));
  }
}

bool removeStaleUriScheme(const char* scheme, const DesktopTools& tools) {
  if (!isValidUriScheme(scheme)) return false;
  plat::DString fileName = entryFileName(scheme);
  struct stat st;
  plat::String dir;
  try {
    dir = getApplicationsDir();
  } catch (plat::Exception&) {
    return false;  // no HOME: no entry either
  }
  plat::DString path;
  path.format("%s/%s", dir.c_str(), fileName.c_str());
  if (lstat(path.c_str(), &st) != 0) {
    // A copy left without its entry goes all the same.
    std::vector<plat::String> dirs = copyDirs();
    for (const plat::String& d : dirs) {
      plat::String copy = plat::pathJoin(d.c_str(), copyName());
      if (lstat(copy.c_str(), &st) != 0) continue;
      io::DiskWorker::post([dirs, name = plat::String(copyName())] {
                             removeOwnProgramCopies(dirs, name.c_str());
                           },
                           [](const plat::Exception&) {});
      break;
    }
    return false;
  }
  if (st.st_uid != geteuid()) {
    vlog.info("leaving %s of uid %u", fileName.c_str(), (unsigned)st.st_uid);
    return false;
  }
  vlog.info("removing %s left by an earlier run", fileName.c_str());
  unregisterUriScheme(fileName.c_str(), tools);
  return true;
}

} // namespace detail

void unregisterUriScheme(const char* fileName) {
  detail::unregisterUriScheme(fileName, detail::DesktopTools());
}

bool removeStaleUriScheme(const char* scheme) {
  return detail::removeStaleUriScheme(scheme, detail::DesktopTools());
}

namespace {

// What the registration's disk work hands the loop: the copy made, as
// written (empty when the entry names the program itself), and a failure
// in its own type (the report carries a plat::Exception only).
struct DiskOutcome {
  WrittenCopy copy;
  std::unique_ptr<plat::Exception> failure;
};

// The folder xdg-mime writes "mimeapps.list" in: $XDG_CONFIG_HOME when it
// is an absolute path, else "<HOME>/.config".
plat::String configDir() {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return plat::String(config);
  const char* home = getenv("HOME");
  return plat::pathJoin(home ? home : "/", ".config");
}

} // namespace

UriSchemeHandler::UriSchemeHandler(const char* scheme, bool unregister, Callback* callback,
                                   const detail::DesktopTools& tools)
  : unregisterOnDestruction(unregister), callback(callback), xdgMime(tools.xdgMime),
    xdgMimePackage(tools.xdgMimePackage), updateDesktopDatabase(tools.updateDesktopDatabase),
    updateDesktopDatabasePackage(tools.updateDesktopDatabasePackage) {
  if (!isValidUriScheme(scheme)) throw plat::Exception("Invalid URL scheme");
  plat::DString name = entryFileName(scheme);
  dir = getApplicationsDir();
  config = configDir();
  fileName = plat::String(name.c_str());
  mime = plat::String(plat::DString("x-scheme-handler/%s", scheme).c_str());
  plat::String displayName = AppInfo::getPlainDisplayName();
  std::vector<plat::String> dirs;
  plat::String exe;
  if (tools.exePath)
    exe = plat::String(tools.exePath);
  else
    dirs = {getUserProgramDir()};
  plat::String appsDir = dir;
  plat::String schemeText(scheme);
  auto outcome = std::make_shared<DiskOutcome>();
  // What the worker needs is copied here: it may still run while the
  // process ends and its globals go.
  plat::String copy(copyName());
  bool alwaysCopy = tools.alwaysCopy;
  // The folder, the program (its own path, or a copy) and the entry, away
  // from the loop; the entry names a copy only once it is whole on the disk.
  writing = io::DiskWorker::post(
    [appsDir, dirs, exe, displayName, schemeText, entryName = fileName, copy, alwaysCopy,
     outcome] {
      try {
        // The folder first, by the walk: the entry goes into the folder
        // it judged, through its descriptor.
        plat::String why;
        plat::TrustRefusal refusal;
        Fd folder(plat::openTrustedFolder(appsDir.c_str(), true, why, &refusal));
        if (folder.fd < 0) throw RegistrationRefused(folderRefusal(appsDir.c_str(), refusal, why));
        EntryProgram program;
        if (dirs.empty())
          program.path = exe;
        else
          program = chooseEntryProgram(dirs, copy.c_str(), alwaysCopy, outcome->copy);
        try {
          plat::DString text =
            desktopEntryText(displayName.c_str(), program.path.c_str(), schemeText.c_str());
          writeEntry(folder.fd, appsDir.c_str(), entryName.c_str(), text.c_str());
        } catch (...) {
          outcome->copy = WrittenCopy();
          if (program.copied) removeOwnProgramCopies(dirs, copy.c_str());
          throw;
        }
      } catch (ProgramRefused& e) {
        for (ProgramRefused::Place& place : e.places) nameTheMount(place.refusal);
        outcome->failure = std::make_unique<ProgramRefused>(e);
        throw;
      } catch (RegistrationRefused& e) {
        nameTheMount(e.refusal);
        outcome->failure = std::make_unique<RegistrationRefused>(e);
        throw;
      }
    },
    [this, outcome](const plat::Exception& e) {
      entryWritten(outcome->failure && e.message[0] ? *outcome->failure : e, outcome->copy);
    });
  liveHandlers().insert(this);
}

void UriSchemeHandler::entryWritten(const plat::Exception& error, WrittenCopy& copy) {
  writing.reset();
  if (error.message[0]) {
    char buf[320];
    vlog.error("registering %s: %s", fileName.c_str(), plat::formatException(buf, error));
    callback->uriSchemeRegistered(this, &error);
    return;
  }
  plat::DString path("%s/%s", dir.c_str(), fileName.c_str());
  if (unregisterOnDestruction) armAbort(path.c_str(), copy);
  startTool({xdgMime, plat::String("default"), fileName, mime}, xdgMimePackage);
}

void UriSchemeHandler::startTool(const std::vector<plat::String>& args, const plat::String& package) {
  try {
    tool = LaunchProcess::runAndMonitor(args, this);
  } catch (plat::SystemException& e) {
    char buf[320];
    vlog.error("registering %s: %s", fileName.c_str(), plat::formatException(buf, e));
    int code = e.getErrorCode();
    // Not there, or what runs it not there (the interpreter its first line
    // names, its loader): the start cannot tell these apart.
    bool absent = code == ENOENT || code == ENOTDIR;
    // There, but the system will not run it.
    bool refused = code == EACCES || code == ENOEXEC || code == ELIBBAD;
    if (!absent && !refused) {
      callback->uriSchemeRegistered(this, &e);
      return;
    }
    auto refusal = std::make_shared<plat::TrustRefusal>();
    refusal->fault = plat::TrustFault::toolUnstartable;
    refusal->path = args[0];
    refusal->related = package;
    refusal->text = plat::strFormat("Registering URL scheme handler failed: %s", e.message);
    if (!absent) {
      RegistrationRefused unstartable(*refusal);
      callback->uriSchemeRegistered(this, &unstartable);
      return;
    }
    // Whether the tool is there, looked at on the disk worker.
    refusal->fault = plat::TrustFault::toolMissing;
    writing = io::DiskWorker::post(
      [refusal] {
        struct stat st;
        if (stat(refusal->path.c_str(), &st) == 0) refusal->fault = plat::TrustFault::toolUnstartable;
      },
      [this, refusal](const plat::Exception&) {
        writing.reset();
        RegistrationRefused failed(*refusal);
        callback->uriSchemeRegistered(this, &failed);
      });
  } catch (plat::Exception& e) {
    callback->uriSchemeRegistered(this, &e);
  }
}

void UriSchemeHandler::end() {
  if (ended) return;
  ended = true;
  liveHandlers().erase(this);
  // A write under way still ends; its report goes, and the removal comes
  // after it.
  writing.reset();
  if (unregisterOnDestruction && tool) tool->kill(SIGKILL);
  tool.reset();
  if (unregisterOnDestruction) {
    detail::DesktopTools tools;
    tools.updateDesktopDatabase = updateDesktopDatabase.c_str();
    detail::unregisterUriScheme(fileName.c_str(), tools);
  }
}

UriSchemeHandler::~UriSchemeHandler() { end(); }

void UriSchemeHandler::endAllForExit(int timeoutMs) {
  std::set<UriSchemeHandler*> live = liveHandlers();
  for (UriSchemeHandler* h : live) h->end();
  if (!io::DiskWorker::drainForExit(timeoutMs)) vlog.error("disk work still under way at exit");
  // The loop is over: the reports will not come, the updates start here.
  std::list<Removal> done = std::move(removals());
  removals().clear();
  for (Removal& r : done) {
    r.job.reset();
    startDatabaseUpdate(r.tool, r.dir);
  }
}

void removeUriSchemeFilesForAbort() {
  if (!abortArmed) return;
  abortArmed = 0;
  unlink(abortEntry);
  // Only the copy as this process wrote it, looked at through its folder;
  // anything put at its place since (a file of the user's) stays.
  struct stat st;
  const struct stat& was = abortCopyAsWritten;
  if (abortCopyFolder >= 0 &&
      fstatat(abortCopyFolder, abortCopyName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && st.st_dev == was.st_dev && st.st_ino == was.st_ino &&
      st.st_size == was.st_size && st.st_ctim.tv_sec == was.st_ctim.tv_sec &&
      st.st_ctim.tv_nsec == was.st_ctim.tv_nsec &&
      unlinkat(abortCopyFolder, abortCopyName, 0) == 0)
    unlinkat(abortCopyFolder, abortCopyRecord, 0);
}
void UriSchemeHandler::processExited(ProcessMonitor*, int code) {
  tool.reset();
  if (code != 0) {
    // Judged on the disk worker at what the tool writes.
    const plat::String& ran = updating ? updateDesktopDatabase : xdgMime;
    vlog.error("registering %s: tool exit code %d (%s)", fileName.c_str(), code, ran.c_str());
    plat::String text =
      plat::strFormat("Registering URL scheme handler failed: %s ended with status %d",
                      plat::pathBaseName(ran.c_str()).c_str(), code);
    plat::String folder = updating ? dir : config;
    const char* file = updating ? "mimeinfo.cache" : "mimeapps.list";
    const plat::String& package = updating ? updateDesktopDatabasePackage : xdgMimePackage;
    auto refusal = std::make_shared<plat::TrustRefusal>();
    writing = io::DiskWorker::post(
      [refusal, folder, file, text, ran, package] {
        *refusal = toolRefusal(folder, file, text, ran, package);
        nameTheMount(*refusal);
      },
      [this, refusal, text, ran, package](const plat::Exception&) {
        writing.reset();
        if (!refusal->path.get()) {  // not judged: the tool's failure as it is
          refusal->fault = plat::TrustFault::toolFailed;
          refusal->path = ran;
          refusal->related = package;
          refusal->text = text;
        }
        RegistrationRefused failed(*refusal);
        callback->uriSchemeRegistered(this, &failed);
      });
    return;
  }
  if (!updating) {
    updating = true;
    startTool({updateDesktopDatabase, dir}, updateDesktopDatabasePackage);
    return;
  }
  registered = true;
  callback->uriSchemeRegistered(this, nullptr);
}

namespace detail {

bool mayNotWrite(const char* path, bool folder, plat::TrustRefusal& refusal) {
  struct stat st;
  if (stat(path, &st) != 0 || (folder && !S_ISDIR(st.st_mode))) return false;
  struct statvfs vfs;
  int code = EROFS;
  if (!(statvfs(path, &vfs) == 0 && (vfs.f_flag & ST_RDONLY))) {
    if (faccessat(AT_FDCWD, path, folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0) return false;
    code = errno;
    if (code != EROFS && code != EACCES && code != EPERM) return false;
  }
  plat::String text = refusal.text;
  refusal = plat::judgeRefusal(path, code, plat::RefusedCall::writing, mountPointOf);
  refusal.text = text;
  return true;
}

} // namespace detail

} // namespace os
