#pragma once
// The stderr and file log destinations. One class writes formatted lines
// either to a stream it was given (the process's stderr, never closed by
// it) or to a log file it opens itself from a path, with a ".bak" backup of
// the previous file, an optional size limit and a fallback to the default
// log file when the configured one cannot be opened.
//
// Line forms (Log.h routes lines here):
//   long:    "<14> 2024-05-01T10:20:30.123Z host prog[1234]: Source: text"
//   compact: "12:20:30.123 Source: text" (local time; "CompactLog" on)

#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <cstdio>

namespace plat {

class LogDestFile : public LogDest {
public:
  // Writes to stream (not closed by the destination).
  LogDestFile(const char* name, const char* programName, FILE* stream);
  // Writes to the file named by setFilename (none yet: not ready).
  LogDestFile(const char* name, const char* programName);
  ~LogDestFile() override;

  void write(int level, const char* srcName, const char* text) override;
  // True when a path or a stream is held.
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

  // Process-wide: a text written (wrapped at 79 columns) before the first
  // line of every new file or stream; null: none.
  static void setBanner(const char* text);
  // Process-wide: after opening a log file, duplicate it onto descriptor 2.
  static void setRedirectStderr(bool redirect);

private:
  void writeLine(int level, const char* srcName, const char* text);
  bool openFile();
  bool openPath(const char* path);
  void closeFile();

  String programName_;
  String hostName_;
  Mutex mutex_;
  String path_;
  FILE* stream_;
  bool ownsStream_;
  bool full_;
  int64_t maxSize_;
  bool bannerWritten_;
  bool keepBackup_;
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
