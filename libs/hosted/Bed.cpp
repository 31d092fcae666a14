/*
 * Backs the BED value tree with its failing defaults, key lookup and deep copy. A typed access
 * lands on a base accessor that throws unless the concrete class overrides it. Map reads and
 * writes all go through one linear search, so the first matching entry wins. Cloning runs a value
 * through the encoder and decoder.
 */
#include "libs/hosted/Bed.h"

#include "libs/hosted/BedCodec.h"
#include "zudadu/base/plat/NodeArena.h"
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

// The top bit of the owner's length word is its in-block flag, so a length must fit in 31 bits.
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
  // Copying before the release lets text point into the old value and keeps that value if
  // allocation throws.
  BedOwnedText copy(text, (size_t)plat::strLenMax(text, len), 0);
  release();
  take(copy);
  return *this;
}

namespace {

// A null key differs from "", and null never reaches strcmp.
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
  // The cast selects the non-const overload; without it this would call itself forever.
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
  // Growth may move the entries, so pointers from find do not outlive this.
  entries.emplace_back(BedKey(key), std::move(value));
}

// A null element throws just as a bad index does.
BedValue& BedSeq::at(int index) const {
  if (index < 0 || (size_t)index >= elements.size() || !elements[(size_t)index])
    throw BedException("BED index not found");
  return *elements[(size_t)index];
}

// Throws on a null child, on a repeated key (append allows one) or on nesting past 32 levels.
BedRef bedClone(const BedValue& v) {
  rdr::MemOutStream out;
  encodeBed(v, &out);
  BedReader r(out.length(), out.data());
  return decodeBed(r, nullptr, false);
}

} // namespace hosted
