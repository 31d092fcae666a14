/*
 * Works out where the program's files and helper programs are. The share and data directory
 * functions start from findExecutableDir with a null name, which leads through findExecutable to
 * the path cached by getOwnExePath. Program look-ups pass through isExecutableFile and resolved,
 * so they yield a path free of links or an empty string, unless asked to throw. The temporary path
 * functions build on AppInfo names instead, and DirEnum and getElfInterpreter each hold a handle
 * that a destructor closes.
 */
#include "zudadu/base/os/Paths.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

const char* getTmpDir() { return "/tmp"; }

void ensurePrivateDir(const char* path) {
  // Creating first and accepting EEXIST leaves no gap between a test for existence and the
  // creation. The checks below run in both cases, so a directory made by someone else gets no
  // shortcut.
  if (mkdir(path, 0700) != 0 && errno != EEXIST)
    throw plat::SystemExceptionFmt("mkDir(%s)", errno, path);
  struct stat st;
  // lstat looks at the name itself; stat would follow a symbolic link and report its target, and
  // the link test below could never match.
  if (lstat(path, &st) != 0) throw plat::SystemExceptionFmt("lstat(%s)", errno, path);
  if (S_ISLNK(st.st_mode)) throw plat::ExceptionFmt("%s is a symbolic link, not a directory", path);
  if (!S_ISDIR(st.st_mode)) throw plat::ExceptionFmt("%s is not a directory", path);
  if (st.st_uid != geteuid())
    throw plat::ExceptionFmt("%s belongs to another user (uid %u)", path, (unsigned)st.st_uid);
  // Masks the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0 and passes.
  if (st.st_mode & 077)
    throw plat::ExceptionFmt("%s is accessible by other users (mode %03o)", path,
                             (unsigned)(st.st_mode & 0777));
}

plat::String getUserTmpDir(const char* suffix, const char* base) {
  if (!base) base = getTmpDir();
  if (suffix) return plat::strFormat("%s/.%s-%s", base, AppInfo::getPathComp(), suffix);
  plat::String dir =
      plat::strFormat("%s/.%s-%u", base, AppInfo::getPathComp(), (unsigned)geteuid());
  ensurePrivateDir(dir.get());
  return dir;
}

plat::String makeUserTmpPath(const char* name, const char* suffix, const char* prefix,
                             long long pid, int n, const char* base) {
  plat::String dir = getUserTmpDir(suffix, base);
  plat::DString p("%s/%s.%s", dir.get(), prefix ? prefix : AppInfo::getApp(), name ? name : "");
  // With pid 0, n = -1 adds nothing, n = 0 adds only ".0", and n = 2 adds ".0.2". A pid of -1 is
  // replaced by this process's own, and n is judged separately on the next line.
  if (!(pid == 0 && n < 1)) p.format(".%lld", pid == -1 ? (long long)getpid() : pid);
  if (n >= 0) p.format(".%d", n);
  return plat::String(p.get());
}


void getShareDirs(std::vector<plat::String>& out, const char* systemDir) {
  if (systemDir && *systemDir) out.emplace_back(systemDir);
  plat::String exeDir = findExecutableDir(nullptr, true, false);
  const char* pc = AppInfo::getPathComp();
  out.push_back(plat::pathJoin(exeDir.get(), pc));
  plat::String share = plat::strFormat("share/%s", pc);
  out.push_back(plat::pathJoin(exeDir.get(), share.get()));
  plat::String dir = exeDir;
  // From /opt/app/bin this adds the share folders of /opt/app and /opt; from /usr/bin it adds that
  // of /usr and stops on reaching "/". The test is made before and after each step up, as the
  // executable may itself lie in "/".
  for (int up = 0; up < 2; up++) {
    if (!strcmp(dir.get(), "/")) break;
    dir = plat::pathDirName(dir.get());
    if (!strcmp(dir.get(), "/")) break;
    out.push_back(plat::pathJoin(dir.get(), share.get()));
  }
}

void getShareDirTops(std::vector<plat::String>& out, const char* systemDir) {
  if (systemDir && *systemDir) out.emplace_back(systemDir);
  plat::String exeDir = findExecutableDir(nullptr, true, false);
  out.push_back(plat::pathJoin(exeDir.get(), AppInfo::getPathComp()));
  out.push_back(plat::pathJoin(exeDir.get(), "share"));
  plat::String dir = exeDir;
  // Climbs exactly as getShareDirs does. The two must change together, or a directory searched
  // there would have no matching top here.
  for (int up = 0; up < 2; up++) {
    if (!strcmp(dir.get(), "/")) break;
    dir = plat::pathDirName(dir.get());
    if (!strcmp(dir.get(), "/")) break;
    out.push_back(plat::pathJoin(dir.get(), "share"));
  }
}

