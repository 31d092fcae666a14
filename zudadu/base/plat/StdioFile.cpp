/*
 * Keeps one stdio stream and a flag telling whether to close it. Opening, replacing and destroying
 * all pass through reset, so the closing rule lives in one place. A path is opened as a descriptor
 * first and then wrapped with fdopen, which allows flag combinations fopen has no mode for. The
 * reads work on whatever stream is held.
 */
#include "zudadu/base/plat/StdioFile.h"

#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {
LogSrc& fileLog() {
  static LogSrc* src = new LogSrc("FilePtr");
  return *src;
}
} // namespace

StdioFile::StdioFile(FILE* f, bool owned) : owned_(owned), file_(f) {}

StdioFile::StdioFile(const char* path, int mode, int flags) : owned_(false), file_(nullptr) {
  open(path, mode, flags);
}

StdioFile::~StdioFile() {
  try {
    reset(nullptr, false);
  } catch (Exception& e) {
    if (logCloseErrors_) {
      // An exception thrown in this handler would not reach the catch (...) below, so logging
      // needs its own try to keep the destructor from throwing.
      try {
        fileLog().log(0, "%s", e.message);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

void StdioFile::reset(FILE* f, bool owned) {
  FILE* old = file_;
  bool oldOwned = owned_;
  // The new stream is stored before the old one is closed, so a throw leaves the object holding f
  // and not a closed stream.
  file_ = f;
  owned_ = owned;
  if (old && oldOwned && old != f && fclose(old) != 0) throw StdlibException("fclose");
}

void StdioFile::open(const char* path, int mode, int flags) {
  reset(nullptr, false);
  if (path && strcmp(path, "-") == 0) {
    if (mode == ModeRead)
      reset(stdin, false);
    else if (mode == ModeWrite)
      reset(stdout, false);
    else
      throw Exception("Invalid mode for stdin/stdout");
    return;
  }
  int oflags;
  const char* fmode;
  if (mode == ModeRead) {
    oflags = O_RDONLY;
    fmode = "r";
  } else if (mode == ModeWrite) {
    oflags = O_WRONLY | O_CREAT;
    if (flags & FlagAppend) {
      oflags |= O_APPEND;
      fmode = "a";
    } else {
      oflags |= O_TRUNC;
      fmode = "w";
    }
  } else if (flags & FlagTruncate) {
    oflags = O_RDWR | O_CREAT | O_TRUNC;
    fmode = "w+";
  } else if (flags & FlagCreate) {
    oflags = O_RDWR | O_CREAT;
    // "r+" alone would not create a missing file; O_CREAT does that, while existing contents stay.
    fmode = "r+";
  } else {
    oflags = O_RDWR;
    fmode = "r+";
  }
  mode_t perms = (flags & FlagPrivate) ? 0600 : 0664;
  FILE* f = nullptr;
  int fd = path ? openCloexec(path, oflags, perms) : (errno = EINVAL, -1);
  if (fd >= 0) {
    f = fdopen(fd, fmode);
    if (!f) {
      // close may overwrite errno, which the message below reports.
      int err = errno;
      ::close(fd);
      errno = err;
    }
  }
  if (!f) {
    if (flags & FlagNoThrow) return;
    throw SystemExceptionFmt("Error opening \"%s\"", errno, path ? path : "");
  }
  reset(f, true);
}

void StdioFile::flush() {
  if (fflush(file_) != 0) throw StdlibException("fflush");
}

bool StdioFile::readLine(DString& out) {
  out.clear();
  out.reserve(64);
  if (!file_) return false;
  int len = 0;
  bool any = false;
  for (;;) {
    // Asking for twice the length read so far keeps regrowths few on long lines: with 63 bytes
    // read, 128 are requested.
    out.reserve(2 * len + 2);
    int room = out.capacity() - len;
    char* p = out.buf() + len;
    if (!fgets(p, room, file_)) {
      if (ferror(file_)) throw SystemException("Error reading from file", errno);
      p[0] = 0;
      break;
    }
    // A last line without a line feed therefore still counts as a line; only a call that reads
    // nothing returns false.
    any = true;
    len += (int)strlen(p);
    if (len > 0 && out.buf()[len - 1] == '\n') {
      out.truncate(len - 1);
      break;
    }
  }
  if (any) out.makeValidUtf8();
  return any;
}

void StdioFile::readAll(MBuf<unsigned char>& out, int limit) {
  int64_t size = streamGetSize(file_);
  if (size > limit) throw ExceptionFmt("Error: file is too large (%lld > %d)", (long long)size, limit);
  MBuf<unsigned char> buf((int)size);
  // Read until the buffer is full or the file ends: a file that shrank
  // meanwhile gives what is there rather than uninitialised bytes.
  size_t total = 0;
  while (total < (size_t)size) {
    size_t n = fread(buf.data() + total, 1, (size_t)size - total, file_);
    if (n == 0) break;
    total += n;
  }
  // A size of zero skips the loop, so an empty file ends here too.
  if (total == 0) throw StdlibException("Reading from file failed");
  if (total < (size_t)size) {
    MBuf<unsigned char> shorter((int)total, buf.data(), false);
    out = std::move(shorter);
    return;
  }
  out = std::move(buf);
}

} // namespace plat
