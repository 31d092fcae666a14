/*
 * Reads, edits and writes settings files made of key=value lines. Input passes through parseLine
 * and forEachLine, then either into a Configuration or into a map that ignores case in keys. An
 * edit reads the whole file into such a map, alters it with putEntry and writes everything back
 * through writeEntries, so two overlapping edits of one file can lose the earlier change unless
 * the caller serializes them. setValueAt does the same work relative to a folder descriptor, with
 * its own opening and replacing steps.
 */
#include "zudadu/base/plat/FileConfig.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/rdr/FileStreams.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/base/rdr/TransactedFileOutStream.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Allocated once and never deleted, so logging still works while other static objects are being
// destroyed.
LogSrc& fcLog() {
  static LogSrc* src = new LogSrc("FileConfig");
  return *src;
}

// Forces the log source into existence during static initialization instead of at the first
// message.
[[maybe_unused]] const bool fcLogCreated = (fcLog(), true);

// NUL is not a blank, which is what stops the skipping loop in parseLine at the end of an empty
// line.
bool isLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isMissingFile(const SystemException& e) {
  return e.getErrorCode() == ENOENT || e.getErrorCode() == ENOTDIR;
}

// readFile, with a missing file read as an empty one.
void readFileIfExists(const char* path, StringMapNoCase& map, const AliasTable* aliases) {
  try {
    FileConfig::readFile(path, map, aliases);
  } catch (SystemException& e) {
    if (!isMissingFile(e)) throw;
    // Drops whatever the map held before, so a missing file gives an empty map and not the
    // caller's old entries.
    map.clear();
  }
}

// An existing key keeps its stored spelling: setting "port" where the map has "Port" changes the
// value, and the line is still written as "Port=". A null value and an empty one count as
// different.
void putEntry(StringMapNoCase& map, const char* key, const char* value) {
  auto it = map.find(String(key));
  if (it == map.end()) {
    map.emplace(String(key), value ? String(value) : String());
    return;
  }
  const char* old = it->second.get();
  bool same = (!old && !value) || (old && value && strcmp(old, value) == 0);
  if (!same) it->second = value ? String(value) : String();
}

} // namespace

// The result points into line, so it is valid only while line is neither changed nor destroyed.
const char* FileConfig::parseLine(rdr::InStream& in, String& line) {
  DString raw;
  in.readLine(raw, 0, nullptr, true);
  const char* p = raw.c_str();
  while (isLeadingBlank(*p)) p++;
  std::string text;
  text.reserve(strlen(p));
  for (; *p; p++) {
    // Consuming both characters of a pair keeps an escaped backslash from starting another escape:
    // two backslashes followed by n decode to one backslash and the letter n. A lone backslash
    // before another character falls through and is kept.
    if (*p == '\\') {
      char next = p[1];
      if (next == 'n') {
        text.push_back('\n');
        p++;
        continue;
      }
      if (next == 'r') {
        text.push_back('\r');
        p++;
        continue;
      }
      if (next == '\\') {
        text.push_back('\\');
        p++;
        continue;
      }
    }
    text.push_back(*p);
  }
  size_t eq = text.find('=');
  line.assign(text.c_str(), (int)text.size());
  if (eq == std::string::npos) return nullptr;
  // Cuts the text in place: for "key=a=b", eq is 3, line then reads as "key", and the returned
  // pointer gives "a=b".
  line.buf()[eq] = 0;
  return line.get() + eq + 1;
}

namespace {
// Calls fn(key, value) for every line of in, up to the end of the stream.
template <typename Fn>
void forEachLine(rdr::InStream& in, Fn fn) {
  for (;;) {
    // A new String for each round; the key and value passed to fn die with it, so fn must copy
    // what it keeps.
    String line;
    const char* value;
    // Only parseLine is inside the try, so an exception thrown by fn is not mistaken for the end
    // of the input.
    try {
      value = FileConfig::parseLine(in, line);
    } catch (rdr::EndOfStream&) {
      return;
    }
    fn(line.c_str(), value);
  }
}
} // namespace

// Adds to map without clearing it. With repeated keys the last line wins.
void FileConfig::readEntries(rdr::InStream& in, StringMapNoCase& map,
                             const AliasTable* aliases) {
  forEachLine(in, [&](const char* key, const char* value) {
    if (aliases) {
      auto a = aliases->find(String(key));
      if (a != aliases->end()) {
        AliasValues targets;
        // When expand returns false, the line is dropped: neither the alias nor a target is
        // stored.
        if (a->second->expand(key, value, targets))
          for (const auto& [target, v] : targets) putEntry(map, target.c_str(), v.get());
        return;
      }
    }
    putEntry(map, key, value);
  });
}

void FileConfig::readFile(const char* path, StringMapNoCase& map, const AliasTable* aliases) {
  rdr::FileInStream in(path);
  readEntries(in, map, aliases);
}

