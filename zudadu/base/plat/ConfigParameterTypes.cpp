/*
 * Turns text, numbers and bytes into typed values and back, leaving storage, logging and
 * notification to TypedParameter. Each setParam parses first and stores only on success, so a
 * refused text leaves the old value in place. An enum is an int limited to the indexes of its name
 * table, and a 64-bit number is kept as text. Each clone builds a new parameter in the given
 * configuration, then copies the traits and finally the values, replacing any placeholder default.
 */
#include "zudadu/base/plat/ConfigParameterTypes.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace plat {

namespace configDetail {
// Repeats the declaration of a function defined in another source file, so the two signatures must
// stay in step.
LogSrc& paramLog();  // ConfigParameter.cpp
}
using configDetail::paramLog;

namespace {

// Decodes a whole hexadecimal text (even length, digits only) into out,
// marked for wiping; false (out untouched) otherwise.
bool decodeHex(const char* text, MBuf<unsigned char>& out) {
  MBuf<unsigned char> bytes;
  if (!hexToBin(text, bytes)) return false;
  bytes.setSecure(true);
  out = std::move(bytes);
  return true;
}

} // namespace

// ---------------------------------------------------------- BoolParameter

BoolParameter::BoolParameter(const char* name, const char* desc, bool defValue, bool advanced,
                             Configuration* config, const char* flags)
  : TypedParameter<bool>(name, desc, nullptr, advanced, config) {
  // Stored from this constructor rather than from a base one because logging a change calls
  // getTypeName, which the base classes leave pure virtual.
  storeValue(defValue, 0);
  setFlags(flags);
}

BoolParameter::BoolParameter(const char* name, LocDesc locDesc, bool defValue, bool advanced,
                             Configuration* config, const char* flags)
  : TypedParameter<bool>(name, nullptr, locDesc.key, advanced, config) {
  storeValue(defValue, 0);
  setFlags(flags);
}

bool BoolParameter::setParam(const char* text, int priority) {
  bool value;
  // The null test must come first, since strcmp cannot take null. Words outside both lists are
  // refused, so "2" fails here although setParamInt(2) stores true.
  if (!text || !*text || strcmp(text, "1") == 0 || strcasecmp(text, "on") == 0 ||
      strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0) {
    value = true;
  } else if (strcmp(text, "0") == 0 || strcasecmp(text, "off") == 0 ||
             strcasecmp(text, "false") == 0 || strcasecmp(text, "no") == 0) {
    value = false;
  } else {
    paramLog().error("Bool parameter %s: invalid value '%s'", getName(), text);
    return false;
  }
  return storeValue(value, priority);
}

bool BoolParameter::setParamInt(int value, int priority) { return storeValue(value != 0, priority); }

std::unique_ptr<ConfigParameter> BoolParameter::clone(Configuration* owner) const {
  std::unique_ptr<BoolParameter> p;
  // A bool parameter has either a plain text or a message key, and the matching constructor keeps
  // it that way in the copy. The two false arguments are placeholders: copyTraitsTo sets the
  // advanced flag and copyValuesTo the values, including the default.
  if (getDesc())
    p.reset(new BoolParameter(getName(), getDesc(), false, false, owner));
  else
    p.reset(new BoolParameter(getName(), LocDesc(getLocDesc()), false, false, owner));
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- IntParameter

IntParameter::IntParameter(const char* name, const char* desc, int defValue, bool advanced,
                           Configuration* config, int minValue, int maxValue, const char* flags)
  : TypedParameter<int>(name, desc, nullptr, advanced, config), min_(minValue), max_(maxValue) {
  // The default goes past the range check in setParamInt: with a range of 1 to 10, a default of 0
  // is kept here, while a later attempt to set 0 is refused.
  storeValue(defValue, 0);
  setFlags(flags);
}

IntParameter::IntParameter(const char* name, LocDesc locDesc, int defValue, bool advanced,
                           Configuration* config, int minValue, int maxValue, const char* flags)
  : TypedParameter<int>(name, nullptr, locDesc.key, advanced, config), min_(minValue),
    max_(maxValue) {
  storeValue(defValue, 0);
  setFlags(flags);
}

// Stores no value, so the parameter must not be read until the caller has added one at priority 0.
// An enum does so in init, when its names are in place and the logged text and type name are its
// own; clone does so through copyValuesTo.
IntParameter::IntParameter(const char* name, const char* desc, const char* locDesc,
                           bool advanced, Configuration* config, int minValue, int maxValue)
  : TypedParameter<int>(name, desc, locDesc, advanced, config), min_(minValue), max_(maxValue) {}

bool IntParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  const char* cursor = text;
  int v;
  // The cursor must have reached the end of the text: "0x10" gives 16, while "12a" stops at the
  // "a" and is refused.
  if (!parseInt(v, &cursor, 0) || *cursor != 0) return false;
  return setParamInt(v, priority);
}

