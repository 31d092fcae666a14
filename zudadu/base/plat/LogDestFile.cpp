#include "zudadu/base/plat/LogDestFile.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogRouting.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

using logDetail::logDirParam;
using logDetail::logFileParam;

namespace {

// ------------------------------------------------------------ settings

// Lock order: setupMutex, then the logging registry's lock, then a
// destination's own lock, then settingsMutex. settingsMutex guards plain
// values only and nothing is called while it is held; the destinations are
// built under setupMutex alone, since building one takes the registry's
// lock.
Mutex& setupMutex() {
  static Mutex* m = new Mutex();
  return *m;
}

Mutex& settingsMutex() {
  static Mutex* m = new Mutex();
  return *m;
}
String* banner = nullptr;       // under settingsMutex
bool redirectStderr = false;    // under settingsMutex
String* defaultLogDir = nullptr;  // under settingsMutex

String getBanner() {
  Lock lock(settingsMutex());
  return banner ? *banner : String();
}

String defaultPriorityValue(StringParameter& p) { return p.getValueStrAt(PriorityDefault); }

// ------------------------------------------------------------ file helpers

// Missing folders are made 0755: a log folder others could write would let
// them put links where a privileged process writes its log.
void mkParentDir(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash || slash == path) return;
  String parent(path, (int)(slash - path));
  mkDirRecursiveMode(parent.c_str(), 0755);
}

// Opens the log file for writing from its start. The final component must
// not be a symbolic link, and an existing file must be a regular file with
// no other name (or a character device): otherwise a process running as root that logs into a
// folder others can write could be made to truncate any file.
int openLogFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) throw SystemExceptionFmt("open(%s): refusing a symbolic link", err, path);
    throw SystemExceptionFmt("open(%s)", err, path);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    throw SystemExceptionFmt("fstat(%s)", err, path);
  }
  // A character device ("/dev/null", a terminal) is written as it is.
  bool device = S_ISCHR(st.st_mode);
  if (!device && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    close(fd);
    throw SystemExceptionFmt("open(%s): not a regular file with a single name", EPERM, path);
  }
  if (!device && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    throw SystemExceptionFmt("ftruncate(%s)", err, path);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isColourTerminal(FILE* stream) {
  if (!stream || !isatty(fileno(stream))) return false;
  const char* term = getenv("TERM");
  return term && (strstr(term, "xterm") || strstr(term, "ansi") || strstr(term, "color"));
}

String shortHostName() {
  char buf[256];
  if (gethostname(buf, sizeof(buf)) != 0) return String("");
  buf[sizeof(buf) - 1] = 0;
  char* dot = strchr(buf, '.');
  if (dot) *dot = 0;
  return String(buf);
}

int severity(int level) {
  if (level <= 0) return 3;
  if (level <= 5) return 4;
  if (level <= 10) return 5;
  if (level <= 30) return 6;
  return 7;
}

const char* colourCode(int level) {
  if (level < 6) return "31;1";
  if (level <= 10) return "31";
  if (level <= 30) return "36";
  return "0";
}

} // namespace

// ------------------------------------------------------------ paths

void setDefaultLogDir(const char* dir) {
  Lock lock(settingsMutex());
  delete defaultLogDir;
  defaultLogDir = dir ? new String(dir) : nullptr;
}

String buildLogFilePath(const char* dirIn, const char* fileIn) {
  DString file = DString::expandEnv(fileIn ? fileIn : "", nullptr, false, true);
  DString dir = DString::expandEnv(dirIn ? dirIn : "", nullptr, false, true);
  if (file.empty()) return String();
  if (file.c_str()[0] == '/') return String(file.c_str());
  if (dir.empty()) {
    // Never the filesystem root: the product's own directory instead.
    String fallback;
    {
      Lock lock(settingsMutex());
      if (defaultLogDir) fallback = *defaultLogDir;
    }
    if (!fallback.c_str()[0]) fallback = defaultPriorityValue(logDirParam());
    dir = DString::expandEnv(fallback.c_str(), nullptr, false, true);
    if (dir.empty()) return String();
  }
  DString path;
  int len = dir.length();
  if (dir.c_str()[len - 1] == '/')
    path.format("%s%s", dir.c_str(), file.c_str());
  else
    path.format("%s%c%s", dir.c_str(), '/', file.c_str());
  return String(path.c_str());
}

