#pragma once
// The BED value tree: the typed values of the cloud services' binary
// encoding (integers, booleans, times, strings, byte strings, maps,
// sequences and elements of unknown types kept for writing back unchanged).
//
// Every value is a heap object reached through a BedRef
// (plat::SharedRef<BedValue>); maps and sequences own their children through
// such handles, so a subtree handed out stays alive while a handle to it
// exists. Readers ask for the type they expect (asMap, asString, ...) and a
// wrong type surfaces as BedBadType. Trees are not synchronised: one thread
// at a time.

#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace hosted {

class BedInt;
class BedBool;
class BedTime;
class BedString;
class BedOpaque;
class BedMap;
class BedSeq;
class BedValue;
class BedWriter;

using BedRef = plat::SharedRef<BedValue>;

// Every BED failure; tag "HostedBED".
class BedException : public plat::Exception {
public:
  explicit BedException(const char* text);
  // printf-style; the int selects this form (callers pass 1).
  BedException(int fmtTag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
};

// "Unexpected BED type": a typed access met another type.
class BedBadType : public BedException {
public:
  BedBadType();
};

class BedValue {
public:
  BedValue() = default;
  BedValue(const BedValue&) = delete;
  BedValue& operator=(const BedValue&) = delete;
  virtual ~BedValue() = default;

  // Values are node storage, as from detail::bedBlockAlloc.
  static void* operator new(size_t size) { return plat::nodeAllocate(size); }
  static void operator delete(void* p, size_t) { plat::nodeFree(p); }

  // Each concrete class answers its own accessor with itself; the others
  // throw BedBadType.
  virtual BedInt& asInt();
  virtual BedBool& asBool();
  virtual BedTime& asTime();
  virtual BedString& asString();
  virtual BedOpaque& asOpaque();
  virtual BedMap& asMap();
  virtual BedSeq& asSeq();

