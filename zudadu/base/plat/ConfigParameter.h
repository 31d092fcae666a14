#pragma once
// Configuration parameters: named, typed settings holding one value per
// priority; the value at the highest priority present is the effective one.
// The default lives at priority 0 and can never be removed.
//
// Modules declare their parameters as static objects that register
// themselves in a plat::Configuration (the global one unless given):
//
//   static plat::IntParameter timeout("Timeout", "Seconds to wait", 30);
//
// The leaf classes are in ConfigParameterTypes.h.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat {

class Configuration;
class ConfigParameter;

enum ConfigPriority {
  PriorityDefault = 0,
  PriorityPreference = 10,
  PriorityPolicy = 30,
};

// Marks a constructor argument as the message key of the help text rather
// than the plain text.
struct LocDesc {
  constexpr explicit LocDesc(const char* k) : key(k) {}
  const char* key;
};

class ParameterChangedCallback {
public:
  virtual ~ParameterChangedCallback();
  // Called after every stored change, even one masked by a higher priority.
  virtual void parameterChanged(ConfigParameter* param, int priority) = 0;
};

class ConfigParameter {
public:
  virtual ~ConfigParameter();
  ConfigParameter(const ConfigParameter&) = delete;
  ConfigParameter& operator=(const ConfigParameter&) = delete;

  // Parses text per type and stores it at priority; false when the text
  // is refused (or the priority is refused by "noPolicy").
  virtual bool setParam(const char* text, int priority) = 0;
  // Removes the value at exactly that priority (never priority 0).
  virtual void unsetParam(int priority, bool notify = true) = 0;
  // Base: false. Bool: value != 0. Int: range-checked.
  virtual bool setParamInt(int value, int priority);
  // Effective value as text.
  virtual String getValueStr() const = 0;
  // Effective value as a number. Base: 0; bool 0/1; int and enum the value.
  virtual int getValueInt() const;
  virtual int getPriority() const = 0;
  virtual bool hasValueAt(int priority) const = 0;
  // Value at exactly that priority as text; a null String when none;
  // "<binary>" for a binary parameter.
  virtual String getValueStrAt(int priority) const = 0;
  // Every stored value as text, by priority.
  virtual std::map<int, String> getValueStrs() const = 0;
  // "bool", "int", "enum", "string", "s64", "binary".
  virtual const char* getTypeName() const = 0;
  // A copy registered in owner (null: the global configuration): strings
  // shared unless this one owns its strings, advanced flag, flags and
  // values copied, listeners not. The caller owns the result.
  virtual std::unique_ptr<ConfigParameter> clone(Configuration* owner) const = 0;
  // Base: "%d". Enum: the name at that index.
  virtual String formatValue(int value) const;
  // Binary only: copies the effective bytes (and wipe flag) out; others
  // leave out empty.
  virtual void getBinary(MBuf<unsigned char>& out) const;

  const char* getName() const { return name_; }
  const char* getDesc() const { return desc_; }
  const char* getLocDesc() const { return locDesc_; }
  // desc when set, else the translation of locDesc.
  const char* getDescription() const;
  // The translation of help-text keys, installed by the translation
  // registry; until then a key stands for itself.
  using Translator = const char* (*)(const char* key);
  static void setTranslator(Translator fn);

  // Advanced, or a binary parameter.
  virtual bool isAdvanced() const { return advanced_; }
  void setFlags(const char* commaSeparated);
  bool hasFlag(const char* flag) const;
  const std::set<std::string>& getFlags() const { return flags_; }

  // Append unless already present / drop every occurrence.
  void addCallback(ParameterChangedCallback* cb);
  void removeCallback(ParameterChangedCallback* cb);

  // Removes every value above priority 0; false when there was none.
  bool resetToDefault(bool notify);
  // Makes this parameter's values those of other (as text).
  void copyValuesFrom(const ConfigParameter& other);
  // When the effective priority is 0, calls every listener with 0.
  void notifyIfDefault();

  // Copies name, desc and locDesc (and an enum's names) into storage owned
  // by the parameter; used for parameters built at run time.
  void takeOwnershipOfStrings();
  bool ownsStrings() const { return ownsStrings_; }

  Configuration* getOwner() const { return owner_; }
  ConfigParameter* getNext() const { return next_; }

protected:
  ConfigParameter(const char* name, const char* desc, const char* locDesc, bool advanced,
                  Configuration* config);

  // The steps around storing a value, shared by the typed classes.
  bool refusesPriority(int priority) const;
  void logSet(int priority) const;
  void logUnset(int removedPriority) const;
  void notifyListeners(int priority);
  // Copies the advanced flag, flags and string ownership onto a clone.
  void copyTraitsTo(ConfigParameter& clone) const;
  virtual void ownExtraStrings() {}

private:
  friend class Configuration;

  Configuration* owner_;
  ConfigParameter* next_;
  const char* name_;
  const char* desc_;
  const char* locDesc_;
  bool advanced_;
  bool ownsStrings_;
  std::set<std::string> flags_;
  std::vector<ParameterChangedCallback*> callbacks_;
  std::vector<String> ownedStrings_;
};

// Holds the values of one value type and implements the value-map
// operations. Instantiated for bool, int, plat::String and
// plat::MBuf<unsigned char>.
template <typename T>
class TypedParameter : public ConfigParameter {
public:
  void unsetParam(int priority, bool notify = true) override;
  String getValueStr() const override;
  int getPriority() const override;
  bool hasValueAt(int priority) const override;
  String getValueStrAt(int priority) const override;
  std::map<int, String> getValueStrs() const override;

protected:
  using ConfigParameter::ConfigParameter;

  // Stores a value at a priority (refusal by "noPolicy", no change for an
  // identical value, change logging, listeners). Returns false only when
  // the priority is refused.
  bool storeValue(T value, int priority);
  // The text form of one value.
  virtual String valueText(const T& value) const;
  const T& effective() const { return values_.rbegin()->second; }
  // Copies every value into another parameter of the same type (cloning).
  void copyValuesTo(TypedParameter<T>& other) const;

  std::map<int, T> values_;
};

extern template class TypedParameter<bool>;
extern template class TypedParameter<int>;
extern template class TypedParameter<String>;
extern template class TypedParameter<MBuf<unsigned char>>;

} // namespace plat