bool IntParameter::setParamInt(int value, int priority) {
  if (value < min_ || value > max_) return false;
  return storeValue(value, priority);
}

std::unique_ptr<ConfigParameter> IntParameter::clone(Configuration* owner) const {
  // Takes both help strings as they are, null or not, so one constructor call serves both kinds.
  // The new object has no value until copyValuesTo has run, and copyTraitsTo does not read one.
  std::unique_ptr<IntParameter> p(
    new IntParameter(getName(), getDesc(), getLocDesc(), false, owner, min_, max_));
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- EnumParameter

namespace {
// Counts the names before the terminating null; a null table counts as empty. An enum with three
// names thus gets the range 0 to 2, and one with none gets 0 to -1, which makes setParamInt refuse
// whatever it is given.
int tableSize(const char* const* names) {
  int n = 0;
  while (names && names[n]) n++;
  return n;
}
} // namespace

EnumParameter::EnumParameter(const char* name, const char* desc, const char* defName,
                             const char* const* names, bool advanced, Configuration* config,
                             const char* flags)
  : IntParameter(name, desc, nullptr, advanced, config, 0, tableSize(names) - 1),
    names_(names) {
  init(defName, flags);
}

EnumParameter::EnumParameter(const char* name, LocDesc locDesc, const char* defName,
                             const char* const* names, bool advanced, Configuration* config,
                             const char* flags)
  : IntParameter(name, nullptr, locDesc.key, advanced, config, 0, tableSize(names) - 1),
    names_(names) {
  init(defName, flags);
}

// A null or unknown default name selects index 0; clone passes null and relies on this. The index
// is stored directly, so even an enum with an empty table gets its value at priority 0.
void EnumParameter::init(const char* defName, const char* flags) {
  int index = 0;
  for (int i = 0; defName && names_ && names_[i]; i++) {
    if (strcasecmp(names_[i], defName) == 0) {
      index = i;
      break;
    }
  }
  storeValue(index, 0);
  setFlags(flags);
}

bool EnumParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  // The first name that matches wins, so a later one that differs only in case cannot be chosen by
  // text.
  for (int i = 0; names_ && names_[i]; i++)
    if (strcasecmp(names_[i], text) == 0) return setParamInt(i, priority);
  return false;
}

String EnumParameter::formatValue(int value) const {
  // With the names "off" and "on", 1 gives "on" and 5 falls back to the decimal text "5". The same
  // fallback covers the index 0 of an empty table.
  if (value >= 0 && value < tableSize(names_)) return String(names_[value]);
  return IntParameter::formatValue(value);
}

void EnumParameter::ownExtraStrings() {
  int n = tableSize(names_);
  // The new table will hold pointers into these strings, so the room is reserved first and adding
  // a name does not move the earlier ones.
  ownedNames_.reserve((size_t)n);
  ownedTable_.clear();
  for (int i = 0; i < n; i++) {
    ownedNames_.emplace_back(names_[i]);
    ownedTable_.push_back(ownedNames_.back().c_str());
  }
  // The terminator is needed by tableSize and the name loops. names_ is switched over last because
  // the copying loop still reads the old table.
  ownedTable_.push_back(nullptr);
  names_ = ownedTable_.data();
}

