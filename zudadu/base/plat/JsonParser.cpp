// The strict JSON parser: recursive descent over a byte buffer with a line
// count for error messages.

#include "zudadu/base/plat/Json.h"

#include "zudadu/base/plat/JsonTextCache.h"

#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace plat {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the string scan reads words little-endian");

constexpr int MaxDepth = 32;
// Objects with more members than this check duplicate keys through a hash
// set instead of a filter and a scan.
constexpr size_t LinearKeyCheck = 16;

// Up to 8 bytes as one word.
inline uint64_t loadPartial(const char* p, size_t n) {
  if (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
  }
  if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + n - 4, 4);
    return (uint64_t)a << 32 | b;
  }
  if (!n) return 0;
  return (uint64_t)(unsigned char)p[0] << 16 | (uint64_t)(unsigned char)p[n / 2] << 8 | (unsigned char)p[n - 1];
}

// A quick hash of a key from its length and its first and last 8 bytes:
// enough to tell the keys of one object apart before comparing them.
inline uint32_t keyHash(std::string_view k) {
  uint64_t a = loadPartial(k.data(), k.size());
  uint64_t b = k.size() > 8 ? loadPartial(k.data() + k.size() - 8, 8) : 0;
  __uint128_t m = (__uint128_t)(a ^ 0xA0761D6478BD642Full ^ k.size()) * (b ^ 0xE7037ED1A0B428DBull);
  return (uint32_t)((uint64_t)m ^ (uint64_t)(m >> 64));
}

bool isJsonContentType(const char* ct) {
  if (strcmp(ct, "application/json") == 0) return true;
  auto clean = [](std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
  };
  std::string_view all(ct);
  size_t semi = all.find(';');
  std::string type = clean(all.substr(0, semi));
  if (type != "application/json") return false;
  if (semi == std::string_view::npos) return true;
  return clean(all.substr(semi + 1)) == "charset=utf-8";
}


} // namespace

// Values are made in the parser's arena. A container's members are
// gathered on the parser's pending stacks and the container is made when it
// closes, with its storage sized once; whatever is still pending when a
// parse fails is deleted by the parser.
class JsonParser {
public:
  JsonParser(const char* bytes, size_t len)
    : p_((const unsigned char*)bytes), end_((const unsigned char*)bytes + len), line_(0), arena_(len),
      stacks_(takeStacks()), scratch_(stacks_->scratch), items_(stacks_->items), members_(stacks_->members),
      keys_(stacks_->keys) {}
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;
  ~JsonParser() {
    for (JsonValue* v : items_) delete v;
    for (Member& m : members_) delete m.value;
    giveBackStacks(std::move(stacks_));
    jsonText::noteParse(textBytes_);
  }

  JsonRef parseDocument() {
    NodeArena::Current current(arena_);
    JsonRef v(value(0));
    if (p_ < end_) {
      skipWhitespace();
      if (p_ < end_) fail("Trailing bytes after JSON");
    }
    return v;
  }

private:
  struct Member {
    const char* inInput;  // the key in the input, or null: in keys_
    size_t offset;        // of the key in keys_
    uint32_t length;
    uint32_t hash;     // keyHash
    JsonValue* value;  // owned; null while it is being parsed
  };

  // The pending stacks and the unescaping buffer. They stay with the thread
  // between parses, so that a document does not grow them afresh (a large
  // array's stack would otherwise be a new heap block of that size every
  // time); a parse running inside another takes stacks of its own.
  struct Stacks {
    std::string scratch;
    std::vector<JsonValue*> items;  // pending array elements, owned
    std::vector<Member> members;    // pending object members, owned
    std::string keys;               // unescaped keys of pending members
  };
  static std::unique_ptr<Stacks>& spareStacks() {
    thread_local std::unique_ptr<Stacks> spare;
    return spare;
  }
  static std::unique_ptr<Stacks> takeStacks() {
    std::unique_ptr<Stacks> s = std::move(spareStacks());
    return s ? std::move(s) : std::make_unique<Stacks>();
  }
  // Keeps the stacks for the next parse on the thread unless they grew
  // beyond what documents usually need.
  static void giveBackStacks(std::unique_ptr<Stacks> s) noexcept {
    constexpr size_t Keep = 1 << 20;
    if (s->items.capacity() > Keep || s->members.capacity() > Keep / 4 || s->keys.capacity() > Keep ||
        s->scratch.capacity() > Keep)
      return;
    s->items.clear();
    s->members.clear();
    s->keys.clear();
    s->scratch.clear();
    std::unique_ptr<Stacks>& spare = spareStacks();
    if (!spare) spare = std::move(s);
  }

