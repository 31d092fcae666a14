#pragma once
// The stderr and file log destinations. One class writes formatted lines
// either to a stream it was given (the process's stderr, never closed by
// it) or to a log file it opens itself from a path, with a ".bak" backup of
// the previous file, an optional size limit and a fallback to the default
// log file when the configured one cannot be opened.
//
// A log file is written by a thread of the destination's own, started by
// the first line or change: a caller never waits for the disk (the rotation
// of the previous file, a slow or stalled file system).
//
// Locks (the order is written in LogDestFile.cpp): the destination's own
// lock guards its queue only. Under it nothing is logged, no thread is
// started or awaited, and no parameter is read; isReady() takes no lock,
// since the logging registry asks it with its own lock held. Lines and changes
// reach the file in the order they were given; each line carries the time
// it was logged. The writer gathers lines a moment (20 ms) before it writes
// them; a drain has them written at once. Every end of the process that
// runs its exit handlers, and the ends the program drains itself
// (drainLogFile, drainLogFileForAbort), let the lines given so far reach
// the file first.
//
// Line forms (Log.h routes lines here):
//   long:    "<14> 2024-05-01T10:20:30.123Z host prog[1234]: Source: text"
//   compact: "12:20:30.123 Source: text" (local time; "CompactLog" on)

#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/String.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <sys/types.h>

namespace plat {

class LogDestFile : public LogDest {
public:
  // Writes to stream (not closed by the destination).
  LogDestFile(const char* name, const char* programName, FILE* stream);
  // Writes to the file named by setFilename (none yet: not ready).
  LogDestFile(const char* name, const char* programName);
  ~LogDestFile() override;

  void write(int level, const char* srcName, const char* text) override;
  // True when a path or a stream is held. Takes no lock.
  bool isReady() override;

  // A new path (null: none) closes the current file; the file is opened by
  // the next write. An unchanged path does nothing.
  void setFilename(const char* path);
  String getFilename();
  // Bytes after which the file is closed and later lines dropped (0: no
  // limit). Clears the full state.
  void setMaxSize(int64_t bytes);
  // Whether opening renames an existing file to path + ".bak" (default on).
  void setKeepBackup(bool keep);
  // Reopens the file when the path no longer names the open file.
  void reopenIfMoved();
  // Waits at most timeoutMs until every line and change given so far has
  // been carried out; false when the time ran out. Done at once for a
  // stream destination.
  bool drain(int timeoutMs);

  // Process-wide: a text written (wrapped at 79 columns) before the first
  // line of every new file or stream; null: none.
  static void setBanner(const char* text);
  // Process-wide: after opening a log file, duplicate it onto descriptor 2.
  static void setRedirectStderr(bool redirect);

  // Lines still waiting for the writer when the caller would have more:
  // later ones are dropped (one line says so) until the writer catches up.
  static constexpr int kMaxPending = 10000;

private:
  struct Op;
  class Writer;
  friend class Writer;
  friend bool drainLogFileForAbort(int timeoutMs);

  // A formatted line (no colour), its time taken now.
  String formatLine(int level, const char* srcName, const char* text);
  // In order on the writer (or, with the stream, under mutex_).
  void carryOut(Op& op);
  // Takes mutex_ to post op, then starts the writer when op asked for it.
  void give(Op op);
  // Under mutex_: queues op (or carries it out inline). True when the
  // caller is to start the writer once it has let go of mutex_.
  bool post(Op op);
  // With no lock held (making and starting a thread logs); the lines
  // posted meanwhile wait in the queue.
  void startWriter();
  // The exit's drain; then the callers write what comes later themselves.
  bool drainThenWriteInline(int timeoutMs);
  void writeFormatted(const String& line, int level);
  bool openFile();
  bool openPath(const char* path);
  void closeFile();

  const bool givenStream_;
  String programName_;
  String hostName_;
  Mutex mutex_;
  // The caller's side, under mutex_: the last path given, the work not yet
  // taken by the writer and the writer's state.
  String path_;
  std::deque<Op> queue_;
  int pendingLines_;
  bool dropping_;
  bool busy_;
  bool stopping_;
  // A drain (or a long queue) wants the writer now, not after gathering.
  bool urgent_;
  // Lines are carried out by the caller, under mutex_: always for a stream
  // destination; for a file once the writer is done with the process (the
  // exit drain), or when it could not be started.
  bool inline_;
  // A caller is starting the writer (in the process startingPid_).
  bool startingWriter_;
  pid_t startingPid_;
  // isReady()'s answer, kept with path_.
  std::atomic<bool> ready_;
  Condition wake_;
  Condition idle_;
  std::unique_ptr<Writer> writer_;
  // Counted for the drain of a process that aborts, which may take no lock.
  std::atomic<uint64_t> posted_;
  std::atomic<uint64_t> carried_;

  // The file's side: the writer thread's alone (the stream destination's
  // under mutex_).
  String filePath_;
  FILE* stream_;
  bool ownsStream_;
  bool full_;
  int64_t maxSize_;
  bool bannerWritten_;
  bool keepBackup_;
  // A file that cannot be opened is replaced by the default one (its path
  // null when none can be built).
  bool fallbackWanted_;
  String fallbackPath_;
  bool colour_;
};

// Creates the "stderr" destination on the process's stderr, once.
void initStderrLogDest(const char* programName);
// Creates the "file" destination and the listener of "LogDir" and
// "LogFile", once; with enable, switches file logging on.
void initFileLogDest(const char* programName, bool enable);
// On: the file destination writes to the path built from "LogDir" and
// "LogFile" (and follows their changes). Off: it closes its file.
void setLogToFile(bool enable);
// The "file" destination, or null before initFileLogDest.
LogDestFile* getFileLogDest();
// The "file" destination's drain (true when there is none). The process's
// exit handlers call it; an end that skips them calls it first. At exit
// (both this and the abort's below) the wait is cut to what is left of the
// end's deadline (plat/ExitDeadline.h).
bool drainLogFile(int timeoutMs);
// The same for a signal handler of a process that is aborting: it takes no
// lock and allocates nothing, and gives up at once on the writer's own
// thread.
bool drainLogFileForAbort(int timeoutMs);

// The log file path for a directory and a file name ("$NAME" expanded in
// both): an absolute file is used as it is; otherwise the file goes into
// the directory, and an empty directory means the product default
// directory (setDefaultLogDir, else the Default-priority "LogDir"). A null
// String when no path can be built (no file name, or no directory at all).
String buildLogFilePath(const char* dir, const char* file);
// The path from the effective values of "LogDir" and "LogFile".
String currentLogFilePath();
// The directory product initialisation chose for log files (null: none).
void setDefaultLogDir(const char* dir);

} // namespace plat
