/*
 * Builds, searches, serialises and frees a tree of JSON values. Containers hold shared handles to
 * their members. Serialising recurses from a value through its members and appends to one
 * JsonWriter, whose buffer take() then hands over as a String without copying it. Typed access
 * goes through virtual accessors that throw in the base class, so a value of the wrong type ends
 * in a JsonException. Value memory comes from and returns to NodeArena, and container destructors
 * free their members inside one batch.
 */
#include "zudadu/base/plat/Json.h"

#include "zudadu/base/plat/JsonTextCache.h"

#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

// ---------------------------------------------------------------- exception

JsonException::JsonException() : Exception("Unexpected JSON type") {
  setTypeName("Json");
}

JsonException::JsonException(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  setTypeName("Json");
}

// ---------------------------------------------------------------- writer

JsonWriter::~JsonWriter() { free(buf_); }

void JsonWriter::write(const char* s) { write(s, strlen(s)); }

// Capacity starts at 4096 and doubles, unless the request needs more: a full 4096-byte buffer
// asked for 1 more byte goes to 8192, asked for 10000 to 14096. The first test keeps the sums from
// wrapping. When realloc fails, buf_ still owns the old block, so the destructor can free it.
void JsonWriter::grow(size_t n) {
  if (n > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  size_t need = size_ + n;
  size_t cap = cap_ < 4096 ? 4096 : cap_ * 2;
  if (cap < need) cap = need;
  // realloc moves large blocks without copying them.
  char* nb = (char*)realloc(buf_, cap + 1);
  if (!nb) throw std::bad_alloc();
  buf_ = nb;
  cap_ = cap;
}

// Ownership of the buffer passes to the returned String, and the members are cleared so that the
// destructor doesn't free it again and the writer can be used afresh. A writer that never wrote
// gives an empty text, not a null String.
String JsonWriter::take() {
  // The text never holds a NUL: strings are written with escapes.
  if (size_ >= INT_MAX) throw std::bad_alloc();
  String out;
  if (!buf_) {
    out.assign("", 0);
    return out;
  }
  buf_[size_] = '\0';
  // With 1000 bytes in a 4096-byte buffer, 3096 spare bytes exceed 250 and the block is shrunk;
  // with 4000 bytes the 96 spare ones stay. A failed shrink leaves the old block valid, so it is
  // simply kept.
  if (cap_ - size_ > size_ / 4) {
    // Gives back what doubling left unused.
    if (char* shrunk = (char*)realloc(buf_, size_ + 1)) buf_ = shrunk;
  }
  out.replaceBuf(buf_);
  buf_ = nullptr;
  size_ = cap_ = 0;
  return out;
}

// ---------------------------------------------------------------- values

JsonValue::~JsonValue() = default;

static_assert(alignof(JsonObject) <= 8 && alignof(JsonArray) <= 8 && alignof(JsonString) <= 8,
              "values are placed on word boundaries");

void* JsonValue::operator new(size_t size) { return NodeArena::allocateOwn(size); }
void* JsonValue::operator new(size_t size, NodeArena& arena) { return arena.allocate(size); }
void JsonValue::operator delete(void* p) noexcept { NodeArena::release(p); }
// The language calls this form only when a constructor throws after the arena form of new;
// ordinary deletion uses the one above.
void JsonValue::operator delete(void* p, NodeArena&) noexcept { NodeArena::release(p); }

// Each concrete class overrides just the accessor for its own type, so reaching one of these
// bodies means the value is of another type.
JsonNumber& JsonValue::asNumber() { throw JsonException(); }
JsonBool& JsonValue::asBool() { throw JsonException(); }
JsonNull& JsonValue::asNull() { throw JsonException(); }
JsonString& JsonValue::asString() { throw JsonException(); }
JsonObject& JsonValue::asObject() { throw JsonException(); }
JsonArray& JsonValue::asArray() { throw JsonException(); }

int64_t JsonValue::asTime() {
  int64_t t = 0;
  if (!parseIsoTime(t, asString().c_str())) throw JsonException();
  return t;
}

MBuf<unsigned char> JsonValue::asBytes() {
  MBuf<unsigned char> out;
  if (!base64Decode(asString().c_str(), out)) throw JsonException();
  return out;
}

String JsonValue::toString() const {
  JsonWriter w;
  serialise(w, 0);
  return w.take();
}

// The round trip through text means that the copy shares no values with the original: a value held
// in two places becomes two values, and an empty handle, written as null, comes back as a real
// null value. It throws where serialising does, as on bad UTF-8.
JsonRef JsonValue::clone(const JsonValue& value) {
  JsonWriter w;
  value.serialise(w, 0);
  return parseHttpBody(w.data(), w.size(), nullptr);
}

String JsonValue::formatForLog(const char* bytes, size_t length, const char* contentType) {
  try {
    JsonRef v = parseHttpBody(bytes, length, contentType);
    return v->toString();
  } catch (const Exception& e) {
    // The fixed text around the message takes 25 characters, which the 32 extra bytes cover
    // together with the NUL.
    char buf[Exception::MessageSize + 32] = "";
    strCatPrintf(buf, sizeof(buf), "<not JSON-encoded data: %s>", e.message);
    return String(buf);
  }
}

void JsonNull::serialise(JsonWriter& out, int) const { out.write("null", 4); }

void JsonBool::serialise(JsonWriter& out, int) const {
  if (value)
    out.write("true", 4);
  else
    out.write("false", 5);
}

void JsonNumber::serialise(JsonWriter& out, int) const {
  // The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so the
  // conversion can't run out of room. to_chars writes no NUL; the length comes from r.ptr.
  char buf[24];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), (long long)value);
  out.write(buf, (size_t)(r.ptr - buf));
}

