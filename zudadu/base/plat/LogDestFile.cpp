#include "zudadu/base/plat/LogDestFile.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/ExitDeadline.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogRouting.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Thread.h"
#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

using logDetail::logDirParam;
using logDetail::logFileParam;

namespace {

// ------------------------------------------------------------ settings

// Lock order (the logging registry's lock is declared in Log.cpp):
//   setupMutex
//   -> the logging registry's lock
//   -> the start-up store's lock (LogDestMem; its replay writes into the
//      other destinations)
//   -> a destination's own lock (LogDestFile::mutex_)
//   -> settingsMutex.
// A lock is taken only while those before it in this order may be held,
// never one before it. The rule that keeps it: no lock is held while a log
// line is written, a thread is started or another thread is awaited,
// since each of these takes the registry's lock (a thread's making,
// start, end and join are logged) or waits for a thread that may be
// waiting for it. So under a destination's lock nothing is logged, no
// thread is started or joined and no parameter is read: its writer is
// started after the lock is let go (the lines posted meanwhile wait in the
// queue), a drain waits on a condition, which lets the lock go, and
// isReady(), asked under the registry's lock, takes none. settingsMutex
// guards plain values only and nothing is called while it is held; the
// destinations are built under setupMutex alone, since building one takes
// the registry's lock.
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

// How long the end of the process gives the lines still on their way.
const int kExitDrainMs = 5000;
// How long the writer gathers lines before it writes them.
const int kGatherMs = 20;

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

struct LogDestFile::Op {
  enum Kind { Line, SetPath, SetMaxSize, SetKeepBackup, Reopen };
  Kind kind;
  String text;        // the formatted line, or the path
  int64_t value = 0;  // the line's level, the size limit, a flag
  String fallback;    // with a path: the default file's (see setFilename)
};

// The thread that carries out a file destination's work, in order.
class LogDestFile::Writer : public ThreadRunner {
public:
  explicit Writer(LogDestFile* dest)
    : dest_(dest), thread_("LogFileWriter", this), pid_(getpid()) {}
  ~Writer() override { thread_.join(); }

  void start() {
    thread_.start();
    id_ = thread_.getId();
    started_.store(true, std::memory_order_release);
  }
  bool isCurrent() const {
    return started_.load(std::memory_order_acquire) && pthread_equal(id_, pthread_self());
  }
  // The process that started the writer: a child made by fork has none.
  bool ownProcess() const { return pid_ == getpid(); }