std::unique_ptr<ConfigParameter> EnumParameter::clone(Configuration* owner) const {
  std::unique_ptr<EnumParameter> p;
  if (getDesc())
    p.reset(new EnumParameter(getName(), getDesc(), nullptr, names_, false, owner));
  else
    p.reset(new EnumParameter(getName(), LocDesc(getLocDesc()), nullptr, names_, false, owner));
  // When the source owns its strings, this also makes the clone copy the name table, which until
  // here it shares with the source.
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- StringParameter

namespace {
// Builds the failure by hand so that the message can say which parameter has the null default. It
// has to run before the default is turned into a String.
void checkStringDefault(const char* defValue, const char* name) {
  if (defValue) return;
  AssertionFail a("defValue", __FILE__, __LINE__);
  a.appendMessage("Default value <null> for %s not allowed", name ? name : "");
  handleAssertionFail(a);
}
} // namespace

StringParameter::StringParameter(const char* name, const char* desc, const char* defValue,
                                 bool advanced, Configuration* config, const char* flags)
  : TypedParameter<String>(name, desc, nullptr, advanced, config) {
  checkStringDefault(defValue, name);
  // Stored without the UTF-8 check of setParam. PathParameter inherits these constructors, so a
  // default path may hold other bytes as well.
  storeValue(String(defValue), 0);
  setFlags(flags);
}

StringParameter::StringParameter(const char* name, LocDesc locDesc, const char* defValue,
                                 bool advanced, Configuration* config, const char* flags)
  : TypedParameter<String>(name, nullptr, locDesc.key, advanced, config) {
  checkStringDefault(defValue, name);
  storeValue(String(defValue), 0);
  setFlags(flags);
}

bool StringParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  // Null is refused with false, but bad UTF-8 throws, so callers that pass on foreign text must
  // expect both. The check comes before storing, and the old value survives the exception.
  if (!isValidUtf8(text)) throw BadUtf8(1, "Bad UTF-8 string for %s", getName());
  return storeValue(String(text), priority);
}

std::unique_ptr<ConfigParameter> StringParameter::clone(Configuration* owner) const {
  std::unique_ptr<StringParameter> p;
  if (getDesc())
    p.reset(new StringParameter(getName(), getDesc(), "", false, owner));
  else
    p.reset(new StringParameter(getName(), LocDesc(getLocDesc()), "", false, owner));
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- PathParameter

bool PathParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  return storeValue(String(text), priority);
}

