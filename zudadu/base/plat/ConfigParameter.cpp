/*
 * Keeps a parameter's values in a map ordered by priority, so that the last entry is the effective
 * one, and announces changes to listeners. The base class handles registration, names, flags and
 * callbacks, while the template holds the map. A typed setParam parses its text and hands the
 * value to storeValue, which checks the priority, skips an unchanged value, stores, logs and then
 * notifies. A leaf class must put a value at priority 0 before anything reads the parameter,
 * because the last entry of an empty map does not exist.
 */
#include "zudadu/base/plat/ConfigParameter.h"

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat {

namespace configDetail {
// Built on first use: parameters are constructed by static initialisers of
// any module, possibly before this file's own. Never destroyed.
LogSrc& paramLog() {
  static LogSrc* src = new LogSrc("ConfigParameter");
  return *src;
}
} // namespace configDetail
using configDetail::paramLog;

namespace {

std::atomic<ConfigParameter::Translator> translator{nullptr};

} // namespace

ParameterChangedCallback::~ParameterChangedCallback() = default;

// ---------------------------------------------------------- ConfigParameter

ConfigParameter::ConfigParameter(const char* name, const char* desc, const char* locDesc,
                                 bool advanced, Configuration* config)
  : owner_(nullptr), next_(nullptr), name_(name ? name : ""), desc_(desc), locDesc_(locDesc),
    advanced_(advanced), ownsStrings_(false) {
  PLAT_ASSERT(desc || locDesc);
  owner_ = config ? config : Configuration::global();
  // Only the base part exists at this point, so registerParam must not ask for the value or the
  // type name, which the derived classes supply.
  owner_->registerParam(this);
}

ConfigParameter::~ConfigParameter() {
  if (owner_) owner_->unregisterParam(this);
}

bool ConfigParameter::setParamInt(int, int) { return false; }

int ConfigParameter::getValueInt() const { return 0; }

String ConfigParameter::formatValue(int value) const {
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", value);
  return String(buf);
}

void ConfigParameter::getBinary(MBuf<unsigned char>& out) const { out.assign(0, nullptr); }

const char* ConfigParameter::getDescription() const {
  if (desc_) return desc_;
  Translator fn = translator.load();
  const char* t = fn ? fn(locDesc_) : nullptr;
  return t ? t : locDesc_;
}

void ConfigParameter::setTranslator(Translator fn) { translator.store(fn); }

void ConfigParameter::setFlags(const char* text) {
  if (!text) return;
  const char* p = text;
  while (true) {
    const char* comma = strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : strlen(p);
    // Empty pieces are skipped and blanks are kept, so "a,, b" adds "a" and " b" to the flags
    // already present.
    if (len) flags_.insert(std::string(p, len));
    if (!comma) break;
    p = comma + 1;
  }
}

bool ConfigParameter::hasFlag(const char* flag) const {
  return flag && flags_.count(flag) != 0;
}

void ConfigParameter::addCallback(ParameterChangedCallback* cb) {
  if (!cb) return;
  if (std::find(callbacks_.begin(), callbacks_.end(), cb) == callbacks_.end())
    callbacks_.push_back(cb);
}

void ConfigParameter::removeCallback(ParameterChangedCallback* cb) {
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), cb), callbacks_.end());
}

bool ConfigParameter::resetToDefault(bool notify) {
  if (getPriority() == 0) return false;
  // The loop walks a separate map of texts, so unsetParam can erase from the real one meanwhile.
  // The removals are silent; listeners get a single call with priority 0 afterwards.
  for (const auto& [priority, text] : getValueStrs())
    if (priority > 0) unsetParam(priority, false);
  if (notify) notifyListeners(0);
  return true;
}

void ConfigParameter::copyValuesFrom(const ConfigParameter& other) {
  if (&other == this) return;
  // With values at 0, 10 and 30 here and at 0 and 10 in other, 30 is removed first, then 0 and 10
  // are set. Listeners run along the way and can see a mixture of old and new values.
  for (const auto& [priority, text] : getValueStrs())
    if (priority != 0 && !other.hasValueAt(priority)) unsetParam(priority, true);
  for (const auto& [priority, text] : other.getValueStrs()) setParam(text.get(), priority);
}

void ConfigParameter::notifyIfDefault() {
  if (getPriority() == 0) notifyListeners(0);
}

void ConfigParameter::takeOwnershipOfStrings() {
  if (ownsStrings_) return;
  // The name and help pointers will point into these elements, so room for three is made first and
  // adding one does not move the others.
  ownedStrings_.reserve(3);
  ownedStrings_.emplace_back(name_);
  name_ = ownedStrings_.back().c_str();
  if (desc_) {
    ownedStrings_.emplace_back(desc_);
    desc_ = ownedStrings_.back().get();
  }
  if (locDesc_) {
    ownedStrings_.emplace_back(locDesc_);
    locDesc_ = ownedStrings_.back().get();
  }
  ownsStrings_ = true;
  ownExtraStrings();
}

bool ConfigParameter::refusesPriority(int priority) const {
  return priority == PriorityPolicy && hasFlag("noPolicy");
}

void ConfigParameter::logSet(int priority) const {
  if (!owner_ || !owner_->logChanges()) return;
  int level = priority == 0 ? LogLevelTrace : LogLevelDebug;
  if (!paramLog().wants(level)) return;
  // The text is read back from the map, so storeValue must store before it logs. The level is
  // tested first to spare building a text nobody sees.
  String text = getValueStrAt(priority);
  paramLog().log(level, "set %s(%s) to %s, priority %d", name_, getTypeName(), text.c_str(),
                 priority);
}