  void threadRun(Thread*) override {
    for (;;) {
      std::deque<Op> batch;
      {
        Lock lock(dest_->mutex_);
        while (dest_->queue_.empty() && !dest_->stopping_) dest_->wake_.wait();
        if (dest_->queue_.empty()) return;
        // Lines come in bursts: they are gathered a moment first, so that
        // the callers do not wake the writer for each one (waking a thread
        // costs them more than handing it the line).
        struct timespec until = Condition::deadlineAfter(kGatherMs);
        while (!dest_->urgent_ && !dest_->stopping_ && dest_->wake_.waitUntil(until)) {
        }
        dest_->urgent_ = false;
        batch.swap(dest_->queue_);
        dest_->pendingLines_ = 0;
        dest_->dropping_ = false;
        dest_->busy_ = true;
      }
      for (Op& op : batch) {
        dest_->carryOut(op);
        dest_->carried_.fetch_add(1, std::memory_order_release);
      }
      if (dest_->stream_) fflush(dest_->stream_);
      {
        Lock lock(dest_->mutex_);
        dest_->busy_ = false;
        if (dest_->queue_.empty()) dest_->idle_.broadcast();
      }
    }
  }

private:
  LogDestFile* dest_;
  Thread thread_;
  pthread_t id_ = pthread_t();
  pid_t pid_;
  std::atomic<bool> started_{false};
};

LogDestFile::LogDestFile(const char* name, const char* programName, FILE* stream)
  : LogDest(name), givenStream_(stream != nullptr), programName_(programName ? programName : ""),
    hostName_(shortHostName()), pendingLines_(0), dropping_(false), busy_(false),
    stopping_(false), urgent_(false), inline_(stream != nullptr), startingWriter_(false),
    startingPid_(0), ready_(stream != nullptr), wake_(mutex_), idle_(mutex_), posted_(0),
    carried_(0), stream_(stream), ownsStream_(false), full_(false), maxSize_(0),
    bannerWritten_(false), keepBackup_(true), fallbackWanted_(false),
    colour_(isColourTerminal(stream)) {}

LogDestFile::LogDestFile(const char* name, const char* programName)
  : LogDestFile(name, programName, nullptr) {}

LogDestFile::~LogDestFile() {
  retire();
  {
    Lock lock(mutex_);
    stopping_ = true;
    wake_.signal();
  }
  // The work given so far is carried out first.
  writer_.reset();
  Lock lock(mutex_);
  closeFile();
}

bool LogDestFile::isReady() { return ready_.load(std::memory_order_acquire); }

void LogDestFile::setBanner(const char* text) {
  Lock lock(settingsMutex());
  delete banner;
  banner = text ? new String(text) : nullptr;
}

void LogDestFile::setRedirectStderr(bool redirect) {
  Lock lock(settingsMutex());
  redirectStderr = redirect;
}

void LogDestFile::give(Op op) {
  bool start;
  {
    Lock lock(mutex_);
    start = post(std::move(op));
  }
  if (start) startWriter();
}

bool LogDestFile::post(Op op) {
  if (op.kind == Op::Line && !inline_) {
    if (pendingLines_ >= kMaxPending) {
      if (dropping_) return false;
      dropping_ = true;
      op.text = formatLine(0, "LogDestFile", "Too many messages, discarding further ones");
      op.value = 0;
    }
    pendingLines_++;
  }
  // In a child made by fork, no writer runs (nor will the one its parent
  // was starting).
  bool forked = (writer_ && !writer_->ownProcess()) ||
                (startingWriter_ && startingPid_ != getpid());
  if (inline_ || forked) {
    carryOut(op);
    if (stream_) fflush(stream_);
    return false;
  }
  bool start = !writer_ && !startingWriter_;
  if (start) {
    startingWriter_ = true;
    startingPid_ = getpid();
  }
  bool wasEmpty = queue_.empty();
  queue_.push_back(std::move(op));
  posted_.fetch_add(1, std::memory_order_release);
  // A writer gathering lines is woken early only when many are waiting.
  if (pendingLines_ == kMaxPending / 10) urgent_ = true;
  if (wasEmpty || urgent_) wake_.signal();
  return start;
}

void LogDestFile::startWriter() {
  // Lines logged meanwhile (the thread's own making is) wait in the queue;
  // the writer takes them once it runs.
  try {
    std::unique_ptr<Writer> writer(new Writer(this));
    writer->start();
    {
      Lock lock(mutex_);
      writer_ = std::move(writer);
      startingWriter_ = false;
      // A drain that came meanwhile waits for the writer now.
      idle_.broadcast();
    }
    // An exit elsewhere (a test program's main returning, exit() called
    // anywhere) lets the lines given so far reach the file; the caller
    // writes any later ones itself, so that the writer never runs while
    // the process's globals go.
    // Within the end's one limit (which starts here when the program set
    // none).
    static bool registered = (std::atexit([] {
      startExitDeadline();
      if (LogDestFile* dest = getFileLogDest())
        dest->drainThenWriteInline(exitWaitMs(kExitDrainMs));
    }), true);
    (void)registered;
  } catch (const Exception& e) {
    fprintf(stderr, "Log file writer not started, writing directly: %s\n", e.message);
    fflush(stderr);
    Lock lock(mutex_);
    inline_ = true;
    startingWriter_ = false;
    for (Op& queued : queue_) {
      carryOut(queued);
      carried_.fetch_add(1, std::memory_order_release);
    }
    queue_.clear();
    pendingLines_ = 0;
    if (stream_) fflush(stream_);
    idle_.broadcast();
  }
}

bool LogDestFile::drainThenWriteInline(int timeoutMs) {
  if (!drain(timeoutMs)) return false;
  Lock lock(mutex_);
  if (queue_.empty() && !busy_) inline_ = true;
  return inline_;
}

void LogDestFile::setFilename(const char* path) {
  // Whether a file that cannot be opened falls back to the default one, and
  // which, are known here: the parameters are the callers' to read, before
  // the lock is taken.
  Op op{Op::SetPath, String(path), 0, String()};
  if (logFileParam().getPriority() > PriorityDefault ||
      logDirParam().getPriority() > PriorityDefault) {
    String dir = defaultPriorityValue(logDirParam());
    String file = defaultPriorityValue(logFileParam());
    op.value = 1;
    op.fallback = buildLogFilePath(dir.c_str(), file.c_str());
  }
  bool start;
  {
    Lock lock(mutex_);
    if ((!path && path_.isNull()) || (path && path_.get() && strcmp(path, path_.get()) == 0))
      return;
    path_.assign(path);
    ready_.store(givenStream_ || (path && path[0]), std::memory_order_release);
    start = post(std::move(op));
  }
  // The writer starts with no lock held: its making is logged, maybe into
  // this very file.
  if (start) startWriter();
}

String LogDestFile::getFilename() {
  Lock lock(mutex_);
  return path_;
}

void LogDestFile::setMaxSize(int64_t bytes) {
  give(Op{Op::SetMaxSize, String(), bytes, String()});
}

void LogDestFile::setKeepBackup(bool keep) {
  give(Op{Op::SetKeepBackup, String(), keep ? 1 : 0, String()});
}

void LogDestFile::reopenIfMoved() { give(Op{Op::Reopen, String(), 0, String()}); }

bool LogDestFile::drain(int timeoutMs) {
  Lock lock(mutex_);
  struct timespec deadline = Condition::deadlineAfter(timeoutMs);
  // A writer being started by another caller is waited for (the wait lets
  // mutex_ go).
  while (startingWriter_ && startingPid_ == getpid()) {
    if (!idle_.waitUntil(deadline)) return false;
  }
  if (!writer_ || writer_->isCurrent() || !writer_->ownProcess()) return queue_.empty();
  if (!queue_.empty()) {
    urgent_ = true;
    wake_.signal();
  }
  while (!queue_.empty() || busy_) {
    if (!idle_.waitUntil(deadline)) return queue_.empty() && !busy_;
  }
  return true;
}

void LogDestFile::carryOut(Op& op) {
  switch (op.kind) {
  case Op::Line:
    if (full_) return;
    if (!stream_ && !openFile()) return;
    writeFormatted(op.text, (int)op.value);
    if (maxSize_ >= 1 && fseeko(stream_, 0, SEEK_END) == 0) {
      off_t size = ftello(stream_);
      if (size >= maxSize_) {
        full_ = true;
        closeFile();
      }
    }
    return;
  case Op::SetPath:
    closeFile();
    filePath_ = op.text;
    fallbackWanted_ = op.value != 0;
    fallbackPath_ = op.fallback;
    bannerWritten_ = false;
    return;
  case Op::SetMaxSize:
    maxSize_ = op.value;
    full_ = false;
    return;
  case Op::SetKeepBackup:
    keepBackup_ = op.value != 0;
    return;
  case Op::Reopen:
    if (!stream_ || !ownsStream_ || filePath_.isNull()) return;
    try {
      if (fileIsSameAsFd(fileno(stream_), filePath_.get())) return;
    } catch (const Exception&) {
      return;
    }
    closeFile();
    try {
      openPath(filePath_.get());
    } catch (const Exception& e) {
      fprintf(stderr, "Error opening log file: %s\n", e.message);
      fflush(stderr);
    }
    bannerWritten_ = false;
    return;
  }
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
  if (filePath_.isNull() || !filePath_.get()[0]) return false;
  try {
    openPath(filePath_.get());
  } catch (const Exception& first) {
    fprintf(stderr, "Error opening log file: %s\n", first.message);
    fflush(stderr);
    if (fallbackWanted_) {
      const String& fallback = fallbackPath_;
      fprintf(stderr, "Reverting to default log file %s\n", fallback.c_str());
      fflush(stderr);
      try {
        if (fallback.isNull()) throw Exception("no default log file");
        openPath(fallback.get());
        writeFormatted(formatLine(0, "LogDestFile: Error opening log file", first.message), 0);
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

String LogDestFile::formatLine(int level, const char* srcName, const char* text) {
  int64_t now = timeNow();
  int ms = (int)(((now / TicksPerMs) % 1000 + 1000) % 1000);
  DString line;
  if (logDetail::compactLogLines()) {
    struct tm tm;
    timeToTmLocal(tm, now);
    line.format("%02d:%02d:%02d.%03d %s: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ms, srcName,
                text);
  } else {
    DString stamp;
    if (!formatIsoTimeUtc(stamp, now, true)) {
      stamp.clear();
      stamp.append("<date error>");
    }
    line.format("<%d> %s %s %s[%lld]: %s: %s\n", 8 + severity(level), stamp.c_str(),
                hostName_.c_str(), programName_.c_str(), (long long)getpid(), srcName, text);
  }
  return String(line.c_str());
}

void LogDestFile::writeFormatted(const String& line, int level) {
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
  fputs(line.c_str(), stream_);
  if (colour_) fprintf(stream_, "\033[0m");
}

void LogDestFile::write(int level, const char* srcName, const char* text) {
  String line = formatLine(level, srcName ? srcName : "", text ? text : "");
  give(Op{Op::Line, std::move(line), level, String()});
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
// fileDest, for a signal handler.
std::atomic<LogDestFile*> fileDestForAbort{nullptr};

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
      fileDestForAbort.store(d, std::memory_order_release);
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

bool drainLogFile(int timeoutMs) {
  LogDestFile* dest = getFileLogDest();
  return !dest || dest->drain(exitWaitMs(timeoutMs));
}

bool drainLogFileForAbort(int timeoutMs) {
  LogDestFile* dest = fileDestForAbort.load(std::memory_order_acquire);
  if (!dest) return true;
  // The writer's own thread would wait for itself.
  LogDestFile::Writer* writer = dest->writer_.get();
  if (writer && writer->isCurrent()) return false;
  struct timespec now, deadline = Condition::deadlineAfter(exitWaitMs(timeoutMs));
  const struct timespec pause = {0, 1000000};
  while (dest->carried_.load(std::memory_order_acquire) <
         dest->posted_.load(std::memory_order_acquire)) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec * 1000000000LL + now.tv_nsec >=
        deadline.tv_sec * 1000000000LL + deadline.tv_nsec)
      return false;
    nanosleep(&pause, nullptr);
  }
  return true;
}

} // namespace plat
