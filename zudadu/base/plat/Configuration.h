#pragma once
// The registry of configuration parameters. One global instance holds every
// parameter the modules declare; it finds parameters by name (case
// ignored), sets them from text at a priority (through aliases where one is
// registered) and owns parameters created at run time.

#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/String.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace plat {

class BoolParameter;
class IntParameter;
class EnumParameter;
class StringParameter;
class S64Parameter;
class BinaryParameter;

// Orders names case-insensitively (ASCII).
struct ConfigNameLess {
  bool operator()(const String& a, const String& b) const;
};

using AliasValues = std::map<String, String, ConfigNameLess>;

// The message texts of the command line and the usage text come from the
// translation registry, which installs these functions at start-up. Until
// then a key stands for itself.
struct ConfigMessages {
  // Undoes what enterProcessLocale did when destroyed.
  class Scope {
  public:
    virtual ~Scope() = default;
  };
  // The text of a message key (raw: unexpanded, for formatString).
  const char* (*translate)(const char* key, bool raw) = nullptr;
  // A format text expanded with one string argument ("%S").
  String (*formatString)(const char* fmt, const char* arg) = nullptr;
  // Switches the calling thread to the process locale, so that character
  // widths follow it.
  Scope* (*enterProcessLocale)() = nullptr;
};
void setConfigMessages(const ConfigMessages& fns);

// Handles a help request on the command line: mode 0 (usage), 1 ("all":
// advanced parameters and the log lists too) or 2 ("xml"). The program's
// handler prints and ends the process.
using HelpCallback = void (*)(int mode, Configuration* config);

// A name that stands for one or more parameters.
class ParameterAlias {
public:
  // Targets the one parameter and registers itself as aliasName in config
  // (the global configuration when null).
  ParameterAlias(const char* aliasName, ConfigParameter* target, Configuration* config = nullptr);
  // Targets the non-null names, in order; not registered.
  ParameterAlias(const char* target1, const char* target2 = nullptr,
                 const char* target3 = nullptr);
  virtual ~ParameterAlias();
  ParameterAlias(const ParameterAlias&) = delete;
  ParameterAlias& operator=(const ParameterAlias&) = delete;

  // Sets out[target] = value for each target (replacing an existing
  // entry). A null value stays null.
  virtual bool expand(const char* aliasName, const char* value, AliasValues& out);

  const std::vector<String>& getTargets() const { return targets_; }

private:
  std::vector<String> targets_;
};

class Configuration {
public:
  // name: "Global" for the global instance; descKey: message key of the
  // title printed above its parameters, or null.
  explicit Configuration(const char* name, const char* descKey = nullptr);
  // Copies name and descKey, the aliases not yet present, then
  // merge(other, true, true).
  Configuration(const Configuration& other);
  // Destroys the adopted parameters; parameters still registered that it
  // does not own are left without an owner.
  ~Configuration();
  Configuration& operator=(const Configuration&) = delete;

  // The process-wide instance, built on first use (thread-safe) and
  // destroyed at exit.
  static Configuration* global();

  const char* getName() const { return name_.c_str(); }
  const char* getDescKey() const { return descKey_; }

  // Registration (called by the parameter constructors and destructors):
  // new parameters go to the head of the list.
  void registerParam(ConfigParameter* param);
  void unregisterParam(ConfigParameter* param);
  ConfigParameter* firstParam() const { return params_; }

  // Child configurations are searched after this one; not owned.
  void addChild(Configuration* child);
  const std::vector<Configuration*>& getChildren() const { return children_; }

  // Breadth-first walk: this configuration's parameters (newest first),
  // then, when recursive, each child's, the children's own children queued
  // behind.
  template <typename Fn>
  void forEachParam(Fn fn, bool recursive = true) const {
    std::vector<const Configuration*> queue{this};
    for (size_t i = 0; i < queue.size(); i++) {
      for (ConfigParameter* p = queue[i]->params_; p; p = p->getNext()) fn(p);
      if (!recursive) break;
      for (Configuration* c : queue[i]->children_) queue.push_back(c);
    }
  }

  // First parameter whose name equals name, case ignored; then, when
  // recursive, each child in order.
  ConfigParameter* find(const char* name, bool recursive = true) const;
  ConfigParameter* findN(const char* name, int nameLen, bool recursive = true) const;
  // find (recursive), else throws plat::Exception "Parameter %s not found".
  ConfigParameter* findOrThrow(const char* name) const;
  // findOrThrow, then the parameter must be of that class family, else a
  // plat::AssertionFail is thrown.
  BoolParameter* getBoolParam(const char* name) const;
  IntParameter* getIntParam(const char* name) const;
  StringParameter* getStringParam(const char* name) const;
  EnumParameter* getEnumParam(const char* name) const;
  BinaryParameter* getBinaryParam(const char* name) const;
  S64Parameter* getS64Param(const char* name) const;
  // The effective value of the bool parameter, or def when there is none
  // of that name and type.
  bool getBool(const char* name, bool def) const;

  // Sets a parameter (or an alias's targets) from text at a priority; false
  // when no parameter takes it.
  bool set(const char* name, const char* text, int priority);
  bool setN(const char* name, int nameLen, const char* text, int priority);