plat::CheckedFile findShareFile(const char* name, plat::LogSrc& log, const char* systemDir) {
  std::vector<plat::String> dirs, tops;
  getShareDirs(dirs, systemDir);
  getShareDirTops(tops, systemDir);
  return plat::findFileMayBeRead(dirs, tops, name, log);
}

plat::String getDataDir() {
  plat::String exeDir = findExecutableDir(nullptr, true, false);
  return plat::pathJoin(exeDir.get(), AppInfo::getPathComp());
}

bool parseUid(const char* text, uid_t& out) {
  if (!text) {
    out = geteuid();
    return true;
  }
  const char* p = text;
  // A signed value is cast to uid_t, so "-1" becomes the largest uid. In both branches the parser
  // moves p, and anything left at *p, as in "12x", makes the text invalid.
  if (*text == '-') {
    int v;
    if (!plat::parseInt(v, &p, 10) || *p) return false;
    out = (uid_t)v;
    return true;
  }
  unsigned v;
  if (!plat::parseUInt(v, &p, 10) || *p) return false;
  out = (uid_t)v;
  return true;
}

// --- DirEnum

DirEnum::DirEnum(const char* p) {
  // dirLen ends up counting the trailing slash: "/tmp" is stored as "/tmp/" with dirLen 5. next()
  // relies on this to cut the path back to the prefix and to find where the name starts.
  dirLen = p ? (int)strlen(p) : 0;
  PLAT_ASSERT_TEXT(dirLen > 0, "dirLen > 0");
  dir = opendir(p);
  // A throw here means the destructor never runs, so closedir is not reached with a null handle.
  if (!dir) throw plat::StdlibException("opendir(%s)", p);
  path.append(p);
  if (p[dirLen - 1] != '/') {
    path.append("/");
    dirLen++;
  }
}

DirEnum::~DirEnum() { closedir(dir); }

const char* DirEnum::next() {
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it has
    // to be cleared before each call.
    errno = 0;
    struct dirent* e = readdir(dir);
    if (!e) {
      if (errno) throw plat::SystemException("readdir", errno);
      return nullptr;
    }
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    path.truncate(dirLen);
    path.append(e->d_name);
    // Points into path, so the name holds only until the following call of next() or the end of
    // the object.
    return path.get() + dirLen;
  }
}

// --- programs

namespace {
bool isExecutableFile(const char* p) {
  struct stat st;
  // The regular file test is needed because access with X_OK also succeeds on directories that may
  // be searched.
  return stat(p, &st) == 0 && S_ISREG(st.st_mode) && access(p, X_OK) == 0;
}

plat::String resolved(const char* p) {
  char* r = realpath(p, nullptr);
  if (!r) return plat::String();
  plat::String s;
  s.replaceBuf(r);
  return s;
}
} // namespace

plat::String findInPath(const char* name, bool searchPath) {
  if (!name || !*name) return plat::String();
  if (strchr(name, '/')) return isExecutableFile(name) ? resolved(name) : plat::String();
  if (!searchPath) return plat::String();
  const char* env = getenv("PATH");
  if (!env) return plat::String();
  // Walks the elements between colons. An empty element, as in the middle of "/a::/b", is skipped
  // and does not mean the current directory. The p == env test admits an empty PATH for one pass,
  // which the missing colon then ends.
  for (const char* p = env; *p || p == env;) {
    const char* e = strchr(p, ':');
    size_t len = e ? (size_t)(e - p) : strlen(p);
    if (len > 0) {
      if (*p == '~') throw plat::Exception("PATH contains invalid '~' character");
      plat::DString cand;
      cand.append(p, (int)len);
      cand.format("/%s", name);
      // The first existing candidate settles the search: if it cannot be executed the result is
      // empty, and later elements are not tried as a shell would.
      if (access(cand.get(), F_OK) == 0)
        return isExecutableFile(cand.get()) ? resolved(cand.get()) : plat::String();
    }
    if (!e) break;
    p = e + 1;
  }
  return plat::String();
}