String currentLogFilePath() {
  String dir = logDirParam().getValue();
  String file = logFileParam().getValue();
  return buildLogFilePath(dir.c_str(), file.c_str());
}

// ------------------------------------------------------------ LogDestFile

LogDestFile::LogDestFile(const char* name, const char* programName, FILE* stream)
  : LogDest(name), programName_(programName ? programName : ""), hostName_(shortHostName()),
    stream_(stream), ownsStream_(false), full_(false), maxSize_(0), bannerWritten_(false),
    keepBackup_(true), colour_(isColourTerminal(stream)) {}

LogDestFile::LogDestFile(const char* name, const char* programName)
  : LogDestFile(name, programName, nullptr) {}

LogDestFile::~LogDestFile() {
  retire();
  Lock lock(mutex_);
  closeFile();
}

bool LogDestFile::isReady() {
  Lock lock(mutex_);
  return stream_ || (path_.get() && path_.get()[0]);
}

void LogDestFile::setBanner(const char* text) {
  Lock lock(settingsMutex());
  delete banner;
  banner = text ? new String(text) : nullptr;
}

void LogDestFile::setRedirectStderr(bool redirect) {
  Lock lock(settingsMutex());
  redirectStderr = redirect;
}

void LogDestFile::setFilename(const char* path) {
  Lock lock(mutex_);
  if ((!path && path_.isNull()) || (path && path_.get() && strcmp(path, path_.get()) == 0))
    return;
  closeFile();
  path_.assign(path);
  bannerWritten_ = false;
}

String LogDestFile::getFilename() {
  Lock lock(mutex_);
  return path_;
}

void LogDestFile::setMaxSize(int64_t bytes) {
  Lock lock(mutex_);
  maxSize_ = bytes;
  full_ = false;
}

void LogDestFile::setKeepBackup(bool keep) {
  Lock lock(mutex_);
  keepBackup_ = keep;
}

void LogDestFile::closeFile() {
  if (stream_ && ownsStream_) {
    FILE* f = stream_;
    stream_ = nullptr;
    ownsStream_ = false;
    if (fclose(f) != 0) {
      SystemException e("fclose", errno);
      fprintf(stderr, "Error closing log file: %s\n", e.message);
      fflush(stderr);
    }
  }
}

bool LogDestFile::openPath(const char* path) {
  mkParentDir(path);
  struct stat st;
  bool exists = lstat(path, &st) == 0;
  if (exists && S_ISLNK(st.st_mode))
    throw SystemExceptionFmt("open(%s): refusing a symbolic link", ELOOP, path);
  // Only a regular file is moved aside: never a device such as /dev/null.
  if (exists && keepBackup_ && S_ISREG(st.st_mode)) {
    DString bak("%s.bak", path);
    (void)rename(path, bak.c_str());
  }
  int fd = openLogFile(path);
  FILE* f = fdopen(fd, "w");
  if (!f) {
    int err = errno;
    close(fd);
    throw SystemExceptionFmt("fdopen(%s)", err, path);
  }
  stream_ = f;
  ownsStream_ = true;
  bannerWritten_ = false;
  return true;
}

bool LogDestFile::openFile() {
  if (path_.isNull() || !path_.get()[0]) return false;
  try {
    openPath(path_.get());
  } catch (const Exception& first) {
    fprintf(stderr, "Error opening log file: %s\n", first.message);
    fflush(stderr);
    if (logFileParam().getPriority() > PriorityDefault ||
        logDirParam().getPriority() > PriorityDefault) {
      String dir = defaultPriorityValue(logDirParam());
      String file = defaultPriorityValue(logFileParam());
      String fallback = buildLogFilePath(dir.c_str(), file.c_str());
      fprintf(stderr, "Reverting to default log file %s\n", fallback.c_str());
      fflush(stderr);
      try {
        if (fallback.isNull()) throw Exception("no default log file");
        openPath(fallback.get());
        writeLine(0, "LogDestFile: Error opening log file", first.message);
      } catch (const Exception& second) {
        fprintf(stderr, "Error opening default log file: %s\n", second.message);
        fflush(stderr);
      }
    }
  }
  if (!stream_) return false;
  bool redirect;
  {
    Lock lock(settingsMutex());
    redirect = redirectStderr;
  }
  if (redirect) {
    fflush(stderr);
    dup2(fileno(stream_), 2);
  }
  return true;
}

