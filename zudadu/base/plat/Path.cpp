/*
 * Works on paths in two ways: by their text alone, and by asking the file system. The text
 * functions mostly share normalise, which splits a path with pathComponents and treats the names
 * as a stack. pathMakeAbsolute normalises first and then lets resolveLinks replace links one at a
 * time, and pathCheckSecure checks ownership and modes along that resolved path. The remaining
 * functions search directories, choose or rotate file names and clean up single names. Failures
 * are reported by exception in some functions and by a null String or false in others.
 */
#include "zudadu/base/plat/Path.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/UserDb.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace plat {

// Needs a non-null path. "/a//b/" gives "a" and "b", so whether the path was absolute is lost and
// callers must remember it themselves.
std::vector<std::string> pathComponents(const char* path) {
  std::vector<std::string> out;
  const char* p = path;
  while (*p) {
    while (*p == '/') p++;
    const char* start = p;
    while (*p && *p != '/') p++;
    // Trailing slashes leave an empty run at the end, which is skipped here.
    if (p > start) out.emplace_back(start, (size_t)(p - start));
  }
  return out;
}

namespace {


// Works without the disk, so a ".." cancels the name before it even if that name is a symbolic
// link. "/a/./b/../c" becomes "/a/c".
std::string normalise(const char* path) {
  if (!path) path = "";
  bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  for (std::string& c : pathComponents(path)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." cannot cancel another "..", so "../../x" keeps both. In an absolute path parts
      // holds no "..", and one at the root is dropped: "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(c);
      continue;
    }
    parts.push_back(std::move(c));
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += '/';
    out += parts[i];
  }
  // Reached for relative paths that cancel out, such as "a/..", and for empty ones.
  if (out.empty()) return std::string(1, '.');
  return out;
}

String toString(const std::string& s) { return String(s.c_str(), (int)s.size()); }

constexpr int MaxLinkResolutions = 20;

// Resolves every symbolic link in the normalised absolute path; messages
// name the caller's path.
std::string resolveLinks(std::string path, const char* callerPath) {
  // Throws in every case, so the code after a call to fail can rely on the tested condition being
  // false.
  auto fail = [callerPath](int code) {
    throw SystemExceptionFmt("realpath(%s)", code, callerPath);
  };
  // One round for each link followed. Every round starts again at the root, because the
  // substituted target may contain links of its own; level counts the links so far.
  for (int level = 0;; level++) {
    PLAT_ASSERT_TEXT(path[0] == '/', "path[0] == '/'");
    std::vector<std::string> parts = pathComponents(path.c_str());
    std::string prefix;
    bool restarted = false;
    for (size_t i = 0; i < parts.size() && !restarted; i++) {
      // Taken before prefix grows, since a relative target counts from the directory holding the
      // link. That directory was already found free of links, so cancelling ".." by text is
      // correct: for "/a/l/f" with l pointing to "../b", "/a/../b/f" becomes "/b/f".
      std::string parent = prefix.empty() ? "/" : prefix;
      prefix += "/" + parts[i];
      struct stat st;
      if (lstat(prefix.c_str(), &st) < 0) fail(errno);
      if (S_ISLNK(st.st_mode)) {
        // Twenty links are followed and the next one fails, which also ends links that point at
        // each other.
        if (level + 1 > MaxLinkResolutions) fail(ELOOP);
        char target[4096];
        ssize_t n = readlink(prefix.c_str(), target, sizeof(target));
        if (n < 0) fail(errno);
        // readlink adds no terminator and cuts long targets silently, so a completely filled
        // buffer is treated as cut off.
        if (n >= (ssize_t)sizeof(target)) fail(EIO);
        target[n] = 0;
        std::string next = target[0] == '/' ? std::string(target) : parent + "/" + target;
        for (size_t j = i + 1; j < parts.size(); j++) next += "/" + parts[j];
        path = normalise(next.c_str());
        restarted = true;
      } else if (!S_ISDIR(st.st_mode) && i + 1 < parts.size()) {
        fail(ENOTDIR);
      }
    }
    if (!restarted) return path;
  }
}

const char* lastSlash(const std::string& s) { return strrchr(s.c_str(), '/'); }

} // namespace

bool pathIsAbsolute(const char* path) { return path && path[0] == '/'; }

// Null counts as not the root, so a true result does not mean the path can be dereferenced.
bool pathIsNotRoot(const char* path) { return !path || strcmp(path, "/") != 0; }

const char* pathSkipRoot(const char* path) {
  if (!pathIsAbsolute(path)) return path;
  while (*path == '/') path++;
  return path;
}

