#include "zudadu/base/os/UriScheme.h"

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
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

// Whether launchers find the program at path by the entry's Exec line: a
// "%" must be written "%%" there, and some (GLib's) look for the program
// by the word as written before taking the escape away, and fail.
bool readAsWritten(const char* path) { return !strchr(path, '%'); }
const char kNotReadAsWritten[] = "holds a \"%\", which launchers do not read in an entry";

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
// removeUriSchemeFilesForAbort): the last registration's entry and copy.
char abortEntry[PATH_MAX];
char abortCopy[PATH_MAX];
volatile sig_atomic_t abortArmed = 0;

void armAbort(const char* entry, const char* copy) {
  abortArmed = 0;
  snprintf(abortEntry, sizeof(abortEntry), "%s", entry);
  snprintf(abortCopy, sizeof(abortCopy), "%s", copy ? copy : "");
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
// worker, then updates the database of dir with tool.
void postRemoval(const plat::String& entry, const plat::String& dir, const plat::String& tool) {
  if (abortArmed && strcmp(abortEntry, entry.c_str()) == 0) abortArmed = 0;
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
    [it](const plat::Exception& e) {
      if (e.message[0]) {
        char buf[320];
        vlog.error("%s", plat::formatException(buf, e));
      }
      Removal done = std::move(*it);
      removals().erase(it);
      startDatabaseUpdate(done.tool, done.dir);
    });
}

std::set<UriSchemeHandler*>& liveHandlers() {
  static std::set<UriSchemeHandler*> set;
  return set;
}

// The entry's text written to path (through a new file renamed over it),
// flushed to the disk.
void writeEntry(const char* dir, const char* name, const char* text) {
  plat::DString path("%s/%s", dir, name);
  plat::DString temp("%s/.%s.new", dir, name);
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw plat::SystemExceptionFmt("Creating %s", errno, temp.c_str());
  size_t len = strlen(text), off = 0;
  bool ok = true;
  while (ok && off < len) {
    ssize_t n = write(fd, text + off, len - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += (size_t)n;
  }
  ok = ok && fsync(fd) == 0;
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    throw plat::SystemExceptionFmt("Writing %s", code, path.c_str());
  }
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

UriSchemeHandler::UriSchemeHandler(const char* scheme, bool unregister, Callback* callback,
                                   const detail::DesktopTools& tools)
  : unregisterOnDestruction(unregister), callback(callback), xdgMime(tools.xdgMime),
    updateDesktopDatabase(tools.updateDesktopDatabase) {
  if (!isValidUriScheme(scheme)) throw plat::Exception("Invalid URL scheme");
  plat::DString name = entryFileName(scheme);
  dir = getApplicationsDir();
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
  // The copy made, or "" when the entry names the program itself.
  auto written = std::make_shared<plat::String>();
  // A refusal of every place the program could run from, whole: the
  // report gets the failure as a plat::Exception only.
  auto refused = std::make_shared<std::unique_ptr<ProgramRefused>>();
  // What the worker needs is copied here: it may still run while the
  // process ends and its globals go.
  plat::String copy(copyName());
  bool alwaysCopy = tools.alwaysCopy;
  // The folder, the program (its own path, or a copy) and the entry, away
  // from the loop; the entry names a copy only once it is whole on the disk.
  writing = io::DiskWorker::post(
    [appsDir, dirs, exe, displayName, schemeText, entryName = fileName, written, copy,
     alwaysCopy, refused] {
      plat::mkDirRecursive(appsDir.c_str(), true);
      plat::String target = exe;
      bool copied = false;
      if (!dirs.empty()) {
        try {
          if (alwaysCopy) {
            target = copyOwnProgram(dirs, copy.c_str());
            copied = true;
          } else {
            target = programForOthers(dirs, copy.c_str(), copied);
            if (!copied && !readAsWritten(target.c_str())) {
              // Its own path would reach no launcher: the copy serves.
              try {
                target = copyOwnProgram(dirs, copy.c_str());
              } catch (plat::Exception& e) {
                throw plat::ExceptionFmt("%s; the program's own path: %s %s", e.message,
                                         target.c_str(), kNotReadAsWritten);
              }
              copied = true;
            }
          }
        } catch (ProgramRefused& e) {
          *refused = std::make_unique<ProgramRefused>(e);
          throw;
        }
        if (copied && !readAsWritten(target.c_str())) {
          removeOwnProgramCopies(dirs, copy.c_str());
          throw plat::ExceptionFmt("The program's copy %s %s", target.c_str(), kNotReadAsWritten);
        }
      }
      if (copied) *written = target;
      try {
        plat::DString text =
          desktopEntryText(displayName.c_str(), target.c_str(), schemeText.c_str());
        writeEntry(appsDir.c_str(), entryName.c_str(), text.c_str());
      } catch (...) {
        if (copied) removeOwnProgramCopies(dirs, copy.c_str());
        throw;
      }
    },
    [this, written, refused](const plat::Exception& e) {
      entryWritten(*refused && e.message[0] ? **refused : e, *written);
    });
  liveHandlers().insert(this);
}

void UriSchemeHandler::entryWritten(const plat::Exception& error, const plat::String& copy) {
  writing.reset();
  if (error.message[0]) {
    char buf[320];
    vlog.error("registering %s: %s", fileName.c_str(), plat::formatException(buf, error));
    callback->uriSchemeRegistered(this, &error);
    return;
  }
  plat::DString path("%s/%s", dir.c_str(), fileName.c_str());
  if (unregisterOnDestruction) armAbort(path.c_str(), copy.c_str());
  try {
    tool = LaunchProcess::runAndMonitor({xdgMime, plat::String("default"), fileName, mime}, this);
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
  if (abortCopy[0]) unlink(abortCopy);
}
void UriSchemeHandler::processExited(ProcessMonitor*, int code) {
  tool.reset();
  if (code != 0) {
    vlog.error("registering %s: tool exit code %d", fileName.c_str(), code);
    plat::Exception failed("Registering URL scheme handler failed");
    callback->uriSchemeRegistered(this, &failed);
    return;
  }
  if (!updating) {
    updating = true;
    try {
      tool = LaunchProcess::runAndMonitor({updateDesktopDatabase, dir}, this);
    } catch (plat::Exception& e) {
      callback->uriSchemeRegistered(this, &e);
    }
    return;
  }
  registered = true;
  callback->uriSchemeRegistered(this, nullptr);
}

} // namespace os
