/*
 * Joins names to the data directory and writes single settings into a settings file, turning
 * failures into ConfigFileError. A write first opens the file's folder through the checked walk
 * and then works relative to that descriptor, so the folder that was checked is the one written
 * to, even if its path changes meanwhile. Errors keep apart a refused folder, a failed read and a
 * failed write.
 */
#include "zudadu/base/zududi/ConfigFile.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zududi {

plat::String configPath(const char* name) { return configPath(os::AppInfo::getDataDir(), name); }

plat::String configPath(const char* dir, const char* name) {
  // A null name counts as empty here too, so %s never gets a null pointer.
  if (!dir || !*dir) throw plat::ExceptionFmt("No data directory for %s", name ? name : "");
  return plat::pathJoin(dir, name ? name : "");
}

namespace testseam {
void (*folderOpened)(const char* folder) = nullptr;
} // namespace testseam

namespace {

// The code the system gives for the like of the walk's refusal r.
int codeOf(const plat::TrustRefusal& r) {
  switch (r.fault) {
  case plat::TrustFault::linkMissing: return ENOENT;
  case plat::TrustFault::readOnly: return EROFS;
  case plat::TrustFault::full: return ENOSPC;
  case plat::TrustFault::linkLoop: return ELOOP;
  case plat::TrustFault::other: {
    struct stat st;
    if (!r.path.get() || !r.path.get()[0]) return ENOENT;
    // lstat does not follow links, so a symbolic link at the path also gives ENOTDIR.
    if (lstat(r.path.get(), &st) == 0 && !S_ISDIR(st.st_mode)) return ENOTDIR;
    return EIO;
  }
  default: return EACCES;
  }
}

// Whether the folder that the link at link leads to is missing from a
// folder that is there and holds entries: missing is the link's whole
// target (the same name in the same folder, by their real paths), whose
// folder holds something (a drive mounted there). One that cannot be read
// is not taken to hold anything.
bool targetFolderThereFor(const char* link, const char* missing) {
  char target[PATH_MAX];
  // readlink adds no terminator, so one byte is kept back for it. A null argument ends up as -1
  // and gives false below.
  ssize_t n = link && missing ? readlink(link, target, sizeof target - 1) : -1;
  if (n <= 0) return false;
  target[n] = 0;
  plat::String whole =
    target[0] == '/' ? plat::String(target) : plat::pathJoin(plat::pathDirName(link).get(), target);
  plat::String folder = plat::pathDirName(whole.get());
  char realFolder[PATH_MAX], realMissingFolder[PATH_MAX];
  // The missing folder has no real path, so last names are compared as text and only the parents
  // are resolved. For a link to /mnt/usb/cfg, a missing /mnt/usb/cfg goes on to the parents, while
  // a missing /mnt/usb fails on the name.
  if (strcmp(plat::pathBaseName(whole.get()).get(), plat::pathBaseName(missing).get()) != 0 ||
      !realpath(folder.get(), realFolder) ||
      !realpath(plat::pathDirName(missing).get(), realMissingFolder) ||
      strcmp(realFolder, realMissingFolder) != 0)
    return false;
  DIR* d = opendir(realFolder);
  if (!d) return false;
  bool entries = false;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      entries = true;
      break;
    }
  }
  closedir(d);
  return entries;
}

// Closes the descriptor however set ends, by return or by throw. It must stay the only owner,
// since a copy would close the descriptor twice.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

} // namespace

ConfigFileError::ConfigFileError(const char* path, bool reading_, int code) : reading(reading_) {
  snprintf(message, sizeof message, "Error %s \"%s\"", reading ? "reading" : "writing", path);
  setErrorCode(code);
}

ConfigFileError::ConfigFileError(const char* path, const plat::TrustRefusal& refusal_)
  : ConfigFileError(path, false, codeOf(refusal_)) {
  refused = true;
  refusal = refusal_;
  if (refusal.text.get() && refusal.text.get()[0]) {
    // Appends after what the delegated constructor left in message, within the room that remains;
    // a reason that is too long is cut.
    size_t at = strlen(message);
    snprintf(message + at, sizeof message - at, "; %s", refusal.text.get());
  }
  if (refusal.fault == plat::TrustFault::linkMissing)
    targetFolderThere = targetFolderThereFor(refusal.path.get(), refusal.related.get());
}

ConfigFile::ConfigFile(const char* path) : path_(path) {}

void ConfigFile::set(const char* key, const char* value) {
  plat::String dir = plat::pathDirName(path_.c_str());
  plat::String name = plat::pathBaseName(path_.c_str());
  plat::String why;
  plat::TrustRefusal refusal;
  int fd = plat::openFolderToWrite(dir.c_str(), why, &refusal);
  if (fd < 0) throw ConfigFileError(path_.c_str(), refusal);
  FdCloser closer{fd};
  if (testseam::folderOpened) testseam::folderOpened(dir.c_str());
  // Starts as reading and is passed by address to setValueAt. Its value at the time of a throw
  // decides whether the error says "reading" or "writing".
  plat::FileConfig::Step step = plat::FileConfig::Step::reading;
  try {
    plat::FileConfig::setValueAt(fd, name.c_str(), path_.c_str(), key, value, 0, &step);
  } catch (plat::SystemException& e) {
    throw ConfigFileError(path_.c_str(), step == plat::FileConfig::Step::reading,
                          e.getErrorCode());
  }
}

void ConfigFile::setAll(const std::map<std::string, std::string>& values) {
  // A throw stops the loop, and the entries before it stay written.
  for (const auto& [key, value] : values) set(key.c_str(), value.c_str());
}

} // namespace zududi