String pathNormalise(const char* path) { return toString(normalise(path)); }

String pathDirName(const char* path) {
  std::string n = normalise(path);
  if (n == "/") return String("/");
  if (n == ".") return String("..");
  const char* slash = lastSlash(n);
  const char* last = slash ? slash + 1 : n.c_str();
  // Removing a final ".." would lead down rather than up, so another one is added: the parent of
  // "../.." is "../../..".
  if (strcmp(last, "..") == 0) return toString(n + "/..");
  if (!slash) return String(".");
  if (slash == n.c_str()) return String("/");
  return String(n.c_str(), (int)(slash - n.c_str()));
}

String pathJoin(const char* dir, const char* name) {
  size_t len = strlen(dir);
  if (len && dir[len - 1] == '/') return strFormat("%s%s", dir, name);
  return strFormat("%s/%s", dir, name);
}

String pathBaseName(const char* path, const char* suffix) {
  std::string n = normalise(path);
  if (n == "/") return String("/");
  const char* slash = lastSlash(n);
  std::string last = slash ? slash + 1 : n;
  if (last == "..") return String(".");
  size_t sl = suffix ? strlen(suffix) : 0;
  // The component must be longer than the suffix, so ".txt" with suffix ".txt" stays whole instead
  // of becoming empty.
  if (sl && last.size() > sl && strcasecmp(last.c_str() + last.size() - sl, suffix) == 0)
    last.resize(last.size() - sl);
  return toString(last);
}

String getCwd() {
  // ERANGE means the buffer was too small, so the size doubles from 1024; the last try is at 32
  // MiB, after which the error is thrown.
  for (size_t size = 1024;; size *= 2) {
    std::unique_ptr<char[]> buf(new char[size]);
    if (getcwd(buf.get(), size)) return String(buf.get());
    if (errno != ERANGE || size > (1u << 24)) throw SystemException("getcwd", errno);
  }
}

String pathMakeAbsolute(const char* path) {
  if (!path) path = "";
  std::string full = path;
  if (!pathIsAbsolute(path)) full = std::string(getCwd().c_str()) + "/" + path;
  // The error text gets the path as the caller gave it. Normalising comes before any link is read,
  // so "/l/../x" means "/x" wherever l points.
  return toString(resolveLinks(normalise(full.c_str()), path));
}

String pathCheckSecure(const char* path, const char* target) {
  PLAT_ASSERT_TEXT(path && path[0] == '/', "path[0] == '/'");
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing passes here and fails in
  // pathMakeAbsolute instead.
  if (target && lstat(path, &st) < 0)
    throw ExceptionFmt("%s must be created and point to %s", path, target);
  String canonical = pathMakeAbsolute(path);
  std::string prefix;
  std::vector<std::string> parts = pathComponents(canonical.c_str());
  // Runs once more than there are components, because round 0 checks "/" itself. For "/etc/x" the
  // rounds are "/", "/etc" and "/etc/x".
  for (size_t i = 0; i <= parts.size(); i++) {
    if (i > 0) prefix += "/" + parts[i - 1];
    const char* p = i == 0 ? "/" : prefix.c_str();
    if (lstat(p, &st) < 0) throw SystemExceptionFmt("stat(%s)", errno, p);
    // 022 holds the write bits of group and others: mode 0755 passes, 0775 leaves 020 and throws.
    if (st.st_uid != 0 || (st.st_mode & 022) != 0)
      throw ExceptionFmt("%s: permissions are not restrictive enough", p);
  }
  return canonical;
}


String pathNearestExisting(const char* path) {
  std::string p = normalise(path);
  struct stat st;
  while (p.size() > 1 && stat(p.c_str(), &st) != 0) p = normalise((p + "/..").c_str());
  return toString(p);
}

bool pathAtOrBelow(const char* path, const char* folder) {
  if (!path || !folder) return false;
  size_t n = strlen(folder);
  while (n > 1 && folder[n - 1] == '/') n--;
  if (n == 0 || strncmp(path, folder, n) != 0) return false;
  // The byte after the match must end a component: for folder "/a/b", "/a/bc" has 'c' there and
  // fails. The root needs its own case because its slash is already part of the match.
  return path[n] == '\0' || path[n] == '/' || (n == 1 && folder[0] == '/');
}

String pathReal(const char* path) {
  char real[PATH_MAX];
  return path && realpath(path, real) ? String(real) : String();
}

