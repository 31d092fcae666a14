#include "libs/hosted/Bed.h"

#include "libs/hosted/BedCodec.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace hosted {

BedException::BedException(const char* text) : plat::Exception(text) {
  setTypeName("HostedBED");
}

BedException::BedException(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  setTypeName("HostedBED");
}

BedBadType::BedBadType() : BedException("Unexpected BED type") {}

BedValue::~BedValue() = default;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define BED_PLAIN_ALLOCATION 1  // let the sanitizer see every block
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BED_PLAIN_ALLOCATION 1
#endif
#endif

#ifndef BED_PLAIN_ALLOCATION
// Blocks of 16, 32, ... 128 bytes, then 192, 256, ... 1024, carved from
// 64 KiB slabs. A freed block goes to the freeing thread's list for its
// size; slabs stay for the life of the process, like the general
// allocator's own heap.
const size_t SmallGranule = 16;
const size_t SmallMax = 128;
const size_t LargeGranule = 64;
const size_t BlockMax = 1024;
const size_t Classes = SmallMax / SmallGranule + (BlockMax - SmallMax) / LargeGranule;
const size_t SlabBytes = 65536;

// The class of a size (1 to Classes), 0 past BlockMax.
inline size_t classOf(size_t size) {
  if (size <= SmallMax) return size ? (size + SmallGranule - 1) / SmallGranule : 1;
  if (size <= BlockMax) return SmallMax / SmallGranule + (size - SmallMax + LargeGranule - 1) / LargeGranule;
  return 0;
}

inline size_t classBytes(size_t c) {
  const size_t small = SmallMax / SmallGranule;
  return c <= small ? c * SmallGranule : SmallMax + (c - small) * LargeGranule;
}

struct FreeBlock {
  FreeBlock* next;
};

struct BlockCache {
  FreeBlock* lists[Classes + 1] = {};
  char* cur = nullptr;
  size_t left = 0;
};

// The program is one executable, so the cheapest thread-local access works.
__attribute__((tls_model("initial-exec"))) thread_local BlockCache blockCache;
#endif

} // namespace

namespace detail {

void* bedBlockAlloc(size_t size) {
#ifndef BED_PLAIN_ALLOCATION
  if (size_t c = classOf(size)) {
    BlockCache& bc = blockCache;
    if (FreeBlock* b = bc.lists[c]) {
      // The next block's link is read on the next call: fetch it now, so a
      // list that has gone cold costs no wait per block.
      FreeBlock* next = b->next;
      bc.lists[c] = next;
      __builtin_prefetch(next, 1);
      return b;
    }
    size_t bytes = classBytes(c);
    if (bc.left < bytes) {
      bc.cur = (char*)plat::safeMalloc(SlabBytes);
      bc.left = SlabBytes;
    }
    void* p = bc.cur;
    bc.cur += bytes;
    bc.left -= bytes;
    return p;
  }
#endif
  return plat::safeMalloc(size);
}

void bedBlockFree(void* p, size_t size) noexcept {
  if (!p) return;
#ifndef BED_PLAIN_ALLOCATION
  if (size_t c = classOf(size)) {
    BlockCache& bc = blockCache;
    FreeBlock* b = (FreeBlock*)p;
    b->next = bc.lists[c];
    bc.lists[c] = b;
    return;
  }
#else
  (void)size;
#endif
  free(p);
}

} // namespace detail

void* BedValue::operator new(size_t size) { return detail::bedBlockAlloc(size); }

void BedValue::operator delete(void* p, size_t size) { detail::bedBlockFree(p, size); }

BedInt& BedValue::asInt() { throw BedBadType(); }
BedBool& BedValue::asBool() { throw BedBadType(); }
BedTime& BedValue::asTime() { throw BedBadType(); }
BedString& BedValue::asString() { throw BedBadType(); }
BedOpaque& BedValue::asOpaque() { throw BedBadType(); }
BedMap& BedValue::asMap() { throw BedBadType(); }
BedSeq& BedValue::asSeq() { throw BedBadType(); }

BedBool* BedBool::fromInt(int64_t v) {
  if (v != 0 && v != 1) throw BedException("BED decode error");
  return new BedBool(v == 1);
}

namespace detail {

char* bedAllocText(size_t len) {
  if (len > 0x7FFFFFFF) throw std::bad_alloc();
  return (char*)bedBlockAlloc(len + 1);
}

void bedFreeText(char* p, size_t len) noexcept {
  plat::secureZero(p, len);
  bedBlockFree(p, len + 1);
}

} // namespace detail

BedOwnedText& BedOwnedText::assign(const char* text, int len) {
  if (!text) {
    release();
    return *this;
  }
  BedOwnedText copy(text, (size_t)plat::strLenMax(text, len), 0);
  release();
  take(copy);
  return *this;
}

namespace {

bool sameKey(const BedKey& a, const char* b) {
  if (!a.get() || !b) return !a.get() && !b;
  return strcmp(a.get(), b) == 0;
}

} // namespace

BedMapEntry* BedMap::find(const char* key) {
  for (BedMapEntry& e : entries)
    if (sameKey(e.key, key)) return &e;
  return nullptr;
}

const BedMapEntry* BedMap::find(const char* key) const {
  return const_cast<BedMap*>(this)->find(key);
}

BedValue& BedMap::get(const char* key) const { return *getRef(key); }

BedRef BedMap::getRef(const char* key) const {
  const BedMapEntry* e = find(key);
  if (!e || !e->value) throw BedException(1, "BED key '%s' not found", key ? key : "(null)");
  return e->value;
}

void BedMap::set(const char* key, BedRef value) {
  if (BedMapEntry* e = find(key)) {
    e->value = std::move(value);
    return;
  }
  entries.emplace_back(BedKey(key), std::move(value));
}

BedValue& BedSeq::at(int index) const {
  if (index < 0 || (size_t)index >= elements.size() || !elements[(size_t)index])
    throw BedException("BED index not found");
  return *elements[(size_t)index];
}

BedRef bedClone(const BedValue& v) {
  rdr::MemOutStream out;
  encodeBed(v, &out);
  BedReader r(out.length(), out.data());
  return decodeBed(r, nullptr, false);
}

} // namespace hosted
