/*
 * Fixes the list of settings files per priority when the store is built, then loads them into a
 * configuration and writes the user's changes back to one of them. Loading opens each file through
 * the gate and passes the open handle on to the parser, so the file checked is the file read.
 * Saving, setting, removing and exists touch the user's file alone.
 */
#include "zudadu/base/zududi/ConfigStore.h"

#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/FileStreams.h"

#include <cstdio>
#include <memory>

#include <cerrno>

namespace zududi {

namespace {
ConfigStore* current = nullptr;

// Made on first use and never deleted, so it can still be logged to while other statics are being
// destroyed.
plat::LogSrc& storeLog() {
  static plat::LogSrc* src = new plat::LogSrc("ConfigStore");
  return *src;
}

// Its initialiser calls storeLog, so the log source is created during static initialisation and
// not at the first read.
[[maybe_unused]] const bool storeLogCreated = (storeLog(), true);

// Puts in a slash whatever dir holds, so an empty dir would give a path from the file-system root.
plat::String join(const char* dir, const char* name) {
  plat::DString s("%s/%s", dir, name);
  return plat::String(s.c_str());
}
} // namespace

ConfigStore::ConfigStore() { current = this; }

ConfigStore::~ConfigStore() {
  // A newer store may have taken over; destroying an older one must not clear it.
  if (current == this) current = nullptr;
}

ConfigStore* ConfigStore::get() { return current; }

void ConfigStore::load(bool includePolicy, plat::Configuration* config) {
  readLayer(5, config);
  readLayer(plat::PriorityPreference, config);
  if (includePolicy) readLayer(plat::PriorityPolicy, config);
}

ConfigStoreFile::ConfigStoreFile(const Layout& layout) : app_(layout.app.c_str()) {
  // Without a known program directory its layers are left out.
  if (layout.exeDir.c_str()[0]) {
    plat::String base = join(layout.exeDir.c_str(), layout.pathComp.c_str());
    checkedTops_.push_back(base);
    addDir(join(base.c_str(), "config.d").c_str(), plat::PriorityPreference, true);
    addDir(join(base.c_str(), "policy.d").c_str(), plat::PriorityPolicy, false);
  }
  if (layout.systemDir.c_str()[0]) checkedTops_.push_back(layout.systemDir);
  plat::String userDropIn = join(layout.userDir.c_str(), "config.d");
  addDir(join(layout.systemDir.c_str(), "config.d").c_str(), plat::PriorityPreference, true);
  // Must stay the last addDir at PriorityPreference: its final entry is the same path as
  // userFile_, so saved values are read after the others of that priority and replace them.
  addDir(userDropIn.c_str(), plat::PriorityPreference, false);
  addDir(join(layout.systemDir.c_str(), "policy.d").c_str(), plat::PriorityPolicy, false);
  userFile_ = join(userDropIn.c_str(), app_.c_str());
}

void ConfigStoreFile::addDir(const char* dir, int priority, bool withCustom) {
  std::vector<plat::String>& list = files_[priority];
  list.push_back(join(dir, "common"));
  if (withCustom) list.push_back(join(dir, "common.custom"));
  list.push_back(join(dir, app_.c_str()));
}

void ConfigStoreFile::readLayer(int priority, plat::Configuration* config) {
  // find, unlike operator[], adds no empty list for an unknown priority.
  auto it = files_.find(priority);
  if (it == files_.end()) return;
  for (const plat::String& path : it->second) {
    // Most of the files are absent on most machines: skipped without an
    // exception. Below the data directories only a file nobody else could
    // have put there is opened (a refused one is skipped with a warning).
    try {
      plat::CheckedFile file = plat::openIfMayBeRead(checkedTops_, path.c_str(), storeLog());
      if (!file.isOpen()) continue;
      FILE* f = fdopen(file.fd(), "rb");
      if (!f) throw plat::SystemException("fdopen", errno);
      // Only after fdopen has succeeded, as the FILE now owns the descriptor. Had it failed, file
      // would still close it during the throw.
      file.release();
      std::unique_ptr<rdr::FileInStream> in = rdr::FileInStream::fromHandle(f, true);
      plat::FileConfig::load(config, *in, path.c_str(), priority);
    } catch (plat::SystemException& e) {
      // The file or a folder on its way vanished or is absent, which counts as a missing file. A
      // throw from this handler is not caught by the one below, so the path is added once.
      if (e.getErrorCode() == ENOENT || e.getErrorCode() == ENOTDIR) continue;
      throw plat::ExceptionFmt("Error reading %s: %s", path.c_str(), e.message);
    } catch (plat::Exception& e) {
      throw plat::ExceptionFmt("Error reading %s: %s", path.c_str(), e.message);
    }
  }
}

void ConfigStoreFile::saveParameters(plat::Configuration* config,
                                     const plat::Configuration& reference) {
  plat::FileConfig::saveParameters(config, userFile_.c_str(), reference, 0);
}

void ConfigStoreFile::setValue(const plat::ConfigParameter& param) {
  // Held in a local so that its characters outlive the call below.
  plat::String value = param.getValueStr();
  plat::FileConfig::setValue(userFile_.c_str(), param.getName(), value.c_str(), 0);
}

void ConfigStoreFile::removeValue(const plat::ConfigParameter& param) {
  plat::FileConfig::removeValue(userFile_.c_str(), param.getName(), 0);
}

bool ConfigStoreFile::exists() { return plat::fileExists(userFile_.c_str()); }

} // namespace zududi
