#pragma once
// zududi::ConfigStore: where configuration parameters live outside the
// process. zududi::ConfigStoreFile keeps them in layers of key=value files
// (plat::FileConfig): a fixed list of files per priority, read in order at
// start-up, and the user's own file, to which single settings are written.
//
// Layers, in reading order within each priority (D/common, then
// D/common.custom where marked, then D/<app> for each directory D):
//   10 ("Preference"): <exe dir>/<pathComp>/config.d (custom),
//                      <system dir>/config.d (custom),
//                      <user dir>/config.d (the last file is the user's own)
//   30 ("Policy"):     <exe dir>/<pathComp>/policy.d, <system dir>/policy.d
// A value at priority 30 outranks every value at 10; within a priority a
// later file replaces an earlier one. Nothing is listed at priority 5.
// The files of the data directories (<exe dir>/<pathComp> and the system
// directory) are read through the gate (plat::openIfMayBeRead): only when
// they and every folder from "/" down are the user's or root's and
// writable by no one else; others are skipped with a warning on
// "ConfigStore".

#include "zudadu/base/plat/String.h"

#include <map>
#include <vector>

namespace plat {
class ConfigParameter;
class Configuration;
} // namespace plat

namespace zududi {

class ConfigStore {
public:
  virtual ~ConfigStore();
  // Reads the layers of priority 5, then 10, then 30 when includePolicy.
  // A null configuration means the global one.
  virtual void load(bool includePolicy, plat::Configuration* config);
  // Reads every file of one priority.
  virtual void readLayer(int priority, plat::Configuration* config) = 0;
  // Saves config's values that differ from reference to the user's file.
  virtual void saveParameters(plat::Configuration* config,
                              const plat::Configuration& reference) = 0;
  // Writes one parameter's effective value to the user's file.
  virtual void setValue(const plat::ConfigParameter& param) = 0;
  // Removes one parameter from the user's file.
  virtual void removeValue(const plat::ConfigParameter& param) = 0;
  // Whether the user's file exists.
  virtual bool exists() = 0;

  // The process's store (the one made last), or null.
  static ConfigStore* get();

protected:
  ConfigStore();
};

class ConfigStoreFile : public ConfigStore {
public:
  struct Layout {
    plat::String exeDir;     // directory of the program; empty: not known
    plat::String pathComp;   // the product's directory word ("ziz")
    plat::String app;        // the application name
    plat::String systemDir;  // e.g. "/etc/ziz"
    plat::String userDir;    // e.g. "$HOME/.ziz", expanded
  };
  explicit ConfigStoreFile(const Layout& layout);

  // For each file of the priority in order, plat::FileConfig::load. A file
  // or directory that is missing is skipped, and so is a file beside the
  // program that others could have written (with a warning); any other failure stops the
  // layer with plat::Exception "Error reading %s: %s" (path, message), the
  // files before it staying applied. An unknown priority reads nothing.
  void readLayer(int priority, plat::Configuration* config) override;
  void saveParameters(plat::Configuration* config,
                      const plat::Configuration& reference) override;
  void setValue(const plat::ConfigParameter& param) override;
  void removeValue(const plat::ConfigParameter& param) override;
  bool exists() override;

  const std::map<int, std::vector<plat::String>>& getFiles() const { return files_; }
  const char* getUserFile() const { return userFile_.c_str(); }

private:
  void addDir(const char* dir, int priority, bool withCustom);

  std::map<int, std::vector<plat::String>> files_;
  plat::String app_;
  plat::String userFile_;
  // "<exe dir>/<pathComp>" and the system directory: their files are read
  // only through the gate.
  std::vector<plat::String> checkedTops_;
};

} // namespace zududi