void FileConfig::load(Configuration* config, const char* path, int priority) {
  if (!config) config = Configuration::global();
  fcLog().log(LogLevelTrace, "Looking for %s config in %s", config->getName(), path);
  rdr::FileInStream in(path);
  load(config, in, path, priority);
}

void FileConfig::load(Configuration* config, rdr::InStream& in, const char* path, int priority) {
  if (!config) config = Configuration::global();
  fcLog().log(LogLevelDebug, "Reading %s config from %s", config->getName(), path);
  forEachLine(in, [&](const char* key, const char* value) { config->set(key, value, priority); });
}

// A null value writes "key" and an empty one "key=", so the two stay distinct when read back. Keys
// are written without escaping, which is why checkName restricts them.
void FileConfig::writeEntries(rdr::OutStream& out, const StringMapNoCase& map) {
  for (const auto& [key, value] : map) {
    out.writeBytes(key.c_str(), key.length());
    if (!value.isNull()) {
      String escaped = escapeLineBreaks(value.get());
      out.writeBytes("=", 1);
      out.writeBytes(escaped.c_str(), escaped.length());
    }
    out.writeBytes("\n", 1);
  }
}

void FileConfig::writeFile(const char* path, const StringMapNoCase& map, int flags) {
  rdr::TransactedFileOutStream out(path, flags);
  writeEntries(out, map);
  // Reached only if every entry was written; an exception before it leaves the old file in place.
  out.commit();
}

void FileConfig::saveParameters(Configuration* config, const char* path,
                                const Configuration& reference, int flags) {
  if (!config) config = Configuration::global();
  StringMapNoCase map;
  // The alias table makes entries stored under an alias appear under their targets, so they can be
  // matched with parameter names below.
  readFileIfExists(path, map, &config->getAliases());
  bool changed = false;
  config->forEachParam(
    [&](ConfigParameter* p) {
      ConfigParameter* ref = reference.find(p->getName(), true);
      if (!ref) return;
      String mine = p->getValueStr();
      String theirs = ref->getValueStr();
      // A parameter equal to its reference is skipped, and an entry the file already has for it is
      // left alone.
      if (strcmp(mine.c_str(), theirs.c_str()) == 0) return;
      auto it = map.find(String(p->getName()));
      // The file already says the same, so this parameter alone causes no rewrite.
      if (it != map.end() && it->second.get() && strcmp(it->second.get(), mine.c_str()) == 0)
        return;
      putEntry(map, p->getName(), mine.c_str());
      changed = true;
    },
    true);
  if (changed) writeFile(path, map, flags);
}

// The length test comes before name[length - 1], which would otherwise index out of range for an
// empty name. The range from tab to CR covers tab, LF, VT, FF and CR.
void FileConfig::checkName(const char* name, size_t length) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  bool bad = !name || length == 0 || blank(name[0]) || blank(name[length - 1]);
  for (size_t i = 0; !bad && i < length; i++)
    bad = name[i] == '=' || name[i] == '\n' || name[i] == '\r' || name[i] == 0;
  if (bad) throw Exception("Bad setting name");
}

void FileConfig::setValue(const char* path, const char* key, const char* value, int flags,
                          Step* step) {
  // Set before checkName, so a refused key is reported as a failure of the reading step.
  if (step) *step = Step::reading;
  checkName(key, key ? strlen(key) : 0);
  StringMapNoCase map;
  // No alias table is passed: the key is matched and stored literally.
  readFileIfExists(path, map, nullptr);
  if (step) *step = Step::writing;
  putEntry(map, key, value);
  writeFile(path, map, flags);
}

namespace {

// The entry name of the folder dirFd opened for reading, or -1 with errno:
// another user's symbolic link is not followed (EACCES); a folder is
// EISDIR, anything else that is no regular file EINVAL. Non-blocking until
// examined, so that a pipe put there cannot hold the open.
int openEntryToRead(int dirFd, const char* name) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = openat(dirFd, name, flags | O_NOFOLLOW);
  // With O_NOFOLLOW, ELOOP means that the entry is a symbolic link. Its owner is checked before a
  // second open that does follow it.
  if (fd < 0 && errno == ELOOP) {
    struct stat link;
    if (fstatat(dirFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(link.st_mode) && link.st_uid != 0 && link.st_uid != geteuid()) {
      errno = EACCES;
      return -1;
    }
    fd = openat(dirFd, name, flags);
  }
  if (fd < 0) return -1;
  struct stat st;
  // Examines the opened descriptor, not the name, so the verdict holds for the very file that will
  // be read.
  int code = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (code) {
    ::close(fd);
    // close may change errno, so the reason is put back for the caller.
    errno = code;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// The fallback mixes process id, time and a counter, so calls within one second still differ.
// Uniqueness does not rest on it: replaceAt creates the file with O_EXCL and tries again on a
// clash.
uint64_t tempNameBits() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof(v), GRND_NONBLOCK) == (ssize_t)sizeof(v)) return v;
  static std::atomic<uint64_t> counter{0};
  return ((uint64_t)getpid() << 32) ^ (counter++ * 0x9e3779b97f4a7c15ull) ^ (uint64_t)time(nullptr);
}