  [[noreturn]] void fail(const char* what) { throw JsonException("%s at line %u", what, line_); }
  void need(size_t n) {
    if ((size_t)(end_ - p_) < n) fail("Truncated JSON");
  }
  void skipWhitespace() {
    while (p_ < end_) {
      unsigned char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        ++p_;
      } else {
        break;
      }
    }
  }

  // A new value the caller owns.
  JsonValue* value(int depth) {
    if (depth > MaxDepth) fail("Unsupported nesting");
    skipWhitespace();
    need(1);
    switch (*p_) {
    case '[': return array(depth);
    case '{': return object(depth);
    case '"': {
      std::string_view s = string();
      if (s.size() >= (size_t)INT_MAX) fail("Unsupported string");
      char* text = jsonText::take(s.size());
      textBytes_ += s.size() + 16;
      memcpy(text, s.data(), s.size());
      text[s.size()] = '\0';
      try {
        return new (arena_) JsonString(text, JsonString::Adopt{});
      } catch (...) {
        jsonText::give(text);
        throw;
      }
    }
    case 't': literal("true", 4); return new (arena_) JsonBool(true);
    case 'f': literal("false", 5); return new (arena_) JsonBool(false);
    case 'n': literal("null", 4); return new (arena_) JsonNull();
    default: return number();
    }
  }

  void literal(const char* text, size_t n) {
    need(n);
    if (memcmp(p_, text, n) != 0) fail("Bad value");
    p_ += n;
  }

  JsonValue* number() {
    bool negative = false;
    if (*p_ == '-') {
      ++p_;
      need(1);
      if (*p_ < '1' || *p_ > '9') fail("Bad value");
      negative = true;
    } else if (*p_ < '0' || *p_ > '9') {
      fail("Bad value");
    }
    uint64_t v = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      const uint64_t room = negative ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        unsigned d = *p_ - '0';
        if (v > 922337203685477580ull) fail("Unsupported number");
        v *= 10;
        if (room - v < d) fail("Unsupported number");
        v += d;
        ++p_;
      }
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) fail("Unsupported number");
    return new (arena_) JsonNumber(negative ? (int64_t)(0 - v) : (int64_t)v);
  }

  unsigned hex4() {
    need(4);
    unsigned code = 0;
    for (int i = 0; i < 4; i++) {
      int h = hexDigitValue(p_[i]);
      if (h < 0) fail("Bad string hex escape");
      code = code << 4 | (unsigned)h;
    }
    p_ += 4;
    return code;
  }

  // Reads a quoted string; the result stays valid until the next call.
  std::string_view string() {
    need(1);
    if (*p_ != '"') fail("Bad string");
    ++p_;
    // Fast path: no escapes.
    const unsigned char* start = p_;
    bool high = false;
    // Eight bytes at a time up to the first '"', '\\' or control byte,
    // noting bytes from 0x80 up on the way. The flags of a word are exact
    // up to its first stop byte (borrows only spill upwards from there).
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while ((size_t)(end_ - p_) >= 8) {
      uint64_t w;
      memcpy(&w, p_, 8);
      uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
      uint64_t stop = (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w)) & highs;
      if (stop) {
        unsigned at = (unsigned)__builtin_ctzll(stop) / 8;  // little-endian: the first byte
        high |= (w & highs & ((1ull << (8 * at)) - 1)) != 0;
        p_ += at;
        break;
      }
      high |= (w & highs) != 0;
      p_ += 8;
    }
    while (p_ < end_) {
      unsigned char c = *p_;
      if (c == '"' || c == '\\' || c < 0x20) break;
      high |= c >= 0x80;
      ++p_;
    }
    need(1);
    if (*p_ == '"') {
      if (high && !isValidUtf8((const char*)start, (const char*)p_)) fail("Bad string");
      std::string_view s((const char*)start, (size_t)(p_ - start));
      ++p_;
      return s;
    }
    scratch_.assign((const char*)start, (size_t)(p_ - start));
    for (;;) {
      need(1);
      unsigned char c = *p_++;
      if (c == '"') break;
      if (c < 0x20) fail(c == 0 ? "Unsupported string" : "Bad string");
      if (c != '\\') {
        high |= c >= 0x80;
        scratch_.push_back((char)c);
        continue;
      }
      need(1);
      unsigned char e = *p_++;
      switch (e) {
      case '"':
      case '\\':
      case '/': scratch_.push_back((char)e); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("Illegal low surrogate");
        if (code == 0) fail("Unsupported string");
        if (code >= 0xD800 && code <= 0xDBFF) {
          need(1);
          if (*p_ != '\\') fail("Unterminated surrogate pair");
          ++p_;
          need(1);
          if (*p_ != 'u') fail("Unterminated surrogate pair");
          ++p_;
          unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("Unterminated surrogate pair");
          code = 0x10000 + ((code & 0x3FF) << 10 | (low & 0x3FF));
        }
        char buf[4];
        char* w = buf;
        utf8Encode(code, &w);
        high |= code >= 0x80;
        scratch_.append(buf, (size_t)(w - buf));
        break;
      }
      default: fail("Bad string");
      }
    }
    if (high && !isValidUtf8(scratch_.data(), scratch_.data() + scratch_.size()))
      fail("Bad string");
    return scratch_;
  }

  JsonValue* array(int depth) {
    ++p_;  // '['
    const size_t mark = items_.size();
    skipWhitespace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        // The slot is taken before parsing, so that the value is owned by
        // the stack from the moment it exists.
        size_t slot = items_.size();
        items_.push_back(nullptr);
        items_[slot] = value(depth + 1);
        skipWhitespace();
        need(1);
        unsigned char c = *p_++;
        if (c == ']') break;
        if (c != ',') fail("Bad array");
      }
    }
    JsonArray* a = new (arena_) JsonArray();
    size_t n = items_.size() - mark;
    if (n) {
      try {
        a->elements_.reserve(n);
      } catch (...) {
        delete a;
        throw;
      }
      for (size_t i = mark; i < items_.size(); i++) a->elements_.emplace_back(items_[i]);
      items_.resize(mark);
    }
    return a;
  }

  std::string_view keyOf(const Member& m) const {
    return m.inInput ? std::string_view(m.inInput, m.length) : std::string_view(keys_.data() + m.offset, m.length);
  }

  JsonValue* object(int depth) {
    ++p_;  // '{'
    const size_t mark = members_.size();
    const size_t keysMark = keys_.size();
    skipWhitespace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      uint64_t filter = 0;  // one bit per key hash: most keys need no comparison
      std::unordered_set<std::string_view> seen;  // used for large objects only
      const char* seenKeys = nullptr;              // keys_.data() when seen was built
      for (;;) {
        std::string_view key = string();
        if (key.size() > UINT32_MAX) fail("Unsupported string");
        skipWhitespace();
        need(1);
        if (*p_ != ':') fail("Bad object");
        ++p_;
        size_t count = members_.size() - mark;
        uint32_t hash = keyHash(key);
        if (count < LinearKeyCheck) {
          uint64_t bit = (uint64_t)1 << (hash >> 26);
          if (filter & bit) {
            for (size_t i = mark; i < members_.size(); i++)
              if (members_[i].hash == hash && keyOf(members_[i]) == key) fail("Unsupported object");
          }
          filter |= bit;
        }
        // A key read without escapes stays where it is in the input; one
        // that was unescaped into the scratch buffer (which the value may
        // reuse) is kept in the key buffer.
        Member m{nullptr, 0, (uint32_t)key.size(), hash, nullptr};
        if (key.data() == scratch_.data()) {
          m.offset = keys_.size();
          keys_.append(key);
        } else {
          m.inInput = key.data();
        }
        if (count >= LinearKeyCheck) {
          // Views into the key buffer move when it grows: the set is built
          // afresh from offsets whenever that may have happened.
          if (seen.empty() || keys_.data() != seenKeys) {
            seen.clear();
            for (size_t i = mark; i < members_.size(); i++) seen.insert(keyOf(members_[i]));
            seenKeys = keys_.data();
          }
          if (!seen.insert(keyOf(m)).second) fail("Unsupported object");
        }
        size_t slot = members_.size();
        members_.push_back(m);
        members_[slot].value = value(depth + 1);
        skipWhitespace();
        need(1);
        unsigned char c = *p_++;
        if (c == '}') break;
        if (c != ',') fail("Bad object");
        skipWhitespace();
      }
    }
    JsonObject* o = new (arena_) JsonObject();
    size_t n = members_.size() - mark;
    if (n) {
      try {
        o->entries_.reserve(n);
        // Each value moves into its entry once the key is copied (which
        // alone may throw); the rest stay with the parser until then.
        for (size_t i = mark; i < members_.size(); i++) {
          std::string key(keyOf(members_[i]));
          o->entries_.push_back(JsonObject::Entry{std::move(key), JsonRef(members_[i].value)});
          members_[i].value = nullptr;
        }
      } catch (...) {
        delete o;
        throw;
      }
      members_.resize(mark);
      keys_.resize(keysMark);
    }
    return o;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  uint32_t line_;
  NodeArena arena_;
  std::unique_ptr<Stacks> stacks_;
  size_t textBytes_ = 0;  // taken for string texts
  std::string& scratch_;
  std::vector<JsonValue*>& items_;
  std::vector<Member>& members_;
  std::string& keys_;
};

JsonRef JsonValue::parseHttpBody(const char* bytes, size_t length, const char* contentType) {
  if (contentType && !isJsonContentType(contentType))
    throw JsonException("Unknown Content-Type '%s'", contentType);
  if (!bytes) length = 0;
  JsonParser parser(bytes ? bytes : "", length);
  return parser.parseDocument();
}

} // namespace plat