int64_t JsonNumber::getInRange(int64_t min, int64_t max) const {
  if (value < min || value > max)
    throw JsonException("Unexpected value: %lld out of range [%lld,%lld]", (long long)value,
                        (long long)min, (long long)max);
  return value;
}

int JsonNumber::asInt() const {
  if (value < INT_MIN) return INT_MIN;
  if (value > INT_MAX) return INT_MAX;
  return (int)value;
}

// The text is taken out of the String base before that base's own destructor runs, so it goes to
// jsonText instead of being wiped and freed there.
JsonString::~JsonString() { jsonText::give(release()); }

JsonString& JsonString::checkMaxLength(int max) {
  if (length() > max) throw Exception("Unexpected value: string too long");
  return *this;
}

void JsonString::serialise(JsonWriter& out, int) const { writeQuoted(out, c_str()); }

namespace {

// Bytes written as they are within a string: printable ASCII but '"' and '\\'.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; c++) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes plainBytes;

} // namespace

void JsonString::writeQuoted(JsonWriter& out, const char* text) { writeQuoted(out, text, strlen(text)); }

// Bytes that need no change are not copied singly: they gather in the run from run to p, which is
// flushed when an escape is due and once more at the end. Each escape must therefore flush first
// and then restart the run behind the bytes it replaces.
void JsonString::writeQuoted(JsonWriter& out, const char* text, size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  const unsigned char* p = (const unsigned char*)text;
  const unsigned char* end = p + length;
  out.put('"');
  const unsigned char* run = p;  // start of bytes written unchanged
  while (p < end) {
    unsigned c = *p;
    if (plainBytes.plain[c]) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const char* next = (const char*)p + 1;
      uint32_t cp = utf8Decode((unsigned char)c, &next, (int)(end - p));
      if (cp == kInvalidCodePoint)
        throw JsonException("Bad UTF-8 in JSON string at byte %d", (int)(p - (const unsigned char*)text));
      // Characters below 0x10000 stay as raw UTF-8: only p moves, so they remain part of the run.
      if (cp < 0x10000) {
        p = (const unsigned char*)next;
        continue;
      }
      out.write((const char*)run, (size_t)(p - run));
      p = (const unsigned char*)next;
      run = p;
      // Higher characters become a surrogate pair. For U+1F600, 0xF600 >> 10 is 0x3D, giving D83D,
      // and the low ten bits are 0x200, giving DE00. The low half can use cp directly, since
      // 0x10000 has no bits there.
      unsigned hi = 0xD800 + (((cp - 0x10000) >> 10) & 0x3FF);
      unsigned lo = 0xDC00 + (cp & 0x3FF);
      char buf[12] = {'\\', 'u', hex[hi >> 12], hex[(hi >> 8) & 15], hex[(hi >> 4) & 15], hex[hi & 15],
                      '\\', 'u', hex[lo >> 12], hex[(lo >> 8) & 15], hex[(lo >> 4) & 15], hex[lo & 15]};
      out.write(buf, 12);
      continue;
    }
    out.write((const char*)run, (size_t)(p - run));
    ++p;
    run = p;
    switch (c) {
    case '"': out.write("\\\"", 2); break;
    case '\\': out.write("\\\\", 2); break;
    case '\n': out.write("\\n", 2); break;
    case '\r': out.write("\\r", 2); break;
    case '\t': out.write("\\t", 2); break;
    default: {
      char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.write(buf, 6);
    }
    }
  }
  out.write((const char*)run, (size_t)(p - run));
  out.put('"');
}

// ---------------------------------------------------------------- object

JsonObject::iterator JsonObject::find(const char* key) {
  if (!key) return entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (strcmp(it->key.c_str(), key) == 0) return it;
  return entries_.end();
}

JsonObject::const_iterator JsonObject::find(const char* key) const {
  return const_cast<JsonObject*>(this)->find(key);
}

JsonRef JsonObject::get(const char* key) const {
  auto it = find(key);
  if (it == entries_.end()) throw JsonException("JSON object property '%s' not found", key ? key : "(null)");
  return it->value;
}

// A member that holds an empty handle looks the same to the caller as a missing one.
JsonRef JsonObject::getOptional(const char* key) const {
  auto it = find(key);
  if (it == entries_.end()) return JsonRef();
  return it->value;
}

