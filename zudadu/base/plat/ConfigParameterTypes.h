#pragma once
// The typed configuration parameters. Each constructor registers the
// parameter in config (the global configuration when null), stores the
// default at priority 0 and adds the comma-separated flags ("noPolicy":
// refuse values at priority 30).

#include "zudadu/base/plat/ConfigParameter.h"

#include <climits>
#include <cstdint>

namespace plat {

// Text: "1" or "0". Accepts null, empty, "1" and (case ignored) "on",
// "true", "yes" as true; "0", "off", "false", "no" as false.
class BoolParameter : public TypedParameter<bool> {
public:
  BoolParameter(const char* name, const char* desc, bool defValue, bool advanced = false,
                Configuration* config = nullptr, const char* flags = nullptr);
  BoolParameter(const char* name, LocDesc locDesc, bool defValue, bool advanced = false,
                Configuration* config = nullptr, const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  bool setParamInt(int value, int priority) override;
  int getValueInt() const override { return effective() ? 1 : 0; }
  const char* getTypeName() const override { return "bool"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;

  bool getValue() const { return effective(); }
  operator bool() const { return effective(); }
};

// Text: decimal. Accepts a signed integer with automatic base (0x hex,
// leading 0 octal, optional sign and leading blanks) that fits 32 bits,
// fills the text and lies within min..max.
class IntParameter : public TypedParameter<int> {
public:
  IntParameter(const char* name, const char* desc, int defValue, bool advanced = false,
               Configuration* config = nullptr, int minValue = INT_MIN,
               int maxValue = INT_MAX, const char* flags = nullptr);
  IntParameter(const char* name, LocDesc locDesc, int defValue, bool advanced = false,
               Configuration* config = nullptr, int minValue = INT_MIN,
               int maxValue = INT_MAX, const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  bool setParamInt(int value, int priority) override;
  int getValueInt() const override { return effective(); }
  const char* getTypeName() const override { return "int"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;

  int getValue() const { return effective(); }
  operator int() const { return effective(); }
  int getMin() const { return min_; }
  int getMax() const { return max_; }

protected:
  // For subclasses that store their own default.
  IntParameter(const char* name, const char* desc, const char* locDesc, bool advanced,
               Configuration* config, int minValue, int maxValue);

  int min_;
  int max_;
};

// An int whose values are the indexes of a null-terminated name table;
// text is the name (case ignored; numbers are refused).
class EnumParameter : public IntParameter {
public:
  EnumParameter(const char* name, const char* desc, const char* defName,
                const char* const* names, bool advanced = false,
                Configuration* config = nullptr, const char* flags = nullptr);
  EnumParameter(const char* name, LocDesc locDesc, const char* defName,
                const char* const* names, bool advanced = false,
                Configuration* config = nullptr, const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override { return "enum"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;
  String formatValue(int value) const override;

  const char* const* getNames() const { return names_; }

protected:
  String valueText(const int& value) const override { return formatValue(value); }
  void ownExtraStrings() override;

private:
  void init(const char* defName, const char* flags);

  const char* const* names_;
  std::vector<String> ownedNames_;
  std::vector<const char*> ownedTable_;
};

// UTF-8 text. A null text is refused; text that is not valid UTF-8 throws
// plat::BadUtf8.
class StringParameter : public TypedParameter<String> {
public:
  StringParameter(const char* name, const char* desc, const char* defValue,
                  bool advanced = false, Configuration* config = nullptr,
                  const char* flags = nullptr);
  StringParameter(const char* name, LocDesc locDesc, const char* defValue,
                  bool advanced = false, Configuration* config = nullptr,
                  const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override { return "string"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;

  // A copy of the effective value.
  String getValue() const { return String(effective().c_str()); }
  // The effective value, valid until the next change.
  const char* getValuePtr() const { return effective().c_str(); }
};

// A file or folder path: the bytes the system takes, so a name that is not
// UTF-8 (a HOME in Latin-1, say) is kept as it is. Otherwise as
// StringParameter (also its type name).
class PathParameter : public StringParameter {
public:
  using StringParameter::StringParameter;

  bool setParam(const char* text, int priority) override;
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;
};

// A signed 64-bit value kept as text "int64:" followed by 16 lower-case
// hexadecimal digits (big-endian). Accepts that form or exactly 16
// hexadecimal digits; decimal text is refused.
class S64Parameter : public TypedParameter<String> {
public:
  S64Parameter(const char* name, const char* desc, int64_t defValue, bool advanced = false,
               Configuration* config = nullptr, const char* flags = nullptr);
  S64Parameter(const char* name, LocDesc locDesc, int64_t defValue, bool advanced = false,
               Configuration* config = nullptr, const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override { return "s64"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;

  int64_t getValue() const;
  static String encode(int64_t value);
};

// Bytes; text is lower-case hexadecimal (even length). Always advanced.
// Values parsed from text are wiped when released.
class BinaryParameter : public TypedParameter<MBuf<unsigned char>> {
public:
  BinaryParameter(const char* name, const char* desc, int len, const void* data,
                  bool advanced = false, Configuration* config = nullptr,
                  const char* flags = nullptr);
  BinaryParameter(const char* name, LocDesc locDesc, int len, const void* data,
                  bool advanced = false, Configuration* config = nullptr,
                  const char* flags = nullptr);

  bool setParam(const char* text, int priority) override;
  // Stores a copy of the bytes; the wipe flag is taken from value.
  bool setParam(const MBuf<unsigned char>& value, int priority);
  const char* getTypeName() const override { return "binary"; }
  std::unique_ptr<ConfigParameter> clone(Configuration* owner) const override;
  String getValueStrAt(int priority) const override;
  void getBinary(MBuf<unsigned char>& out) const override;
  bool isAdvanced() const override { return true; }

private:
  void init(int len, const void* data, const char* flags);
};

} // namespace plat