const char* getOwnExePath() {
  static plat::String own = resolved("/proc/self/exe");
  return own.c_str();
}

plat::String findExecutable(const char* name, bool throwIfMissing, bool searchPath) {
  if (!name) return plat::String(getOwnExePath());
  plat::String found;
  // Absolute names go straight to findInPath. Others, even with a slash inside as in "sub/x", are
  // tried beside the own executable before that.
  if (name[0] != '/') {
    plat::String exeDir = plat::pathDirName(getOwnExePath());
    plat::String beside = plat::pathJoin(exeDir.get(), name);
    if (isExecutableFile(beside.get())) found = resolved(beside.get());
  }
  if (!found) found = findInPath(name, searchPath);
  if (!found && throwIfMissing)
    throw plat::SystemExceptionFmt("%s does not exist or is not executable", ENOENT, name);
  return found;
}

plat::String findExecutableDir(const char* name, bool throwIfMissing, bool searchPath) {
  plat::String p = findExecutable(name, throwIfMissing, searchPath);
  // With throwIfMissing false the result may be empty, so such callers have to test it.
  if (!p) return p;
  return plat::pathDirName(p.get());
}

// --- ELF

plat::String getElfInterpreter(const char* path) {
  FILE* f = fopen(path, "rbe");
  if (!f) throw plat::StdlibException("open(%s)", path);
  struct Closer {
    FILE* f;
    ~Closer() { fclose(f); }
  } closer{f};
  unsigned char id[EI_NIDENT];
  if (fread(id, 1, sizeof id, f) != sizeof id || memcmp(id, ELFMAG, SELFMAG) != 0)
    throw plat::Exception("Not an ELF file");
  if (id[EI_CLASS] != ELFCLASS32 && id[EI_CLASS] != ELFCLASS64)
    throw plat::Exception("Unknown ELF class");
  bool is64 = id[EI_CLASS] == ELFCLASS64;
  uint64_t phoff;
  unsigned phnum;
  // The identification bytes are part of the full header, so reading starts again from offset 0
  // once the class is known.
  rewind(f);
  if (is64) {
    Elf64_Ehdr h;
    if (fread(&h, 1, sizeof h, f) != sizeof h) throw plat::Exception("Not an ELF file");
    phoff = h.e_phoff;
    phnum = h.e_phnum;
  } else {
    Elf32_Ehdr h;
    if (fread(&h, 1, sizeof h, f) != sizeof h) throw plat::Exception("Not an ELF file");
    phoff = h.e_phoff;
    phnum = h.e_phnum;
  }
  // The sizes of Elf64_Phdr and Elf32_Phdr. With phoff 64, entry 2 of a 64-bit file is read at 64
  // + 2 * 56 = 176. A failed seek or a short read ends the loop and gives the same empty result as
  // a file without an interpreter entry.
  size_t entSize = is64 ? 56 : 32;
  for (unsigned i = 0; i < phnum; i++) {
    if (fseeko(f, (off_t)(phoff + (uint64_t)i * entSize), SEEK_SET) != 0) break;
    uint64_t type, off, size;
    if (is64) {
      Elf64_Phdr ph;
      if (fread(&ph, 1, sizeof ph, f) != sizeof ph) break;
      type = ph.p_type, off = ph.p_offset, size = ph.p_filesz;
    } else {
      Elf32_Phdr ph;
      if (fread(&ph, 1, sizeof ph, f) != sizeof ph) break;
      type = ph.p_type, off = ph.p_offset, size = ph.p_filesz;
    }
    if (type != PT_INTERP) continue;
    // The size comes from the file, so it is bounded before it decides the allocation; the extra
    // byte below holds a terminator in case the segment lacks one.
    if (size == 0 || size > PATH_MAX) throw plat::Exception("Bad ELF interpreter entry");
    std::vector<char> buf(size + 1);
    if (fseeko(f, (off_t)off, SEEK_SET) != 0 || fread(buf.data(), 1, size, f) != size)
      throw plat::Exception("Bad ELF interpreter entry");
    buf[size] = 0;
    return plat::String(buf.data());
  }
  return plat::String();
}

bool isSetuidRoot(const char* path) {
  struct stat st;
  // With lstat a symbolic link to a set-user-id program gives false, since the link's own mode is
  // tested.
  return lstat(path, &st) == 0 && st.st_uid == 0 && (st.st_mode & S_ISUID) &&
         (st.st_mode & S_IXUSR);
}

} // namespace os
