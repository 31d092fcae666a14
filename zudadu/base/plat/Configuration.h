#pragma once
// The registry of configuration parameters. One global instance holds every
// parameter the modules declare; it finds parameters by name (case
// ignored), sets them from text at a priority (through aliases where one is
// registered) and owns parameters created at run time.

#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/String.h"

#include <map>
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
  // Destroys the adopted parameters; parameters still registered that it
  // does not own are left without an owner.
  ~Configuration();
  Configuration(const Configuration&) = delete;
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

  // Run-time parameters: takes ownership (the parameter is registered here
  // or elsewhere already).
  void adoptParam(std::unique_ptr<ConfigParameter> param);
  void deleteOwnedParams();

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

} // namespace plat
