#pragma once
// The JSON value tree, its strict parser and its pretty-printing writer.
//
// Values are heap objects held through plat::SharedRef<plat::JsonValue>
// handles; containers hold handles, so one value may sit in several
// containers. Numbers are signed 64-bit integers only. Objects keep their
// members in insertion order; the parser refuses duplicate keys.
//
// The parser places the values it makes side by side in shared blocks
// instead of one heap allocation each; every value is still deleted on its
// own through its last handle, and a block goes back to the heap when the
// last value in it is deleted, so any value may outlive the rest of its
// document.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace plat {

class JsonNumber;
class JsonBool;
class JsonNull;
class JsonString;
class JsonObject;
class JsonArray;
class JsonValue;
class JsonParser;

using JsonRef = SharedRef<JsonValue>;

// Every JSON failure; the tag is always "Json".
class JsonException : public Exception {
public:
  // "Unexpected JSON type": a typed access met another type.
  JsonException();
  explicit JsonException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Output of the writer: a growable byte buffer.
class JsonWriter {
public:
  JsonWriter() = default;
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter();
  void write(const char* p, size_t n) {
    if (n > cap_ - size_) grow(n);
    memcpy(buf_ + size_, p, n);
    size_ += n;
  }
  void write(const char* s);
  void put(char c) {
    if (size_ == cap_) grow(1);
    buf_[size_++] = c;
  }
  void spaces(int n) {
    if (n <= 0) return;
    if ((size_t)n > cap_ - size_) grow((size_t)n);
    memset(buf_ + size_, ' ', (size_t)n);
    size_ += (size_t)n;
  }
  const char* data() const { return buf_ ? buf_ : ""; }
  size_t size() const { return size_; }
  // The text written so far as a String (the writer is left empty).
  String take();

private:
  // Makes room for n more bytes and a NUL.
  void grow(size_t n);

  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;  // bytes usable for text; one more is kept for a NUL
};

class JsonValue {
public:
  JsonValue() = default;
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  virtual ~JsonValue();

  // Every value, whoever makes it, is allocated and freed through these:
  // a plain new takes its own heap block, the parser's form places the
  // value in the parser's arena. Deleting works the same for both (and
  // may happen on any thread).
  static void* operator new(size_t size);
  static void* operator new(size_t size, NodeArena& arena);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, NodeArena& arena) noexcept;

  // Typed access: each concrete class answers its own accessor with itself;
  // every other accessor throws JsonException "Unexpected JSON type".
  virtual JsonNumber& asNumber();
  virtual JsonBool& asBool();
  virtual JsonNull& asNull();
  virtual JsonString& asString();
  virtual JsonObject& asObject();
  virtual JsonArray& asArray();

  // The string value read as an ISO time (100 ns ticks since 1601, UTC);
  // anything else throws "Unexpected JSON type".
  int64_t asTime();
  // The string value decoded from base64 (standard or URL-safe alphabet);
  // undecodable text throws "Unexpected JSON type".
  MBuf<unsigned char> asBytes();

  // Writes the value at the given indent (spaces before nested lines).
  // Throws JsonException when a string is not valid UTF-8.
  virtual void serialise(JsonWriter& out, int indent) const = 0;

  // The serialised value (indent 0) as a new string.
  String toString() const;

  // Parses bytes[0..length). contentType, when not null, must name JSON
  // ("application/json", optionally "; charset=utf-8", any case, blanks
  // around the parts). Errors: JsonException "<what> at line <n>".
  static JsonRef parseHttpBody(const char* bytes, size_t length, const char* contentType);
  // A deep copy (serialised and parsed back).
  static JsonRef clone(const JsonValue& value);
  // The bytes parsed and serialised again, or "<not JSON-encoded data: ...>"
  // with the parse error.
  static String formatForLog(const char* bytes, size_t length, const char* contentType);
};

class JsonNull : public JsonValue {
public:
  JsonNull& asNull() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;
};

class JsonBool : public JsonValue {
public:
  explicit JsonBool(bool v) : value(v) {}
  JsonBool& asBool() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;
  bool value;
};

class JsonNumber : public JsonValue {
public:
  explicit JsonNumber(int64_t v) : value(v) {}
  JsonNumber& asNumber() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;
  // The value; outside [min, max] throws "Unexpected value: %lld out of
  // range [%lld,%lld]".
  int64_t getInRange(int64_t min, int64_t max) const;
  // The value clamped to the signed 32-bit range.
  int asInt() const;
  int64_t value;
};

// The owned UTF-8 text. Unlike a plain plat::String it is not wiped when
// freed (JSON texts are not secrets).
class JsonString : public JsonValue, public String {
public:
  explicit JsonString(const char* text, int len = -1) : String(text, len) {}
  ~JsonString() override;
  JsonString& asString() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;
  // Itself; a text longer than max bytes throws plat::Exception
  // "Unexpected value: string too long".
  JsonString& checkMaxLength(int max);

  static void writeQuoted(JsonWriter& out, const char* text);
  // The first length bytes of text.
  static void writeQuoted(JsonWriter& out, const char* text, size_t length);

private:
  friend class JsonParser;
  // Takes over a text the parser allocated with malloc.
  struct Adopt {};
  JsonString(char* owned, Adopt) { replaceBuf(owned); }
};

class JsonObject : public JsonValue {
public:
  struct Entry {
    std::string key;
    JsonRef value;
  };
  using Entries = std::vector<Entry, NodeAllocator<Entry>>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  JsonObject() = default;
  // The members and everything only they hold go in one free batch.
  ~JsonObject() override;

  JsonObject& asObject() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;

  // First entry with the key (byte-wise compare), or end(). A null key
  // finds nothing.
  iterator find(const char* key);
  const_iterator find(const char* key) const;
  // The member's value; a missing key throws "JSON object property '%s' not
  // found".
  JsonRef get(const char* key) const;
  // The member's value, or an empty handle.
  JsonRef getOptional(const char* key) const;
  // The member when it is an array, else null (the object keeps ownership).
  JsonArray* getArrayIfPresent(const char* key) const;
  // Re-points an existing key's handle (its position stays) or appends a
  // new member. A null key throws JsonException.
  void set(const char* key, const JsonRef& value);
  // Removes the first member with the key, if any.
  void remove(const char* key);
  // Appends without looking for the key (the parser checks it).
  void append(std::string key, JsonRef&& value);

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

private:
  friend class JsonParser;
  Entries entries_;
};

class JsonArray : public JsonValue {
public:
  JsonArray() = default;
  // An array of strings, in order.
  explicit JsonArray(const std::vector<const char*>& strings);
  explicit JsonArray(const StringSet& strings);
  // As ~JsonObject.
  ~JsonArray() override;

  JsonArray& asArray() override { return *this; }
  void serialise(JsonWriter& out, int indent) const override;

  // The element; index < 0 or >= size throws "JSON array index %d not
  // found".
  JsonRef get(int index) const;
  void append(const JsonRef& v) { elements_.push_back(v); }
  void append(JsonRef&& v) { elements_.push_back(std::move(v)); }
  // Copies of the elements' texts, in order; every element must be a string
  // (else "Unexpected JSON type").
  std::vector<String> toStringVector() const;
  // The elements' texts as a set; every element must be a string.
  StringSet toStringSet() const;

  size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  using Elements = std::vector<JsonRef, NodeAllocator<JsonRef>>;
  Elements::const_iterator begin() const { return elements_.begin(); }
  Elements::const_iterator end() const { return elements_.end(); }

private:
  friend class JsonParser;
  Elements elements_;
};

} // namespace plat