String findFileInDirs(const char* const* dirs, const char* name) {
  if (!dirs || !name) return String();
  for (; *dirs; dirs++) {
    std::string candidate = *dirs;
    if (candidate.empty() || candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat st;
    // stat follows links, so a link with a missing target is passed over and the next directory is
    // tried.
    if (stat(candidate.c_str(), &st) == 0) return toString(candidate);
  }
  return String();
}

String findFileRecursive(const char* dir, const char* name) {
  if (!dir) return String();
  DIR* d = opendir(dir);
  if (!d) return String();
  std::string base = dir;
  if (base.empty() || base.back() != '/') base += '/';
  String found;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string full = base + e->d_name;
    struct stat st;
    // Leaves the loop with found still null, so one failing entry ends the search of this
    // directory.
    if (lstat(full.c_str(), &st) < 0) break;
    if (S_ISDIR(st.st_mode)) {
      // A directory's contents are searched before its own name is compared, so a match deeper
      // down wins. Each level keeps its directory open during the recursion.
      found = findFileRecursive(full.c_str(), name);
      if (found) break;
    }
    if ((!name || strcmp(name, e->d_name) == 0) && stat(full.c_str(), &st) == 0) {
      found = toString(full);
      break;
    }
  }
  closedir(d);
  return found;
}

String makeUniqueFileName(const char* dir, const char* name, const char* before,
                          const char* after, int limit) {
  if (limit < 0) throw Exception("Too many files with same name");
  // Done before the name is joined to dir, so a slash in it cannot add a directory: "a/b" becomes
  // "a-b".
  String clean = fileNameSanitise(name, '-');
  std::string stem = clean.c_str();
  std::string ext;
  // Splits at the last dot: "a.tar.gz" has stem "a.tar". hasExt keeps a name ending in a dot apart
  // from one without any dot.
  size_t dot = stem.rfind('.');
  bool hasExt = dot != std::string::npos;
  if (hasExt) {
    ext = stem.substr(dot + 1);
    stem.resize(dot);
  }
  std::string head = std::string(dir ? dir : "") + "/" + stem;
  std::string tail = hasExt ? "." + ext : "";
  std::string candidate = head + tail;
  if (!fileExists(candidate.c_str())) return toString(candidate);
  for (int n = 1; n <= limit; n++) {
    // The number goes before the extension: "a.txt" with " (" and ")" gives "a (1).txt".
    candidate = head + (before ? before : "") + std::to_string(n) + (after ? after : "") + tail;
    if (!fileExists(candidate.c_str())) return toString(candidate);
  }
  throw Exception("Too many files with same name");
}

bool fileRotate(const char* base, const char* suffix, int count) {
  DString from, to;
  // Goes from the highest number down so that each target name has just been vacated. With count 3
  // the order is 2 to 3, 1 to 2, the unnumbered file to 1, then base. Results are ignored because
  // older files may not exist yet.
  for (int n = count - 1; n >= 1; n--) {
    from.clear();
    to.clear();
    from.format("%s%s%d", base, suffix, n);
    to.format("%s%s%d", base, suffix, n + 1);
    fileRenameNoThrow(from.get(), to.get());
  }
  from.clear();
  to.clear();
  from.format("%s%s", base, suffix);
  to.format("%s%s1", base, suffix);
  fileRenameNoThrow(from.get(), to.get());
  return fileRenameNoThrow(base, from.get());
}

String fileNameSanitise(const char* name, char replacement) {
  String out(name ? name : "");
  for (char* p = out.buf(); *p; p++) {
    // As unsigned, bytes from 0x80 up, such as those of UTF-8 names, are not mistaken for control
    // bytes when char is signed.
    unsigned char c = (unsigned char)*p;
    if (c == '/' || c < 32 || c == 127) *p = replacement;
  }
  return out;
}

int fileNameReservedLength(const char* name) {
  if (!name) return 0;
  static const char* const words[] = {"CON", "PRN", "AUX", "NUL"};
  // Called only after the first n bytes have matched, so name[n] lies within the text. "con.txt"
  // gives 3, "CONSOLE" gives 0.
  auto endsWord = [name](size_t n) { return name[n] == 0 || name[n] == '.'; };
  for (const char* w : words)
    if (strncasecmp(name, w, 3) == 0 && endsWord(3)) return 3;
  // The digit must be 1 to 9: "LPT3.log" gives 4, "COM0" and "COM10" give 0.
  if ((strncasecmp(name, "COM", 3) == 0 || strncasecmp(name, "LPT", 3) == 0) &&
      name[3] >= '1' && name[3] <= '9' && endsWord(4))
    return 4;
  return 0;
}
} // namespace plat