void ConfigParameter::logUnset(int removedPriority) const {
  if (!owner_ || !owner_->logChanges()) return;
  if (!paramLog().wants(LogLevelDebug)) return;
  // The value is already erased, so this is the priority that takes over, or the same one as
  // before if a masked value was removed.
  int now = getPriority();
  String text = getValueStrAt(now);
  paramLog().debug("unset %s(%s) priority %d, now %s, priority %d", name_, getTypeName(),
                   removedPriority, text.c_str(), now);
}

// Listeners added during the round are missing from the copy, so they are first called on the next
// change.
void ConfigParameter::notifyListeners(int priority) {
  // A listener may remove itself (or others) while being called.
  std::vector<ParameterChangedCallback*> cbs = callbacks_;
  for (ParameterChangedCallback* cb : cbs)
    if (std::find(callbacks_.begin(), callbacks_.end(), cb) != callbacks_.end())
      cb->parameterChanged(this, priority);
}

void ConfigParameter::copyTraitsTo(ConfigParameter& clone) const {
  clone.advanced_ = advanced_;
  clone.flags_ = flags_;
  // The clone was built with this parameter's own pointers; copying the strings lets it outlive
  // this one.
  if (ownsStrings_) clone.takeOwnershipOfStrings();
}

// ---------------------------------------------------------- TypedParameter

namespace {
bool valueEquals(bool a, bool b) { return a == b; }
bool valueEquals(int a, int b) { return a == b; }
bool valueEquals(const String& a, const String& b) { return strcmp(a.c_str(), b.c_str()) == 0; }
// Empty buffers match without memcmp, which may not be given a null pointer even for length 0.
bool valueEquals(const MBuf<unsigned char>& a, const MBuf<unsigned char>& b) {
  return a.length() == b.length() &&
         (a.length() == 0 || memcmp(a.data(), b.data(), (size_t)a.length()) == 0);
}

String defaultText(bool v) { return String(v ? "1" : "0"); }
String defaultText(int v) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", v);
  return String(buf);
}
String defaultText(const String& v) { return String(v.c_str()); }
String defaultText(const MBuf<unsigned char>& v) { return binToHex((size_t)v.length(), v.data()); }

void copyValue(bool& to, bool from) { to = from; }
void copyValue(int& to, int from) { to = from; }
void copyValue(String& to, const String& from) { to = from; }
// The target gets its wipe flag before the bytes arrive, so it does not hold them unmarked.
void copyValue(MBuf<unsigned char>& to, const MBuf<unsigned char>& from) {
  to.setSecure(from.secure());
  to.assign(from.length(), from.data());
}
} // namespace

// With {0: 30, 10: 60} stored, setting 60 at 10 returns true without a log entry or a call.
// Setting 45 at 0 is stored and announced with priority 0, though 60 stays effective.
template <typename T>
bool TypedParameter<T>::storeValue(T value, int priority) {
  if (refusesPriority(priority)) return false;
  auto it = values_.find(priority);
  if (it != values_.end() && valueEquals(it->second, value)) return true;
  if (it != values_.end())
    it->second = std::move(value);
  else
    values_.emplace(priority, std::move(value));
  logSet(priority);
  notifyListeners(priority);
  return true;
}

// Refusing priority 0 keeps the map from becoming empty, which effective() and getPriority()
// depend on. Listeners are told the removed priority, not the one now in effect.
template <typename T>
void TypedParameter<T>::unsetParam(int priority, bool notify) {
  if (priority == 0) return;
  auto it = values_.find(priority);
  if (it == values_.end()) return;
  values_.erase(it);
  logUnset(priority);
  if (notify) notifyListeners(priority);
}

template <typename T>
String TypedParameter<T>::valueText(const T& value) const {
  return defaultText(value);
}

template <typename T>
String TypedParameter<T>::getValueStr() const {
  return valueText(effective());
}

template <typename T>
int TypedParameter<T>::getPriority() const {
  return values_.rbegin()->first;
}

template <typename T>
bool TypedParameter<T>::hasValueAt(int priority) const {
  return values_.count(priority) != 0;
}

template <typename T>
String TypedParameter<T>::getValueStrAt(int priority) const {
  auto it = values_.find(priority);
  if (it == values_.end()) return String();
  return valueText(it->second);
}

// A binary parameter gives its hexadecimal text here, not "<binary>", because copyValuesFrom feeds
// these texts to setParam.
template <typename T>
std::map<int, String> TypedParameter<T>::getValueStrs() const {
  std::map<int, String> out;
  for (const auto& [priority, value] : values_) out.emplace(priority, valueText(value));
  return out;
}

// Writes the other map directly, without the "noPolicy" check, logging or listeners. Clearing it
// first drops any placeholder default the clone's constructor stored.
template <typename T>
void TypedParameter<T>::copyValuesTo(TypedParameter<T>& other) const {
  other.values_.clear();
  for (const auto& [priority, value] : values_) copyValue(other.values_[priority], value);
}

// The template bodies are visible only in this file, so a further value type needs a line here, an
// extern line in the header and its own valueEquals, defaultText and copyValue.
template class TypedParameter<bool>;
template class TypedParameter<int>;
template class TypedParameter<String>;
template class TypedParameter<MBuf<unsigned char>>;

} // namespace plat