std::unique_ptr<ConfigParameter> PathParameter::clone(Configuration* owner) const {
  // Needs its own clone: the inherited one would build a StringParameter, whose setParam throws on
  // a path that is not UTF-8.
  std::unique_ptr<PathParameter> p;
  if (getDesc())
    p.reset(new PathParameter(getName(), getDesc(), "", false, owner));
  else
    p.reset(new PathParameter(getName(), LocDesc(getLocDesc()), "", false, owner));
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- S64Parameter

String S64Parameter::encode(int64_t value) {
  char buf[32];
  // The cast prints negative numbers in two's complement: 1 gives int64:0000000000000001 and -1
  // gives int64:ffffffffffffffff. With the terminator that takes 6 + 16 + 1 = 23 bytes of the
  // buffer.
  snprintf(buf, sizeof(buf), "int64:%016llx", (unsigned long long)value);
  return String(buf);
}

S64Parameter::S64Parameter(const char* name, const char* desc, int64_t defValue,
                           bool advanced, Configuration* config, const char* flags)
  : TypedParameter<String>(name, desc, nullptr, advanced, config) {
  storeValue(encode(defValue), 0);
  setFlags(flags);
}

S64Parameter::S64Parameter(const char* name, LocDesc locDesc, int64_t defValue,
                           bool advanced, Configuration* config, const char* flags)
  : TypedParameter<String>(name, nullptr, locDesc.key, advanced, config) {
  storeValue(encode(defValue), 0);
  setFlags(flags);
}

bool S64Parameter::setParam(const char* text, int priority) {
  if (!text) return false;
  const char* digits = text;
  // The full form is 6 + 16 = 22 characters long. With the prefix but another length, digits still
  // points at the "i", which is not a hexadecimal digit, so decoding refuses the text.
  if (strncmp(text, "int64:", 6) == 0 && strlen(text) == 22) digits = text + 6;
  MBuf<unsigned char> bytes;
  if (!decodeHex(digits, bytes) || bytes.length() != 8) return false;
  uint64_t v = 0;
  // The first byte is the most significant. For digits ending in 0100 the last two bytes are 1 and
  // 0, giving 1 << 8 | 0 = 256.
  for (int i = 0; i < 8; i++) v = v << 8 | bytes.data()[i];
  // The "int64:" form is kept as given; bare digits are stored normalised.
  return storeValue(digits == text ? encode((int64_t)v) : String(text), priority);
}

// Decodes the stored text on each call. Both ways of storing write 16 digits after the prefix, so
// the result 0 for malformed text is only a fallback.
int64_t S64Parameter::getValue() const {
  const char* t = effective().c_str();
  if (strncmp(t, "int64:", 6) == 0) t += 6;
  unsigned char bytes[8];
  if (strlen(t) != 16 || !hexDecode(t, 8, bytes)) return 0;
  uint64_t v = 0;
  for (unsigned char b : bytes) v = v << 8 | b;
  return (int64_t)v;
}

std::unique_ptr<ConfigParameter> S64Parameter::clone(Configuration* owner) const {
  std::unique_ptr<S64Parameter> p;
  if (getDesc())
    p.reset(new S64Parameter(getName(), getDesc(), 0, false, owner));
  else
    p.reset(new S64Parameter(getName(), LocDesc(getLocDesc()), 0, false, owner));
  copyTraitsTo(*p);
  copyValuesTo(*p);
  return p;
}

// ---------------------------------------------------------- BinaryParameter

BinaryParameter::BinaryParameter(const char* name, const char* desc, int len, const void* data,
                                 bool advanced, Configuration* config, const char* flags)
  : TypedParameter<MBuf<unsigned char>>(name, desc, nullptr, advanced, config) {
  init(len, data, flags);
}

BinaryParameter::BinaryParameter(const char* name, LocDesc locDesc, int len, const void* data,
                                 bool advanced, Configuration* config, const char* flags)
  : TypedParameter<MBuf<unsigned char>>(name, nullptr, locDesc.key, advanced, config) {
  init(len, data, flags);
}

void BinaryParameter::init(int len, const void* data, const char* flags) {
  MBuf<unsigned char> v;
  // Null data or a length of 0 or less leaves the buffer empty. It is stored all the same, because
  // priority 0 must hold a value.
  if (data && len > 0) v.assign(len, (const unsigned char*)data);
  storeValue(std::move(v), 0);
  setFlags(flags);
}

bool BinaryParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  MBuf<unsigned char> v;
  if (!decodeHex(text, v)) return false;
  return storeValue(std::move(v), priority);
}

// Works on a copy because storeValue takes its argument over, while the caller keeps its own
// buffer. The wipe flag is set before the bytes are copied in.
bool BinaryParameter::setParam(const MBuf<unsigned char>& value, int priority) {
  MBuf<unsigned char> v;
  v.setSecure(value.secure());
  v.assign(value.length(), value.data());
  return storeValue(std::move(v), priority);
}

// The change log takes its text from here, so it shows "<binary>" instead of the bytes.
// getValueStr and getValueStrs do not pass through this method and give hexadecimal text.
String BinaryParameter::getValueStrAt(int priority) const {
  if (!hasValueAt(priority)) return String();
  return String("<binary>");
}

void BinaryParameter::getBinary(MBuf<unsigned char>& out) const {
  const MBuf<unsigned char>& v = effective();
  out.setSecure(v.secure());
  out.assign(v.length(), v.data());
}

std::unique_ptr<ConfigParameter> BinaryParameter::clone(Configuration* owner) const {
  std::unique_ptr<BinaryParameter> p;
  if (getDesc())
    p.reset(new BinaryParameter(getName(), getDesc(), 0, nullptr, false, owner));
  else
    p.reset(new BinaryParameter(getName(), LocDesc(getLocDesc()), 0, nullptr, false, owner));
  copyTraitsTo(*p);
  // Copies each buffer together with its wipe flag, so values parsed from text stay marked in the
  // clone.
  copyValuesTo(*p);
  return p;
}

} // namespace plat