  // Writes the value's encoding (BedCodec.h).
  virtual void encode(BedWriter& w) const = 0;
  // Appends the value's text form; key is the map key the value stands
  // under, or null (BedText.h).
  virtual void toText(BedWriter& w, const char* key) const = 0;
};

class BedInt : public BedValue {
public:
  explicit BedInt(int64_t v) : value(v) {}
  BedInt& asInt() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;
  int64_t value;
};

class BedBool : public BedValue {
public:
  explicit BedBool(bool v) : value(v) {}
  // 0 is false, 1 true; anything else throws "BED decode error".
  static BedBool* fromInt(int64_t v);
  BedBool& asBool() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;
  bool value;
};

// A point in time: 100 ns ticks since 1601-01-01 00:00 UTC.
class BedTime : public BedValue {
public:
  explicit BedTime(int64_t v) : value(v) {}
  BedTime& asTime() override { return *this; }
  // Years 0 to 16383 fit the encoding; encoding another time throws
  // "BED time out of range".
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;
  int64_t value;
};

namespace detail {
// Storage of values, their vectors and long texts: node storage
// (plat::nodeAllocate), which a decode places side by side in its arena and
// frees block by block once the last value in a block is gone; outside a
// decode it comes from the heap. Any thread may free.
inline void* bedBlockAlloc(size_t size) { return plat::nodeAllocate(size); }
inline void bedBlockFree(void* p, size_t) noexcept { plat::nodeFree(p); }

// The allocator of the tree's member and entry vectors: node storage.
template <typename T>
using BedAllocator = plat::NodeAllocator<T>;

// Zeroes N bytes of a text kept inside its owner; the barrier keeps the
// compiler from dropping the stores as dead.
template <size_t N>
inline void bedWipeInline(char* p) noexcept {
  memset(p, 0, N);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Copies n bytes as a few overlapping fixed-size moves when n is below 64
// (texts kept inside their owner), without a library call.
inline void bedCopyText(char* d, const char* s, size_t n) {
  if (n >= 16) {
    if (n > 64) {
      memcpy(d, s, n);
    } else if (n > 32) {
      char a[32], b[32];
      memcpy(a, s, 32);
      memcpy(b, s + n - 32, 32);
      memcpy(d, a, 32);
      memcpy(d + n - 32, b, 32);
    } else {
      char a[16], b[16];
      memcpy(a, s, 16);
      memcpy(b, s + n - 16, 16);
      memcpy(d, a, 16);
      memcpy(d + n - 16, b, 16);
    }
  } else if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n) {
    char a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

// The hash of a text used by the encoder's string table (never 0).
uint32_t bedHashText(const char* text, size_t len);

// Room for a text of len bytes and its NUL outside a value (a small block or
// the heap), and its release, wiping the bytes first.
char* bedAllocText(size_t len);
void bedFreeText(char* p, size_t len) noexcept;

// A private NUL-terminated copy of a text (null allowed), held inside the
// object when shorter than N bytes, else in a block from bedAllocText; wiped
// when released, like a plat::String. It knows its length and, once asked,
// its hash. Map keys and string values are made of it.
//
// The bytes of a short text take the place of the block pointer; the top
// bit of the length word says which of the two is there. The null text is a
// null block pointer of length 0.
template <size_t N> class BedInlineText {
  static_assert(N >= sizeof(char*), "room for the block pointer");

public:
  BedInlineText() : block_(nullptr), len_(InBlock), hash_(0) {}
  // The first len bytes of text (no NUL among them), with their hash when
  // known (0: not known).
  BedInlineText(const char* text, size_t len, uint32_t hash) { set(text, len, hash); }
  BedInlineText(const BedInlineText& o) : BedInlineText() {
    if (!o.isNull()) set(o.get(), o.size(), o.hash_);
  }
  BedInlineText(BedInlineText&& o) noexcept { take(o); }
  BedInlineText& operator=(const BedInlineText& o) {
    if (this != &o) {
      BedInlineText copy(o);
      release();
      take(copy);
    }
    return *this;
  }
  BedInlineText& operator=(BedInlineText&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~BedInlineText() { release(); }

  const char* get() const { return len_ & InBlock ? block_ : buf_; }
  // Never null: a null text reads as "".
  const char* c_str() const {
    const char* p = get();
    return p ? p : "";
  }
  bool isNull() const { return len_ == InBlock && !block_; }
  explicit operator bool() const { return !isNull(); }
  uint32_t hash() const {
    if (!hash_) hash_ = bedHashText(c_str(), size());
    return hash_;
  }

protected:
  // Set in len_ when the text is in a block (or null).
  static constexpr uint32_t InBlock = 0x80000000u;

  uint32_t size() const { return len_ & ~InBlock; }
  // Copies the first len bytes of text (no NUL among them) into an empty
  // object.
  void set(const char* text, size_t len, uint32_t hash) {
    char* p;
    if (len < N) {
      p = buf_;
      len_ = (uint32_t)len;
    } else {
      p = bedAllocText(len);  // throws for len > 0x7FFFFFFF
      block_ = p;
      len_ = (uint32_t)len | InBlock;
    }
    bedCopyText(p, text, len);
    p[len] = 0;
    hash_ = hash;
  }
  void release() noexcept {
    if (!(len_ & InBlock))
      bedWipeInline<N>(buf_);
    else if (block_)
      bedFreeText(block_, size());
    block_ = nullptr;
    len_ = InBlock;
    hash_ = 0;
  }
  void take(BedInlineText& o) noexcept {
    if (!(o.len_ & InBlock)) {
      memcpy(buf_, o.buf_, N);
      bedWipeInline<N>(o.buf_);
    } else {
      block_ = o.block_;
    }
    len_ = o.len_;
    hash_ = o.hash_;
    o.block_ = nullptr;
    o.len_ = InBlock;
    o.hash_ = 0;
  }

  union {
    char* block_;  // len_ & InBlock: the text's block, or null
    char buf_[N];  // else: the text and its NUL
  };
  uint32_t len_;  // the length, and InBlock
  mutable uint32_t hash_;  // 0: not yet known
};
} // namespace detail

// The text of a string value: a private NUL-terminated copy (null allowed),
// held inside the value when it is short, else in a small pooled block or on
// the heap; wiped when released. It reads like a plat::String and knows its
// length and, once asked, its hash.
class BedOwnedText : public detail::BedInlineText<40> {  // the string value fills 56 bytes
public:
  BedOwnedText() = default;
  // Copies strLenMax(text, len) bytes; null text gives a null text.
  explicit BedOwnedText(const char* text, int len = -1) { assign(text, len); }
  // The first len bytes of text (no NUL among them), with their hash when
  // known (0: not known).
  BedOwnedText(const char* text, size_t len, uint32_t hash) : BedInlineText(text, len, hash) {}

  // Releases the old text as above; null text leaves it null; else copies
  // strLenMax(text, len) bytes.
  BedOwnedText& assign(const char* text, int len = -1);

  int length() const { return (int)size(); }
  // A plat::String copy.
  operator plat::String() const { return plat::String(get(), (int)size()); }
};

class BedString : public BedValue {
public:
  // Copies strLenMax(text, len) bytes.
  explicit BedString(const char* text, int len = -1) : value(text, len) {}
  // Takes the text (the String is left null).
  explicit BedString(plat::String&& text) : value(text.get()) { plat::String gone(std::move(text)); }
  // The first len bytes of text (no NUL among them); hash as BedOwnedText.
  BedString(const char* text, size_t len, uint32_t hash) : value(text, len, hash) {}
  BedString& asString() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;
  const char* get() const { return value.get(); }
  BedOwnedText value;
};

// An owned byte string; set data's secure flag to have it wiped when freed.
class BedOpaque : public BedValue {
public:
  // Copies len bytes.
  BedOpaque(const void* bytes, int len) : data(len, (const unsigned char*)bytes, false) {}
  explicit BedOpaque(plat::MBuf<unsigned char>&& bytes) : data(std::move(bytes)) {}
  BedOpaque& asOpaque() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;
  plat::MBuf<unsigned char> data;
};

// The key of a map entry: a private copy of the text (null allowed), held
// inside the entry when it is short, as map keys usually are, else on the
// heap; wiped when released, like a plat::String. It knows its length and,
// once asked, its hash, which keeps encoding repeated keys cheap.
class BedKey : public detail::BedInlineText<16> {  // a map entry fills 48 bytes
public:
  BedKey() = default;
  explicit BedKey(const char* text) {
    if (text) set(text, strlen(text), 0);
  }
  // The first len bytes of text (no NUL among them), with their hash when
  // known (0: not known).
  BedKey(const char* text, size_t len, uint32_t hash = 0) : BedInlineText(text, len, hash) {}

  size_t length() const { return size(); }
};

struct BedMapEntry {
  BedMapEntry(BedKey&& k, BedRef&& v) : key(std::move(k)), value(std::move(v)) {}
  BedMapEntry(const char* text, size_t len, uint32_t hash, BedRef&& v)
      : key(text, len, hash), value(std::move(v)) {}
  // Without a value yet.
  BedMapEntry(const char* text, size_t len, uint32_t hash) : key(text, len, hash) {}
  BedKey key;
  BedRef value;
};

// Entries in insertion order, keys unique.
class BedMap : public BedValue {
public:
  using Entries = std::vector<BedMapEntry, detail::BedAllocator<BedMapEntry>>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;

  BedMap() = default;
  // The entries and everything only they hold go in one free batch.
  ~BedMap() override {
    plat::NodeArena::FreeBatch batch;
    Entries gone(std::move(entries));
  }

  BedMap& asMap() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;

  // The value of the first entry with the key (byte-wise; a null key
  // matches only a null key); none, or an entry without a value, throws
  // "BED key '%s' not found".
  BedValue& get(const char* key) const;
  // The same as a handle that keeps the value alive.
  BedRef getRef(const char* key) const;
  // The entry, or null; never throws.
  BedMapEntry* find(const char* key);
  const BedMapEntry* find(const char* key) const;
  // Re-points an existing key's value in place, or appends a new entry with
  // a copy of the key.
  void set(const char* key, BedRef value);
  // Appends without looking for the key: for callers that know it is new.
  void append(const char* key, BedRef&& value) {
    entries.emplace_back(BedKey(key), std::move(value));
  }

  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  iterator begin() { return entries.begin(); }
  iterator end() { return entries.end(); }
  const_iterator begin() const { return entries.begin(); }
  const_iterator end() const { return entries.end(); }

  Entries entries;
};

class BedSeq : public BedValue {
public:
  using Elements = std::vector<BedRef, detail::BedAllocator<BedRef>>;

  BedSeq() = default;
  // As ~BedMap.
  ~BedSeq() override {
    plat::NodeArena::FreeBatch batch;
    Elements gone(std::move(elements));
  }

  BedSeq& asSeq() override { return *this; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;

  // index < 0 or >= size throws "BED index not found".
  BedValue& at(int index) const;
  void append(BedRef v) { elements.push_back(std::move(v)); }

  size_t size() const { return elements.size(); }
  bool empty() const { return elements.empty(); }
  Elements::const_iterator begin() const { return elements.begin(); }
  Elements::const_iterator end() const { return elements.end(); }

  Elements elements;
};

// An element of a type this implementation does not know. Raw form: raw
// holds its whole encoding (header byte included), type is -1 and there
// are no children. Composite form: the composite type code (2-31) and the
// decoded members, no raw bytes. Whether raw holds bytes decides the form.
class BedUnknown : public BedValue {
public:
  // Raw form over a copy of the bytes.
  BedUnknown(const void* bytes, int len) : type(-1), raw(len, (const unsigned char*)bytes, false) {}
  explicit BedUnknown(plat::MBuf<unsigned char>&& bytes) : type(-1), raw(std::move(bytes)) {}
  // Composite form without members yet.
  explicit BedUnknown(int compositeType) : type(compositeType) {}
  // As ~BedMap.
  ~BedUnknown() override {
    plat::NodeArena::FreeBatch batch;
    BedSeq::Elements gone(std::move(children));
  }

  bool isRaw() const { return raw.data() != nullptr; }
  void encode(BedWriter& w) const override;
  void toText(BedWriter& w, const char* key) const override;

  int type;
  BedSeq::Elements children;
  plat::MBuf<unsigned char> raw;
};

// A new tree equal to v that shares nothing with it: v encoded and decoded
// again (no media type check, no map required).
BedRef bedClone(const BedValue& v);

} // namespace hosted