JsonArray* JsonObject::getArrayIfPresent(const char* key) const {
  auto it = find(key);
  if (it == entries_.end() || !it->value) return nullptr;
  return dynamic_cast<JsonArray*>(it->value.get());
}

void JsonObject::set(const char* key, const JsonRef& value) {
  if (!key) throw JsonException("JSON object property without a name");
  auto it = find(key);
  if (it != entries_.end()) {
    it->value = value;
    return;
  }
  entries_.push_back(Entry{std::string(key), value});
}

void JsonObject::remove(const char* key) {
  auto it = find(key);
  if (it != entries_.end()) entries_.erase(it);
}

void JsonObject::append(std::string key, JsonRef&& value) {
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

// A container's destructor asks for the values it frees ahead of freeing
// them, so that the walk over a tree larger than the caches waits for
// several at once: all of them at the start when they are few, else each
// a few places ahead of the one freed (which then takes a pass of its own
// before the rest of each item goes).
static constexpr size_t AskedAtOnce = 16;
static constexpr size_t AskedAhead = 4;

// For 20 values, the first 4 are asked for, then freeing value 0 asks for value 4, and so on until
// value 15 asks for the last. With 16 or fewer nothing is freed here; the container's own
// destruction does that.
template <typename Items, typename ValueOf>
static void freeValuesAhead(Items& items, ValueOf valueOf) {
  size_t n = items.size();
  if (n <= AskedAtOnce) {
    for (size_t i = 0; i < n; i++) __builtin_prefetch(valueOf(items[i]).get());
    return;
  }
  for (size_t i = 0; i < AskedAhead; i++) __builtin_prefetch(valueOf(items[i]).get());
  for (size_t i = 0; i < n; i++) {
    if (i + AskedAhead < n) __builtin_prefetch(valueOf(items[i + AskedAhead]).get());
    valueOf(items[i]) = nullptr;
  }
}

JsonObject::~JsonObject() {
  // Order matters: batch is declared first and so destroyed last, after gone has released the
  // values and the entry storage. Moving the entries to a local is what brings that release inside
  // the batch, as members are destroyed only after this body ends.
  NodeArena::FreeBatch batch;
  Entries gone(std::move(entries_));
  freeValuesAhead(gone, [](Entry& e) -> JsonRef& { return e.value; });
}

// The opening brace goes wherever the caller stands; indent applies to the closing one, and
// members sit two spaces deeper. At indent 0, a member a of 1 gives a brace, a line with two
// spaces and "a":1, then the closing brace on its own line.
void JsonObject::serialise(JsonWriter& out, int indent) const {
  if (entries_.empty()) {
    out.write("{}", 2);
    return;
  }
  out.put('{');
  size_t i = 0;
  for (const Entry& e : entries_) {
    out.put('\n');
    out.spaces(indent + 2);
    JsonString::writeQuoted(out, e.key.c_str());
    out.put(':');
    if (e.value)
      e.value->serialise(out, indent + 2);
    else
      out.write("null", 4);
    if (++i < entries_.size()) out.put(',');
  }
  out.put('\n');
  out.spaces(indent);
  out.put('}');
}

// ---------------------------------------------------------------- array

JsonArray::~JsonArray() {
  NodeArena::FreeBatch batch;
  Elements gone(std::move(elements_));
  freeValuesAhead(gone, [](JsonRef& v) -> JsonRef& { return v; });
}

JsonArray::JsonArray(const std::vector<const char*>& strings) {
  elements_.reserve(strings.size());
  for (const char* s : strings) elements_.push_back(JsonRef(new JsonString(s)));
}

JsonArray::JsonArray(const StringSet& strings) {
  elements_.reserve(strings.size());
  for (const String& s : strings) elements_.push_back(JsonRef(new JsonString(s.get())));
}

// Equal texts collapse into one entry. An empty handle counts as a wrong type and throws, as a
// non-string element does.
StringSet JsonArray::toStringSet() const {
  StringSet out;
  for (const JsonRef& e : elements_) {
    if (!e) throw JsonException();
    out.insert(e->asString().get());
  }
  return out;
}

JsonRef JsonArray::get(int index) const {
  if (index < 0 || (size_t)index >= elements_.size()) throw JsonException("JSON array index %d not found", index);
  return elements_[(size_t)index];
}

std::vector<String> JsonArray::toStringVector() const {
  std::vector<String> out;
  out.reserve(elements_.size());
  for (const JsonRef& e : elements_) {
    if (!e) throw JsonException();
    out.push_back(String(e->asString().get()));
  }
  return out;
}

void JsonArray::serialise(JsonWriter& out, int indent) const {
  if (elements_.empty()) {
    out.write("[]", 2);
    return;
  }
  out.put('[');
  size_t i = 0;
  for (const JsonRef& e : elements_) {
    out.put('\n');
    out.spaces(indent + 2);
    if (e)
      e->serialise(out, indent + 2);
    else
      out.write("null", 4);
    if (++i < elements_.size()) out.put(',');
  }
  out.put('\n');
  out.spaces(indent);
  out.put(']');
}

} // namespace plat