  // Enters or replaces an alias (not owned).
  void addAlias(const char* aliasName, ParameterAlias* alias);
  ParameterAlias* findAlias(const char* aliasName) const;
  const std::map<String, ParameterAlias*, ConfigNameLess>& getAliases() const { return aliases_; }

  // Command line (values at priority 10 from processArgs):
  // "-name=value", "--name=value", "name=value" and "-name" / "--name"
  // alone (null text: true for a bool, refused by the other types). False
  // when the argument is of no such form or no parameter takes it.
  bool setFromArg(const char* arg, int priority);
  // Applies arguments from *argv on until one is not taken (also the form
  // "-name value" as two arguments); argv is left at that argument. A help
  // word there ("-help", "--help", "-h", "/?", case ignored, optionally
  // followed by "all" or "xml") goes to helpCallback when given. Any
  // argument left then throws plat::Exception tagged "BadCmdLineArg":
  // "Bad argument '<arg>'." and, with a callback, "  Run with -help for
  // usage."
  void processArgs(char**& argv, HelpCallback helpCallback);

  // The usage text on stdout: how to give parameters, the parameter table
  // (width 79; "_" names never, advanced ones only with all; the effective
  // value as "(default=...)" with showDefaults), the child configurations'
  // tables, and with all the log names and destinations.
  void printHelp(bool all, bool showDefaults);
  // The table part of printHelp, to out.
  void printParamTable(FILE* out, bool all, bool showDefaults);
  // Every parameter's effective value to the log source "Configuration"
  // ("name=value (priority name)"), highest priority first.
  void logValues();
  // "Default", "Preference", "Policy" (or "Policy overriding preference"
  // when hasPreference), else "Priority %d".
  static String priorityName(int priority, bool hasPreference = false);

  // Run-time parameters: takes ownership (the parameter is registered here
  // or elsewhere already).
  void adoptParam(std::unique_ptr<ConfigParameter> param);
  void deleteOwnedParams();
  // Parameters built here with their message-key description, registered
  // in and owned by this configuration.
  BoolParameter* newBoolParam(const char* name, const char* descKey, bool defValue,
                              bool advanced = false);
  IntParameter* newIntParam(const char* name, const char* descKey, int defValue,
                            bool advanced = false, int minValue = INT_MIN,
                            int maxValue = INT_MAX);
  StringParameter* newStringParam(const char* name, const char* descKey, const char* defValue,
                                  bool advanced = false);
  EnumParameter* newEnumParam(const char* name, const char* descKey, const char* defName,
                              const char* const* names, bool advanced = false);
  BinaryParameter* newBinaryParam(const char* name, const char* descKey, int len,
                                  const void* data, bool advanced = false);
  S64Parameter* newS64Param(const char* name, const char* descKey, int64_t defValue,
                            bool advanced = false);

  // For each parameter of other (and its children when recursive): a
  // parameter of that name here (searched recursively when recursive)
  // takes its values; else, with create, a clone is adopted.
  void merge(const Configuration& other, bool create, bool recursive);
  // Every parameter here (children included) exists in other with the same
  // effective text.
  bool equals(const Configuration& other) const;
  // Names whose effective text differs from other's, joined with ",".
  String differingNames(const Configuration& other) const;
  // Sets here, for each parameter of source whose effective text differs
  // from reference's, the source's text at the source's priority.
  void applyDifferences(const Configuration& source, const Configuration& reference);
  // out[name] = the value at exactly that priority, for each parameter
  // that has one.
  void collectValuesAt(int priority, std::map<std::string, std::string>& out) const;
  // Rewrites alias keys of a key/value store into their targets (targets
  // present keep their value) and erases the alias keys. Store offers
  // bool get(const char*, std::string&), set(const char*, const char*) and
  // erase(const char*).
  template <typename Store>
  void applyAliasValues(Store& store) const {
    std::vector<const Configuration*> queue{this};
    for (size_t i = 0; i < queue.size(); i++) {
      for (const auto& [name, alias] : queue[i]->aliases_) {
        std::string value;
        if (!store.get(name.c_str(), value)) continue;
        AliasValues targets;
        if (alias->expand(name.c_str(), value.c_str(), targets)) {
          for (const auto& [target, v] : targets) {
            std::string existing;
            if (!store.get(target.c_str(), existing)) store.set(target.c_str(), v.c_str());
          }
        }
        store.erase(name.c_str());
      }
      for (Configuration* c : queue[i]->children_) queue.push_back(c);
    }
  }

  // Whether parameters log their changes (on by default).
  bool logChanges() const { return logChanges_; }
  void setLogChanges(bool on) { logChanges_ = on; }

private:
  String name_;
  const char* descKey_;
  ConfigParameter* params_;
  std::vector<Configuration*> children_;
  std::vector<std::unique_ptr<ConfigParameter>> owned_;
  std::map<String, ParameterAlias*, ConfigNameLess> aliases_;
  bool logChanges_;
};

// The display density in physical units per mm: the "ppmm" parameter (4
// normal, 8 double), which scales drawing, images and text.
int displayPpmm();

} // namespace plat
