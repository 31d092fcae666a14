#include "zudadu/base/os/System.h"

#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/MemInStream.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace os {

plat::String getHostName() {
  char buf[257];
  if (gethostname(buf, sizeof buf - 1) != 0) return plat::String("");
  buf[sizeof buf - 1] = 0;
  char* dot = strchr(buf, '.');
  if (dot) *dot = 0;
  return plat::String(buf);
}

plat::String getOsVersion() {
  struct utsname u;
  if (uname(&u) != 0) return plat::String(plat::SystemException("uname", errno).message);
  char* dash = strchr(u.release, '-');
  if (dash) *dash = 0;
  return plat::strFormat("Linux %s", u.release);
}

void getMachine(char buf[32]) {
  buf[0] = 0;
  struct utsname u;
  if (uname(&u) != 0)
    plat::strCatBounded(buf, 32, plat::SystemException("uname", errno).message);
  else
    plat::strCatBounded(buf, 32, u.machine);
}

void getBacktrace(std::vector<std::string>& out) {
  void* frames[63];
  int n = backtrace(frames, 63);
  char** syms = backtrace_symbols(frames, n);
  for (int i = 1; i < n; i++) {
    char line[600];
    snprintf(line, sizeof line, "%2d %s", i, syms ? syms[i] : "?");
    out.push_back(line);
  }
  free(syms);
}

void setEnv(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) throw plat::SystemException("setenv", errno);
}

void unsetEnv(const char* name) { unsetenv(name); }

void clearEnv() { clearenv(); }

EnvBlank::EnvBlank(const char* n) : name(n) {
  value = getenv(n);
  if (value) {
    saved = value[0];
    value[0] = 0;
  }
}

EnvBlank::~EnvBlank() {
  if (value && getenv(name.c_str()) == value) value[0] = saved;
}

// --- distribution

namespace {

// Values of two keys of a KEY=value file; false when the file cannot be
// read. The file (a few hundred bytes) is read whole and its lines taken
// from memory, so that reaching its end is no exception: these files are
// read at every start.
bool readKeys(const char* path, const char* k1, plat::String& v1, const char* k2,
              plat::String& v2) {
  constexpr size_t kMaxSize = 1 << 20;
  FILE* f = fopen(path, "re");
  if (!f) return false;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxSize) text.append(buf, n);
  bool failed = ferror(f) != 0 || text.size() > kMaxSize;
  fclose(f);
  if (failed) return false;
  // Every line ends in a line feed: the stream never runs dry mid-line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  try {
    rdr::MemInStream in(text.data(), (int)text.size());
    plat::DString line;
    while (!in.atEnd()) {
      const char* v = readShellAssignment(in, line);
      if (!v) continue;
      if (k1 && !strcmp(line.get(), k1)) v1 = plat::String(v);
      if (k2 && !strcmp(line.get(), k2)) v2 = plat::String(v);
    }
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

bool fromAssignments(const char* path, const char* nameKey, const char* versionKey,
                     plat::DString& out) {
  plat::String name, version;
  readKeys(path, nameKey, name, versionKey, version);
  if (!name || !version) return false;
  out.clear();
  out.format("%s %s", name.get(), version.get());
  return true;
}

const char* const Vendors[] = {"SuSE",      "debian",     "fedora",     "redhat",
                               "centos",    "mandrake",   "mandriva",   "rocks",
                               "slackware", "yellowdog",  "gentoo",     "UnitedLinux",
                               "turbolinux", "arch",      "mageia"};

// A name like "<vendor>-release" / "<vendor>_version": the word must not
// be at the start and must follow '-' or '_'.
bool nameHasWord(const char* name, const char* word) {
  for (const char* p = strstr(name, word); p; p = strstr(p + 1, word))
    if (p > name && (p[-1] == '-' || p[-1] == '_')) return true;
  return false;
}

// The first line of the file (at most 1024 bytes, repaired to UTF-8).
bool readFirstLine(const char* path, plat::DString& out) {
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char buf[1025];
  size_t n = fread(buf, 1, 1024, f);
  fclose(f);
  buf[n] = 0;
  size_t len = strcspn(buf, "\r\n");
  out.clear();
  out.append(buf, (int)len);
  out.makeValidUtf8();
  return true;
}

// Words up to the word after "release" (without "release" itself), up to
// and including a word starting with a digit, or up to a word starting with
// "("; false when the line has none of those or the result is empty.
bool fromReleaseLine(const char* line, plat::DString& out) {
  std::vector<std::string> words;
  for (const char* p = line; *p;) {
    while (*p == ' ' || *p == '\t') p++;
    const char* s = p;
    while (*p && *p != ' ' && *p != '\t') p++;
    if (p > s) words.emplace_back(s, p - s);
  }
  std::string r;
  auto add = [&](const std::string& w) {
    if (!r.empty()) r += ' ';
    r += w;
  };
  bool ended = false;
  for (size_t i = 0; i < words.size() && !ended; i++) {
    const std::string& w = words[i];
    if (w == "release") {
      if (i + 1 < words.size()) add(words[i + 1]);
      ended = true;
    } else if (w[0] == '(') {
      ended = true;
    } else {
      add(w);
      ended = isdigit((unsigned char)w[0]) != 0;
    }
  }
  if (!ended || r.empty()) return false;
  out.clear();
  out.append(r.c_str());
  return true;
}

bool fromEtcEntries(const char* root, plat::DString& out) {
  plat::DString etc("%s/etc", root);
  std::vector<std::string> names;
  DIR* d = opendir(etc.get());
  if (!d) return false;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  for (const char* kind : {"release", "version"}) {
    for (const char* vendor : Vendors) {
      for (const std::string& n : names) {
        if (!nameHasWord(n.c_str(), kind) || strncmp(n.c_str(), vendor, strlen(vendor)) != 0)
          continue;
        plat::DString path("%s/%s", etc.get(), n.c_str());
        plat::DString line;
        if (!readFirstLine(path.get(), line)) continue;
        if (fromReleaseLine(line.get(), out)) return true;
        if (!strcmp(kind, "version")) {
          if (line.empty()) continue;
          char* b = line.buf();
          b[0] = (char)toupper((unsigned char)b[0]);
          out.clear();
          out.format("%s %s", vendor, b);
          return true;
        }
      }
    }
  }
  return false;
}

} // namespace

bool getDistribution(plat::DString& out, const char* root) {
  if (!root) root = "";
  plat::DString path("%s/etc/os-release", root);
  if (fromAssignments(path.get(), "NAME", "VERSION_ID", out)) return true;
  path.clear();
  path.format("%s/etc/lsb-release", root);
  if (fromAssignments(path.get(), "DISTRIB_ID", "DISTRIB_RELEASE", out)) return true;
  return fromEtcEntries(root, out);
}

bool isDebianLike(const char* root) {
  if (!root) root = "";
  plat::DString path("%s/etc/os-release", root);
  plat::String id, like;
  if (!readKeys(path.get(), "ID", id, "ID_LIKE", like)) return false;
  return (id && plat::strCaseFind(id.get(), "debian")) ||
         (like && plat::strCaseFind(like.get(), "debian"));
}

} // namespace os
