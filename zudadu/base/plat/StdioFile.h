#pragma once
// plat::StdioFile: owner of a stdio stream, with line and whole-file reads.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/MBuf.h"

#include <cstdio>

namespace plat {

class StdioFile {
public:
  // Open modes.
  enum { ModeRead = 0, ModeWrite = 1, ModeReadWrite = 2 };
  // Open flags.
  enum {
    FlagAppend = 1,     // write mode: append instead of truncating
    FlagCreate = 2,     // read-write mode: create when missing
    FlagTruncate = 4,   // read-write mode: create and truncate
    FlagPrivate = 16,   // new files get 0600 instead of 0664
    FlagNoThrow = 32,   // a failed open leaves the stream null
  };

  // Wraps an existing stream (closed at the end when owned).
  explicit StdioFile(FILE* f = nullptr, bool owned = true);
  // Starts empty and opens path.
  StdioFile(const char* path, int mode, int flags = 0);
  // Closes an owned stream; a close failure is logged, never thrown.
  ~StdioFile();
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  // Closes what is held, then opens path ("-": standard input for reading,
  // standard output for writing, neither owned). Failure throws
  // SystemExceptionFmt "Error opening \"%s\"" unless FlagNoThrow.
  void open(const char* path, int mode, int flags = 0);
  // Closes the held stream when owned, then takes f. A close failure throws
  // StdlibException "fclose" after f has been taken.
  void reset(FILE* f, bool owned);
  void flush();
  // One line without its line feed, made valid UTF-8; false at end of file.
  bool readLine(DString& out);
  // The rest of the file; more than limit bytes throws
  // "Error: file is too large (%lld > %d)"; nothing read throws
  // StdlibException "Reading from file failed".
  void readAll(MBuf<unsigned char>& out, int limit);

  FILE* get() const { return file_; }
  bool isOpen() const { return file_ != nullptr; }
  // Stops close failures from being logged by the destructor.
  void setLogCloseErrors(bool log) { logCloseErrors_ = log; }

private:
  bool owned_;
  bool logCloseErrors_ = true;
  FILE* file_;
};

} // namespace plat
