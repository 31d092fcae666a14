#include "zudadu/base/plat/Configuration.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <strings.h>

namespace plat {

bool ConfigNameLess::operator()(const String& a, const String& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// ---------------------------------------------------------- ParameterAlias

ParameterAlias::ParameterAlias(const char* aliasName, ConfigParameter* target,
                               Configuration* config) {
  PLAT_ASSERT(target);
  targets_.emplace_back(target->getName());
  (config ? config : Configuration::global())->addAlias(aliasName, this);
}

ParameterAlias::ParameterAlias(const char* target1, const char* target2, const char* target3) {
  for (const char* t : {target1, target2, target3})
    if (t) targets_.emplace_back(t);
}

ParameterAlias::~ParameterAlias() = default;

bool ParameterAlias::expand(const char*, const char* value, AliasValues& out) {
  for (const String& t : targets_) out[t] = String(value);
  return true;
}

// ---------------------------------------------------------- Configuration

Configuration::Configuration(const char* name, const char* descKey)
  : name_(name ? name : ""), descKey_(descKey), params_(nullptr), logChanges_(true) {}

Configuration::~Configuration() {
  deleteOwnedParams();
  for (ConfigParameter* p = params_; p;) {
    ConfigParameter* next = p->next_;
    p->owner_ = nullptr;
    p->next_ = nullptr;
    p = next;
  }
  params_ = nullptr;
}

Configuration* Configuration::global() {
  static Configuration instance("Global", "plat_configuration_global_params");
  return &instance;
}

void Configuration::registerParam(ConfigParameter* param) {
  param->owner_ = this;
  param->next_ = params_;
  params_ = param;
}

void Configuration::unregisterParam(ConfigParameter* param) {
  for (ConfigParameter** pp = &params_; *pp; pp = &(*pp)->next_) {
    if (*pp == param) {
      *pp = param->next_;
      param->next_ = nullptr;
      param->owner_ = nullptr;
      return;
    }
  }
}

void Configuration::addChild(Configuration* child) {
  if (child && child != this) children_.push_back(child);
}

ConfigParameter* Configuration::find(const char* name, bool recursive) const {
  if (!name) return nullptr;
  for (ConfigParameter* p = params_; p; p = p->next_)
    if (strcasecmp(p->getName(), name) == 0) return p;
  if (recursive) {
    for (Configuration* c : children_)
      if (ConfigParameter* p = c->find(name, true)) return p;
  }
  return nullptr;
}

ConfigParameter* Configuration::findN(const char* name, int nameLen, bool recursive) const {
  String n(name, nameLen);
  return find(n.get(), recursive);
}

ConfigParameter* Configuration::findOrThrow(const char* name) const {
  ConfigParameter* p = find(name, true);
  if (!p) throw ExceptionFmt("Parameter %s not found", name ? name : "");
  return p;
}

BoolParameter* Configuration::getBoolParam(const char* name) const {
  BoolParameter* p = dynamic_cast<BoolParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

IntParameter* Configuration::getIntParam(const char* name) const {
  IntParameter* p = dynamic_cast<IntParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

StringParameter* Configuration::getStringParam(const char* name) const {
  StringParameter* p = dynamic_cast<StringParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

EnumParameter* Configuration::getEnumParam(const char* name) const {
  EnumParameter* p = dynamic_cast<EnumParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

BinaryParameter* Configuration::getBinaryParam(const char* name) const {
  BinaryParameter* p = dynamic_cast<BinaryParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

S64Parameter* Configuration::getS64Param(const char* name) const {
  S64Parameter* p = dynamic_cast<S64Parameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

bool Configuration::getBool(const char* name, bool def) const {
  try {
    return getBoolParam(name)->getValue();
  } catch (const Exception&) {
    return def;
  }
}

bool Configuration::set(const char* name, const char* text, int priority) {
  if (!name) return false;
  auto a = aliases_.find(String(name));
  if (a != aliases_.end()) {
    AliasValues values;
    if (!a->second->expand(name, text, values)) return false;
    if (values.empty()) return true;
    bool any = false;
    for (const auto& [target, value] : values)
      if (set(target.c_str(), value.get(), priority)) any = true;
    return any;
  }
  for (ConfigParameter* p = params_; p; p = p->next_)
    if (strcasecmp(p->getName(), name) == 0) return p->setParam(text, priority);
  for (Configuration* c : children_)
    if (c->set(name, text, priority)) return true;
  return false;
}

bool Configuration::setN(const char* name, int nameLen, const char* text, int priority) {
  String n(name, nameLen);
  return set(n.get(), text, priority);
}

void Configuration::addAlias(const char* aliasName, ParameterAlias* alias) {
  if (!aliasName || !alias) return;
  aliases_[String(aliasName)] = alias;
}

ParameterAlias* Configuration::findAlias(const char* aliasName) const {
  if (!aliasName) return nullptr;
  auto a = aliases_.find(String(aliasName));
  return a == aliases_.end() ? nullptr : a->second;
}

void Configuration::adoptParam(std::unique_ptr<ConfigParameter> param) {
  if (param) owned_.push_back(std::move(param));
}

void Configuration::deleteOwnedParams() {
  // Destroying a parameter unregisters it from its owner.
  std::vector<std::unique_ptr<ConfigParameter>> owned;
  owned.swap(owned_);
  owned.clear();
}

} // namespace plat