// The bytes into fd, whole; false with errno on a failure.
bool writeWhole(int fd, const uint8_t* data, size_t n) {
  // write may accept only part: of 10 bytes with 4 taken, the next round offers the remaining 6.
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    n -= (size_t)done;
  }
  return true;
}

// Replaces the entry name of dirFd with the bytes, through a new file made
// beside it and renamed over it (relative to dirFd); path names it in the
// error.
void replaceAt(int dirFd, const char* name, const char* path, const uint8_t* data, size_t n,
               int flags) {
  const mode_t mode = (flags & StdioFile::FlagPrivate) ? 0600 : 0664;
  std::string temp;
  int fd = -1, code = 0;
  for (int i = 0; i < 100 && fd < 0; i++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", (unsigned long long)tempNameBits());
    temp = std::string(name) + suffix;
    fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    code = fd < 0 ? errno : 0;
    // Only a name clash is worth another attempt; other errors would repeat, so they end the loop
    // at once.
    if (fd < 0 && code != EEXIST) break;
  }
  if (fd < 0) throw SystemExceptionFmt("Error writing \"%s\"", code, path);
  struct stat old;
  // An old mode of 0640 stays 0640, or becomes 0600 with FlagPrivate. A symbolic link is not a
  // regular file here, so its target's mode is not copied, and the rename replaces the link
  // itself.
  if (fstatat(dirFd, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    (void)fchmod(fd, old.st_mode & ((flags & StdioFile::FlagPrivate) ? 0700 : 0777));
  // The data must be on disk before the rename; otherwise a crash could leave the entry naming an
  // incomplete file.
  bool ok = writeWhole(fd, data, n) && fsync(fd) == 0;
  code = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && renameat(dirFd, temp.c_str(), dirFd, name) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    // The error was saved in code earlier, because this cleanup can overwrite errno.
    unlinkat(dirFd, temp.c_str(), 0);
    throw SystemExceptionFmt("Error writing \"%s\"", code, path);
  }
  // The rename itself made durable.
  int dir = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder is reopened through "." because fsync does not work on an O_PATH descriptor.
  // Failures are ignored: the new file is already in place.
  if (dir >= 0) {
    (void)fsync(dir);
    ::close(dir);
  }
}

} // namespace

void FileConfig::setValueAt(int dirFd, const char* name, const char* path, const char* key,
                            const char* value, int flags, Step* step) {
  if (step) *step = Step::reading;
  checkName(key, key ? strlen(key) : 0);
  StringMapNoCase map;
  int fd = openEntryToRead(dirFd, name);
  // Only ENOENT means starting from an empty map; any other error stops before something is
  // replaced.
  if (fd < 0 && errno != ENOENT) throw SystemExceptionFmt("Error reading \"%s\"", errno, path);
  if (fd >= 0) {
    FILE* f = fdopen(fd, "rb");
    if (!f) {
      int code = errno;
      ::close(fd);
      throw SystemExceptionFmt("Error reading \"%s\"", code, path);
    }
    std::unique_ptr<rdr::FileInStream> in = rdr::FileInStream::fromHandle(f, true);
    readEntries(*in, map, nullptr);
  }
  if (step) *step = Step::writing;
  putEntry(map, key, value);
  // The whole text is built in memory first, so a failure while formatting touches no file.
  rdr::MemOutStream out;
  writeEntries(out, map);
  replaceAt(dirFd, name, path, out.data(), (size_t)out.length(), flags);
}

void FileConfig::removeValue(const char* path, const char* key, int flags) {
  StringMapNoCase map;
  try {
    readFile(path, map, nullptr);
  } catch (SystemException& e) {
    if (isMissingFile(e)) return;
    throw;
  }
  // Erasing an absent key does nothing, but the file is still rewritten.
  map.erase(String(key));
  writeFile(path, map, flags);
}

// Doubling the backslash keeps the format reversible. The value C:\new is written as C:\\new and
// read back unchanged; written bare, its \n would be decoded as a line feed.
String escapeLineBreaks(const char* text) {
  DString out;
  out.append("");
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
    case '\n': out.append("\\n", 2); break;
    case '\r': out.append("\\r", 2); break;
    case '\\': out.append("\\\\", 2); break;
    default: out.append(*p);
    }
  }
  return out.toString();
}

} // namespace plat