void LogDestFile::writeLine(int level, const char* srcName, const char* text) {
  if (!bannerWritten_) {
    String b = getBanner();
    if (b.get()) {
      DString wrapped("%s", b.get());
      wrapped.wrap(79, 0);
      fprintf(stream_, "%s\n", wrapped.c_str());
    }
    bannerWritten_ = true;
  }
  if (colour_) fprintf(stream_, "\033[%sm", colourCode(level));
  int64_t now = timeNow();
  int ms = (int)(((now / TicksPerMs) % 1000 + 1000) % 1000);
  if (logDetail::compactLogLines()) {
    struct tm tm;
    timeToTmLocal(tm, now);
    fprintf(stream_, "%02d:%02d:%02d.%03d %s: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
            srcName, text);
  } else {
    DString stamp;
    if (!formatIsoTimeUtc(stamp, now, true)) {
      stamp.clear();
      stamp.append("<date error>");
    }
    fprintf(stream_, "<%d> %s %s %s[%lld]: %s: %s\n", 8 + severity(level), stamp.c_str(),
            hostName_.c_str(), programName_.c_str(), (long long)getpid(), srcName, text);
  }
  if (colour_) fprintf(stream_, "\033[0m");
  fflush(stream_);
}

void LogDestFile::write(int level, const char* srcName, const char* text) {
  Lock lock(mutex_);
  if (full_) return;
  if (!stream_ && !openFile()) return;
  writeLine(level, srcName ? srcName : "", text ? text : "");
  if (maxSize_ >= 1 && fseeko(stream_, 0, SEEK_END) == 0) {
    off_t size = ftello(stream_);
    if (size >= maxSize_) {
      full_ = true;
      closeFile();
    }
  }
}

void LogDestFile::reopenIfMoved() {
  Lock lock(mutex_);
  if (!stream_ || !ownsStream_ || path_.isNull()) return;
  try {
    if (fileIsSameAsFd(fileno(stream_), path_.get())) return;
  } catch (const Exception&) {
    return;
  }
  closeFile();
  try {
    openPath(path_.get());
  } catch (const Exception& e) {
    fprintf(stderr, "Error opening log file: %s\n", e.message);
    fflush(stderr);
  }
  bannerWritten_ = false;
}

// ------------------------------------------------------------ process-wide

namespace {

class LogDestFileMgr : public ParameterChangedCallback {
public:
  explicit LogDestFileMgr(LogDestFile* dest) : dest_(dest), enabled_(false) {
    logDirParam().addCallback(this);
    logFileParam().addCallback(this);
  }
  void parameterChanged(ConfigParameter*, int) override {
    if (enabled_) dest_->setFilename(currentLogFilePath().get());
  }
  void setEnabled(bool enable) {
    if (enable == enabled_) return;
    enabled_ = enable;
    dest_->setFilename(enable ? currentLogFilePath().get() : nullptr);
  }

private:
  LogDestFile* dest_;
  bool enabled_;
};

LogDestFile* stderrDest = nullptr;
LogDestFile* fileDest = nullptr;
LogDestFileMgr* fileMgr = nullptr;

} // namespace

void initStderrLogDest(const char* programName) {
  Lock setup(setupMutex());
  if (stderrDest) return;
  LogDestFile* d = new LogDestFile("stderr", programName, stderr);
  Lock lock(settingsMutex());
  stderrDest = d;
}

void initFileLogDest(const char* programName, bool enable) {
  {
    Lock setup(setupMutex());
    if (!fileDest) {
      LogDestFile* d = new LogDestFile("file", programName);
      LogDestFileMgr* mgr = new LogDestFileMgr(d);
      Lock lock(settingsMutex());
      fileDest = d;
      fileMgr = mgr;
    }
  }
  if (enable) setLogToFile(true);
}

void setLogToFile(bool enable) {
  LogDestFileMgr* mgr;
  {
    Lock lock(settingsMutex());
    mgr = fileMgr;
  }
  if (mgr) mgr->setEnabled(enable);
}

LogDestFile* getFileLogDest() {
  Lock lock(settingsMutex());
  return fileDest;
}

} // namespace plat
