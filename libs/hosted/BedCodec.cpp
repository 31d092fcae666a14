#include "libs/hosted/BedCodec.h"

#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace hosted {

const char* const bedContentType = "application/vnd.zezuvuz.bed";

plat::IntParameter maxBedSize("_MaxBedSize", "", 16777216, true, nullptr, 0, 2147483647);

namespace {

const int MaxDepth = 32;
const int64_t MaxCount = 2147483646;
// The smallest element is two bytes (a header and a one-byte field or
// length), so a member of a sequence needs at least 2 bytes of input and an
// entry of a map at least 4.
const int64_t MinElementBytes = 2;
const int ChunkBytes = 65536;

const int TicksPerMs = 10000;
const int64_t TicksPerSecond = 10000000;
const int64_t TicksPerMinute = 600000000;

int64_t floorDivI(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

} // namespace

namespace detail {

TextPool::~TextPool() {
  // Texts may be secrets (a credential record's password, for one).
  for (Chunk& c : chunks_) plat::secureZero(c.data.get(), c.size);
}

char* TextPool::alloc(size_t n) {
  if (n > left_) {
    // Chunks grow from 512 bytes to 64 KiB; a text of more than a quarter
    // of the chunk size gets a chunk of its own.
    size_t chunk = next_;
    if (next_ < (size_t)ChunkBytes) next_ *= 2;
    if (n > chunk / 4) {
      chunks_.push_back(Chunk{std::unique_ptr<char[]>(new char[n]), n});
      return chunks_.back().data.get();
    }
    chunks_.push_back(Chunk{std::unique_ptr<char[]>(new char[chunk]), chunk});
    cur_ = chunks_.back().data.get();
    left_ = chunk;
  }
  char* p = cur_;
  cur_ += n;
  left_ -= n;
  return p;
}

namespace {

inline uint64_t mix(uint64_t a, uint64_t b) {
  __uint128_t r = (__uint128_t)a * b;
  return (uint64_t)r ^ (uint64_t)(r >> 64);
}

inline uint64_t load8(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}

// Up to 8 bytes as one word.
inline uint64_t loadPartial(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + n - 4, 4);
    return (uint64_t)a << 32 | b;
  }
  if (!n) return 0;
  return (uint64_t)(unsigned char)p[0] << 16 | (uint64_t)(unsigned char)p[n / 2] << 8 |
         (unsigned char)p[n - 1];
}

// Byte-wise equality, without a library call for the short texts that map
// keys usually are.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  if (n > 16) return memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

} // namespace

uint32_t bedHashText(const char* text, size_t len) {
  // Multiply-fold over 16-byte blocks: one wide multiplication per block.
  const uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull,
                 k2 = 0x8EBC6AF09C88C6E3ull;
  uint64_t h = k2 ^ (len * k0);
  size_t i = 0;
  for (; i + 16 <= len; i += 16) h = mix(load8(text + i) ^ k0, load8(text + i + 8) ^ h);
  size_t rest = len - i;
  uint64_t a, b;
  if (rest > 8) {
    a = load8(text + i);
    b = load8(text + len - 8);
  } else {
    a = loadPartial(text + i, rest);
    b = 0;
  }
  h = mix(a ^ k0, b ^ h ^ k1);
  return (uint32_t)mix(h, k2 ^ len) | 1;  // never 0
}

int64_t BedStringIndex::find(const char* text, uint32_t len, uint32_t hash) const {
  if (slots_.empty()) return -1;
  size_t mask = slots_.size() - 1;
  for (size_t i = home(hash, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.hash) return -1;
    if (s.hash == hash) {
      const Text& t = texts_[s.index];
      if (t.len == len && sameBytes(t.text, text, len)) return s.index;
    }
  }
}

uint32_t BedStringIndex::add(const char* text, uint32_t len, uint32_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  texts_.push_back(Text{text, len});
  place(Slot{hash, count_});
  return count_++;
}

void BedStringIndex::place(const Slot& slot) {
  size_t mask = slots_.size() - 1;
  size_t j = home(slot.hash, mask);
  while (slots_[j].hash) j = (j + 1) & mask;
  slots_[j] = slot;
}

void BedStringIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, 0});
  for (const Slot& s : old)
    if (s.hash) place(s);
}

} // namespace detail

using detail::BedTableString;

// ------------------------------------------------------------------ reader

namespace {

// The storage of the last string table a reader on this thread let go of,
// for the next reader: a message of many strings then does not grow its
// table afresh each time (which also takes large blocks from the heap while
// the tree takes small ones). Up to 1 MiB is kept.
const size_t MaxSpareTable = 65536;
thread_local std::vector<BedTableString> spareTable;

// Duplicate keys of one map: the first 16 are compared by hash, then text
// (one bit per hash spares most comparisons); from the 17th a set takes
// over. The views are of table texts, which stay where they are while the
// reader lives.
class DuplicateKeys {
public:
  // False when the map had the key already. Fills in the entry's hash for
  // the first keys.
  bool add(const BedTableString& entry) {
    const char* text = entry.text;
    uint32_t len = entry.len;
    if (count_ >= Linear) return seen_->insert(std::string_view(text, len)).second;
    uint32_t hash = entry.hash;
    if (!hash) hash = entry.hash = detail::bedHashText(text, len);
    uint64_t bit = uint64_t(1) << (hash >> 26);
    if (bloom_ & bit) {
      for (int j = 0; j < count_; j++)
        if (hashes_[j] == hash && lens_[j] == len && !memcmp(texts_[j], text, len)) return false;
    }
    bloom_ |= bit;
    hashes_[count_] = hash;
    lens_[count_] = len;
    texts_[count_] = text;
    if (++count_ == Linear) {
      seen_.emplace();
      for (int j = 0; j < Linear; j++) seen_->insert(std::string_view(texts_[j], lens_[j]));
    }
    return true;
  }

private:
  static const int Linear = 16;
  int count_ = 0;
  uint32_t hashes_[Linear];
  uint32_t lens_[Linear];
  const char* texts_[Linear];
  uint64_t bloom_ = 0;
  std::optional<std::unordered_set<std::string_view>> seen_;
};

// The low 8 * 2^w bits of v as a signed integer.
inline int64_t signExtend(uint64_t v, int w) {
  int unused = 64 - (8 << w);
  return (int64_t)(v << unused) >> unused;
}

// An item's head as it was read: the head byte, then its 2^w-byte field
// big-endian. Returns the bytes written (at most 9).
int rawHead(uint8_t* out, uint8_t h, int w, uint64_t v) {
  int n = 1 << w;
  out[0] = h;
  for (int i = 0; i < n; i++) out[1 + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
  return n + 1;
}

// A fixed-width item of a kind this decoder does not know, kept raw.
BedUnknown* unknownFixed(uint8_t h, int w, uint64_t v) {
  uint8_t raw[9];
  return new BedUnknown(raw, rawHead(raw, h, w, v));
}

// A new sequence (type 1) or unknown composite in out, and where its
// members go.
inline BedSeq::Elements& newMembers(BedRef& out, uint8_t type) {
  if (type == 1) {
    BedSeq* s = new BedSeq;
    out.reset(s);
    return s->elements;
  }
  BedUnknown* u = new BedUnknown(type);
  out.reset(u);
  return u->children;
}

} // namespace

BedReader::BedReader(rdr::InStream* src)
    : rdr::MemInStream(nullptr, 0), src_(src), startPos_(src->pos()),
      maxSize_(maxBedSize.getValue()) {
  table_.swap(spareTable);
}

BedReader::BedReader(int len, const void* data)
    : rdr::MemInStream(data, len), src_(this), memStart_(ptr), startPos_(0),
      maxSize_(maxBedSize.getValue()) {
  table_.swap(spareTable);
}

BedReader::~BedReader() {
  size_t cap = table_.capacity();
  if (cap > spareTable.capacity() && cap <= MaxSpareTable) {
    table_.clear();
    table_.swap(spareTable);
  }
}

// The decoding steps, with access to the reader's state.
class BedDecoder {
public:
  static BedRef element(BedReader& r);

private:
  struct Depth {
    explicit Depth(int& d) : depth(d) {
      if (depth >= MaxDepth) throw BedException("Unsupported nesting");
      depth++;
    }
    ~Depth() { depth--; }
    int& depth;
  };

  // Steps 1-2 of every element: nesting and the size so far.
  static void enter(BedReader& r) {
    if (r.consumed() >= r.maxSize_) throw BedException("BED data too large");
  }
  __attribute__((always_inline)) static inline BedRef dispatch(BedReader& r, uint8_t h);
  static BedRef fixed(BedReader& r, uint8_t h);
  static BedRef variable(BedReader& r, uint8_t h);
  static BedRef composite(BedReader& r, uint8_t type);
  static int64_t count(BedReader& r);
  static const BedTableString& key(BedReader& r);
  static const BedTableString& literal(BedReader& r, uint32_t len);
  static const BedTableString& backReference(BedReader& r, uint64_t index);

  static uint64_t field(rdr::InStream& in, int w) {
    switch (w) {
    case 0: return in.readU8();
    case 1: return in.readU16();
    case 2: return in.readU32();
    default: {
      uint64_t hi = in.readU32();
      return hi << 32 | in.readU32();
    }
    }
  }
  static uint32_t length(rdr::InStream& in, int w) {
    return w == 0 ? in.readU8() : w == 1 ? in.readU16() : in.readU32();
  }
  static void checkVariable(BedReader& r, uint32_t len) {
    int64_t consumed = r.consumed();
    if ((int64_t)len >= r.maxSize_ || (int64_t)len + consumed >= r.maxSize_)
      throw BedException("BED variable data too large");
  }
  // How many members may be reserved for: no more than the input that is
  // at hand can hold, so an announced count alone never sizes storage.
  static size_t reserveFor(BedReader& r, int64_t count, int64_t bytesEach) {
    int64_t avail = r.src_->nUnread() / bytesEach;
    return (size_t)std::min(count, avail);
  }
  // len bytes from the source after prefixLen bytes of prefix, into a new
  // buffer that grows with the bytes that arrive.
  static plat::MBuf<unsigned char> block(rdr::InStream& in, uint32_t len, const uint8_t* prefix,
                                         int prefixLen);
};

plat::MBuf<unsigned char> BedDecoder::block(rdr::InStream& in, uint32_t len,
                                            const uint8_t* prefix, int prefixLen) {
  if (in.nUnread() >= (int64_t)len) {
    plat::MBuf<unsigned char> buf(prefixLen + (int)len);
    if (prefixLen) memcpy(buf.data(), prefix, (size_t)prefixLen);
    if (len) memcpy(buf.data() + prefixLen, in.ptr, len);
    in.ptr += len;
    return buf;
  }
  // Not all here yet: grow step by step as the bytes come.
  size_t total = (size_t)prefixLen + len;
  size_t cap = std::min(total, (size_t)prefixLen + ChunkBytes);
  unsigned char* p = (unsigned char*)plat::safeMalloc(cap ? cap : 1);
  plat::MBuf<unsigned char> buf(0, p, true);
  if (prefixLen) memcpy(p, prefix, (size_t)prefixLen);
  size_t have = (size_t)prefixLen;
  while (have < total) {
    if (have == cap) {
      cap = std::min(total, cap * 2);
      p = (unsigned char*)plat::safeRealloc(buf.release(), cap);
      buf.adopt(0, p);
    }
    int n = (int)std::min(cap - have, (size_t)ChunkBytes);
    in.readBytes(p + have, n);
    have += (size_t)n;
  }
  buf.release();
  buf.adopt((int)total, p);
  return buf;
}

// A packed date-time as a point in time.
static int64_t packedTime(uint64_t packed) {
  if (packed >> 61) throw BedException("BED decode error");
  int offset = (int)(packed & 0x7FF);
  if (offset & 0x400) offset -= 0x800;
  int ms = (int)(packed >> 11 & 0x3FF);
  int sec = (int)(packed >> 21 & 0x3F);
  int min = (int)(packed >> 27 & 0x3F);
  int hour = (int)(packed >> 33 & 0x1F);
  int day = (int)(packed >> 38 & 0x1F);
  int month = (int)(packed >> 43 & 0xF);
  int year = (int)(packed >> 47 & 0x3FFF);
  int64_t t;
  if (ms > 999 || !plat::timeFromFields(t, year, month, day, hour, min, sec))
    throw BedException("BED decode error");
  return t + (int64_t)ms * TicksPerMs - (int64_t)offset * TicksPerMinute;
}

// The length of the text up to its first NUL (the string's value), which
// must be valid UTF-8. ASCII is scanned sixteen or eight bytes at a time
// and two-byte characters are checked in place; anything else goes to the
// full check.
static uint32_t checkedTextLength(const char* text, uint32_t len) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lowest flag is the first byte");
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // One flag per byte that is >= 0x80 or NUL; the lowest flag is exact
  // (the NUL test may also flag bytes after a NUL).
  auto flags = [&](uint64_t w) { return (w & highs) | ((w - ones) & ~w & highs); };
  uint32_t i = 0;
  for (;;) {
    bool found = false;
#ifdef __SSE2__
    // Sixteen bytes at a time while they last: the top bit of each byte,
    // or of its equality with 0.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= len; i += 16) {
      __m128i v = _mm_loadu_si128((const __m128i*)(text + i));
      if (uint32_t m = (uint32_t)_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero)))) {
        i += (uint32_t)__builtin_ctz(m);
        found = true;
        break;
      }
    }
#endif
    if (!found) {
      uint64_t m = 0;
      for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, text + i, 8);
        if ((m = flags(w)) != 0) break;
      }
      if (m) {
        i += (uint32_t)__builtin_ctzll(m) >> 3;
      } else if (i == len) {
        return len;
      } else if (len >= 8) {
        // The last bytes as one word, without those before i (checked).
        uint64_t w;
        memcpy(&w, text + len - 8, 8);
        m = flags(w) & (~0ull << 8 * (i - (len - 8)));
        if (!m) return len;
        i = len - 8 + ((uint32_t)__builtin_ctzll(m) >> 3);
      } else {
        while (i < len && (unsigned char)(text[i] - 1) < 0x7F) i++;
        if (i == len) return len;
      }
    }
    // text[i] is NUL or the first byte of a character beyond ASCII.
    unsigned char lead = (unsigned char)text[i];
    if (!lead) return i;
    // U+0080 to U+07FF: a lead byte C2-DF and one continuation byte.
    if (lead < 0xC2 || lead > 0xDF || i + 1 >= len || ((unsigned char)text[i + 1] & 0xC0) != 0x80)
      break;
    i += 2;
  }
  const char* nul = (const char*)memchr(text + i, 0, len - i);
  uint32_t n = nul ? (uint32_t)(nul - text) : len;
  if (!plat::isValidUtf8(text + i, text + n)) throw BedException("BED decode error");
  return n;
}

BedRef BedDecoder::element(BedReader& r) {
  Depth d(r.depth_);
  enter(r);
  return dispatch(r, r.src_->readU8());
}

inline BedRef BedDecoder::dispatch(BedReader& r, uint8_t h) {
  if ((h & 0xE0) == 0xE0) return composite(r, h & 0x1F);
  if (h & 0x80) return variable(r, h);
  return fixed(r, h);
}

const BedTableString& BedDecoder::backReference(BedReader& r, uint64_t index) {
  if (index < r.outer_ || index - r.outer_ >= r.table_.size())
    throw BedException("BED decode error");
  return r.table_[index - r.outer_];
}

const BedTableString& BedDecoder::literal(BedReader& r, uint32_t len) {
  rdr::InStream& in = *r.src_;
  const char* text;
  // A reader over a block goes through BedMemDecoder.
  if (in.nUnread() >= (int64_t)len) {
    char* copy = r.pool_.alloc(len ? len : 1);
    in.readBytes(copy, (int)len);
    text = copy;
  } else {
    // Gathered as it arrives, then kept in the pool (which is wiped).
    plat::MBuf<unsigned char> bytes = block(in, len, nullptr, 0);
    bytes.setSecure(true);
    char* copy = r.pool_.alloc(len ? len : 1);
    if (len) memcpy(copy, bytes.data(), len);
    text = copy;
  }
  uint32_t n = checkedTextLength(text, len);
  r.table_.push_back(BedTableString{text, n, 0});
  return r.table_.back();
}

BedRef BedDecoder::fixed(BedReader& r, uint8_t h) {
  int type = h & 0x1F;
  int w = h >> 5 & 3;
  uint64_t v = field(*r.src_, w);
  switch (type) {
  case 0: {
    const BedTableString& s = backReference(r, v);
    return BedRef(new BedString(s.text, s.len, s.hash));
  }
  case 1:
    return BedRef(new BedInt(signExtend(v, w)));
  case 2:
    if (w == 3) return BedRef(new BedTime(packedTime(v)));
    break;
  case 3:
    if (w == 0) return BedRef(BedBool::fromInt((int64_t)v));
    break;
  default:
    break;
  }
  return BedRef(unknownFixed(h, w, v));
}

BedRef BedDecoder::variable(BedReader& r, uint8_t h) {
  int type = h & 0x1F;
  int w = h >> 5 & 3;
  rdr::InStream& in = *r.src_;
  uint32_t len = length(in, w);
  checkVariable(r, len);
  if (type == 0) {
    const BedTableString& s = literal(r, len);
    return BedRef(new BedString(s.text, s.len, s.hash));
  }
  if (type == 1) return BedRef(new BedOpaque(block(in, len, nullptr, 0)));
  uint8_t prefix[9];
  int n = rawHead(prefix, h, w, len);
  return BedRef(new BedUnknown(block(in, len, prefix, n)));
}

int64_t BedDecoder::count(BedReader& r) {
  int64_t c;
  {
    Depth d(r.depth_);
    enter(r);
    rdr::InStream& in = *r.src_;
    uint8_t h = in.readU8();
    if ((h & 0x9F) == 0x01) {  // a fixed integer: read in place
      int w = h >> 5 & 3;
      c = signExtend(field(in, w), w);
    } else {
      BedRef v = dispatch(r, h);
      c = v->asInt().value;  // never an integer here: throws BedBadType
    }
  }
  int64_t consumed = r.consumed();
  if (c < 0 || c > MaxCount || c * 8 >= r.maxSize_ || c * 8 + consumed >= r.maxSize_)
    throw BedException("BED composite bad length");
  return c;
}

const BedTableString& BedDecoder::key(BedReader& r) {
  Depth d(r.depth_);
  enter(r);
  rdr::InStream& in = *r.src_;
  uint8_t h = in.readU8();
  if ((h & 0xE0) != 0xE0) {
    if ((h & 0x9F) == 0x00) return backReference(r, field(in, h >> 5 & 3));
    if ((h & 0x9F) == 0x80) {
      uint32_t len = length(in, h >> 5 & 3);
      checkVariable(r, len);
      return literal(r, len);
    }
  }
  BedRef v = dispatch(r, h);
  v->asString();  // not a string: throws BedBadType
  throw BedBadType();
}

BedRef BedDecoder::composite(BedReader& r, uint8_t type) {
  int64_t n = count(r);
  if (type == 0) {
    if (n & 1) throw BedException("BED map bad length");
    n /= 2;
    BedMap* m = new BedMap;
    BedRef ref(m);
    m->entries.reserve(reserveFor(r, n, 2 * MinElementBytes));
    DuplicateKeys keys;
    for (int64_t i = 0; i < n; i++) {
      const BedTableString& entry = key(r);
      if (!keys.add(entry)) throw BedException("BED decode error");
      const char* text = entry.text;  // the table may move while the value is decoded
      uint32_t len = entry.len;
      uint32_t hash = entry.hash;
      BedRef v = element(r);
      m->entries.emplace_back(text, len, hash, std::move(v));
    }
    return ref;
  }
  BedRef ref;
  BedSeq::Elements& members = newMembers(ref, type);
  members.reserve(reserveFor(r, n, MinElementBytes));
  for (int64_t i = 0; i < n; i++) members.push_back(element(r));
  return ref;
}

// ----------------------------------------------------------- memory reader

// The decoding steps of BedDecoder over a block in memory (the reader is its
// own source): the same checks in the same order, reading through a cursor
// of its own rather than one stream call per field, and placing each value
// straight into the handle that keeps it.
class BedMemDecoder {
public:
  explicit BedMemDecoder(BedReader& r)
      : r_(r), p_(r.ptr), end_(r.end), start_(r.memStart_), max_(r.maxSize_), outer_(r.outer_),
        stop_(end_ - start_ >= max_ ? start_ + max_ : end_), table_(r.table_.data()),
        tableSize_(r.table_.size()) {
    for (KnownKeys& k : known_) k.count = 0;
  }

  // One element at the reader's position; the reader then stands after it.
  BedRef run() {
    BedRef v;
    element(v, r_.depth_);
    r_.ptr = p_;
    return v;
  }

private:
  [[noreturn]] __attribute__((noinline)) static void fail(const char* message) {
    throw BedException(message);
  }
  // As the reader's own memory input at its end.
  [[noreturn]] __attribute__((noinline)) static void truncated() {
    throw rdr::EndOfStream("End of in-memory input stream");
  }

  void need(size_t n) {
    if ((size_t)(end_ - p_) < n) truncated();
  }
  int64_t consumed() const { return p_ - start_; }
  // Steps 1-2 of an element whose parent is at the given depth, then its
  // header byte.
  uint8_t enter(int depth) {
    if (depth >= MaxDepth) fail("Unsupported nesting");
    if (p_ >= stop_) cannotEnter();
    return *p_++;
  }
  // At stop_: too large, else at the end.
  [[noreturn]] __attribute__((noinline)) void cannotEnter() const {
    if (consumed() >= max_) fail("BED data too large");
    truncated();
  }
  // The 2^w-byte field at the position, big-endian: a byte, or one 8-byte
  // load while 8 bytes are left, else byte by byte.
  uint64_t field(int w) {
    if (w == 0) {
      if (p_ == end_) truncated();
      return *p_++;
    }
    size_t n = (size_t)1 << w;
    if ((size_t)(end_ - p_) < 8) return shortField(n);
    uint64_t x;
    memcpy(&x, p_, 8);
    p_ += n;
    return __builtin_bswap64(x) >> (64 - 8 * n);
  }
  __attribute__((noinline)) uint64_t shortField(size_t n) {
    need(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) v = v << 8 | p_[i];
    p_ += n;
    return v;
  }
  // A variable length: w is 0, 1 or 2 (3 would be a composite header).
  uint32_t length(int w) { return (uint32_t)field(w); }
  void checkVariable(uint32_t len) {
    if ((int64_t)len >= max_ || (int64_t)len + consumed() >= max_)
      fail("BED variable data too large");
  }
  size_t reserveFor(int64_t count, int64_t bytesEach) const {
    return (size_t)std::min(count, (int64_t)(end_ - p_) / bytesEach);
  }

  // packedTime, remembering the last date: the times of one message tend to
  // fall on a few days.
  int64_t time(uint64_t packed) {
    uint64_t date = packed >> 38;  // day, month, year and the bits that must be 0
    int ms = (int)(packed >> 11 & 0x3FF);
    int sec = (int)(packed >> 21 & 0x3F);
    int min = (int)(packed >> 27 & 0x3F);
    int hour = (int)(packed >> 33 & 0x1F);
    if (date != lastDate_ || ms > 999 || sec > 60 || min > 59 || hour > 23) {
      int64_t t = packedTime(packed);
      lastDate_ = date;
      lastMidnight_ = packedTime(packed & ~(((uint64_t)1 << 38) - 1));
      return t;
    }
    int offset = (int)(packed & 0x7FF);
    if (offset & 0x400) offset -= 0x800;
    return lastMidnight_ + ((int64_t)hour * 3600 + min * 60 + sec) * TicksPerSecond +
           (int64_t)ms * TicksPerMs - (int64_t)offset * TicksPerMinute;
  }

  const BedTableString& backReference(uint64_t index) {
    // Below outer_ the difference wraps round past any table size.
    if (index - outer_ >= tableSize_) fail("BED decode error");
    return table_[index - outer_];
  }
  // The block outlives the reader's table: texts are referred to in place.
  const BedTableString& literal(uint32_t len) {
    need(len);
    const char* text = (const char*)p_;
    p_ += len;
    uint32_t n = checkedTextLength(text, len);
    std::vector<BedTableString>& table = r_.table_;
    table.push_back(BedTableString{text, n, 0});
    table_ = table.data();
    tableSize_ = table.size();
    return table.back();
  }

  void element(BedRef& out, int depth) { dispatch(out, enter(depth), depth + 1); }
  // depth: the element's own level.
  void dispatch(BedRef& out, uint8_t h, int depth) {
    if ((h & 0xE0) == 0xE0)
      composite(out, h & 0x1F, depth);
    else if (h & 0x80)
      variable(out, h);
    else
      fixed(out, h);
  }
  void fixed(BedRef& out, uint8_t h);
  // Times and unknown kinds.
  __attribute__((noinline)) void otherFixed(BedRef& out, uint8_t h, uint64_t v);
  void variable(BedRef& out, uint8_t h);
  void composite(BedRef& out, uint8_t type, int depth);
  // An entry with that key, its value decoded into it.
  void mapEntry(BedMap* m, const BedTableString& key, int depth) {
    // The entry is in place before its value is decoded into it; a
    // failure frees the whole map anyway.
    m->entries.emplace_back(key.text, key.len, key.hash);
    element(m->entries.back().value, depth);
  }
  __attribute__((noinline)) void checkedEntries(BedMap* m, int64_t i, int64_t n,
                                                const BedTableString& first, uint32_t firstIndex,
                                                int depth);
  // A composite's count: mostly a fixed integer, read here; the rest in
  // otherCount.
  int64_t count(int depth) {
    uint8_t h = enter(depth);
    int64_t c;
    if ((h & 0x9F) == 0x01) {
      int w = h >> 5 & 3;
      c = signExtend(field(w), w);
    } else {
      c = otherCount(h, depth);
    }
    if (c < 0 || c > MaxCount || c * 8 >= max_ || c * 8 + consumed() >= max_)
      fail("BED composite bad length");
    return c;
  }
  __attribute__((noinline)) int64_t otherCount(uint8_t h, int depth);
  // A map key: mostly a back-reference, read here; the rest in otherKey.
  const BedTableString& key(int depth) {
    uint8_t h = enter(depth);
    if ((h & 0x9F) == 0x00) return backReference(field(h >> 5 & 3));
    return otherKey(h, depth);
  }
  __attribute__((noinline)) const BedTableString& otherKey(uint8_t h, int depth);

  BedReader& r_;
  const uint8_t* p_;
  const uint8_t* const end_;
  const uint8_t* const start_;
  const int64_t max_;
  const uint64_t outer_;
  // Where the next element can no longer start: the end of the input, or
  // sooner where it would be too large.
  const uint8_t* const stop_;
  // The reader's string table as it stands.
  const BedTableString* table_;
  size_t tableSize_;
  // Per level, the keys of the last map there that had distinct keys (up
  // to Max), as indexes into the table.
  struct KnownKeys {
    static const int Max = 16;
    uint32_t count;
    uint32_t index[Max];
  };
  KnownKeys known_[MaxDepth + 1];
  uint64_t lastDate_ = ~(uint64_t)0;  // none yet
  int64_t lastMidnight_ = 0;          // the point in time of lastDate_ at 00:00 UTC
};

void BedMemDecoder::fixed(BedRef& out, uint8_t h) {
  int type = h & 0x1F;
  int w = h >> 5 & 3;
  uint64_t v = field(w);
  if (type == 0) {
    const BedTableString& s = backReference(v);
    out.reset(new BedString(s.text, s.len, s.hash));
  } else if (type == 1) {
    out.reset(new BedInt(signExtend(v, w)));
  } else if (h == 0x03) {
    if (v > 1) fail("BED decode error");  // as BedBool::fromInt
    out.reset(new BedBool(v == 1));
  } else {
    otherFixed(out, h, v);
  }
}

void BedMemDecoder::otherFixed(BedRef& out, uint8_t h, uint64_t v) {
  int type = h & 0x1F;
  int w = h >> 5 & 3;
  if (type == 2 && w == 3) {
    out.reset(new BedTime(time(v)));
  } else {
    out.reset(unknownFixed(h, w, v));
  }
}

void BedMemDecoder::variable(BedRef& out, uint8_t h) {
  int type = h & 0x1F;
  int w = h >> 5 & 3;
  uint32_t len = length(w);
  checkVariable(len);
  if (type == 0) {
    const BedTableString& s = literal(len);
    out.reset(new BedString(s.text, s.len, s.hash));
    return;
  }
  need(len);
  if (type == 1) {
    out.reset(new BedOpaque(p_, (int)len));
    p_ += len;
    return;
  }
  uint8_t head[9];
  int n = rawHead(head, h, w, len);
  plat::MBuf<unsigned char> raw(n + (int)len);
  unsigned char* d = raw.data();
  memcpy(d, head, n);
  if (len) memcpy(d + n, p_, len);
  p_ += len;
  out.reset(new BedUnknown(std::move(raw)));
}

int64_t BedMemDecoder::otherCount(uint8_t h, int depth) {
  BedRef v;
  dispatch(v, h, depth + 1);
  return v->asInt().value;  // never an integer here: throws BedBadType
}

const BedTableString& BedMemDecoder::otherKey(uint8_t h, int depth) {
  if ((h & 0x9F) == 0x80 && (h & 0xE0) != 0xE0) {
    uint32_t len = length(h >> 5 & 3);
    checkVariable(len);
    return literal(len);
  }
  BedRef v;
  dispatch(v, h, depth + 1);
  v->asString();  // not a string: throws BedBadType
  throw BedBadType();
}

// Entries from the i-th on, whose key is at hand, each key checked
// against all before it.
void BedMemDecoder::checkedEntries(BedMap* m, int64_t i, int64_t n, const BedTableString& first,
                                   uint32_t firstIndex, int depth) {
  KnownKeys& known = known_[depth];
  DuplicateKeys keys;
  for (int64_t j = 0; j < i; j++) keys.add(table_[known.index[j]]);
  known.count = 0;
  const BedTableString* entry = &first;
  uint32_t index = firstIndex;
  for (;;) {
    if (!keys.add(*entry)) fail("BED decode error");
    if (i < KnownKeys::Max) known.index[i] = index;
    mapEntry(m, *entry, depth);
    if (++i == n) break;
    entry = &key(depth);
    index = (uint32_t)(entry - table_);
  }
  if (n <= KnownKeys::Max) known.count = (uint32_t)n;
}

void BedMemDecoder::composite(BedRef& out, uint8_t type, int depth) {
  int64_t n = count(depth);
  if (type == 0) {
    if (n & 1) fail("BED map bad length");
    n /= 2;
    BedMap* m = new BedMap;
    out.reset(m);
    m->entries.reserve(reserveFor(n, 2 * MinElementBytes));
    // Keys that repeat, in order, those of the last map at this level
    // that was found to have distinct keys are distinct; from the first
    // that does not, every key is checked.
    KnownKeys& known = known_[depth];
    int64_t i = 0;
    for (; i < n; i++) {
      const BedTableString& entry = key(depth);
      uint32_t index = (uint32_t)(&entry - table_);
      if (i >= known.count || known.index[i] != index) {
        checkedEntries(m, i, n, entry, index, depth);
        return;
      }
      mapEntry(m, entry, depth);
    }
    return;
  }
  BedSeq::Elements& members = newMembers(out, type);
  members.reserve(reserveFor(n, MinElementBytes));
  for (int64_t i = 0; i < n; i++) {
    members.emplace_back();
    element(members.back(), depth);
  }
}

BedRef bedDecodeElement(BedReader& r) {
  if (r.fromMemory()) return BedMemDecoder(r).run();
  return BedDecoder::element(r);
}

namespace {

bool isBedContentType(const char* contentType) {
  if (!strcmp(contentType, bedContentType) || !strcmp(contentType, "application/octet-stream"))
    return true;
  plat::String copy(contentType);
  plat::strTrimLeft(copy.buf());
  plat::strTrimRight(copy.buf());
  copy.toLowerAscii();
  return !strcmp(copy.get(), bedContentType) || !strcmp(copy.get(), "application/octet-stream");
}

} // namespace

BedRef decodeBed(BedReader& r, const char* contentType, bool requireMap) {
  if (contentType && !isBedContentType(contentType))
    throw BedException("Unknown Content-Type");
  // The tree is placed in a node arena.
  plat::NodeArena arena((size_t)std::max<int64_t>(0, r.source()->nUnread()));
  plat::NodeArena::Current current(arena);
  BedRef root;
  try {
    root = bedDecodeElement(r);
  } catch (const rdr::EndOfStream&) {
    throw BedException("Truncated BED");
  }
  if (requireMap) root->asMap();
  if (r.fromMemory() && !r.atEnd()) throw BedException("Trailing bytes after BED");
  return root;
}

BedRef decodeBed(const void* data, int len, const char* contentType, bool requireMap) {
  BedReader r(len, data);
  return decodeBed(r, contentType, requireMap);
}

BedView bedFindInMap(int len, const void* data, const char* key) {
  const unsigned char* bytes = (const unsigned char*)data;
  if (len < 1) throw rdr::EndOfStream("End of in-memory input stream");
  if (bytes[0] != 0xE0) throw BedException("BED data not a map");
  BedReader r(len - 1, bytes + 1);
  BedRef countRef = bedDecodeElement(r);
  int64_t n = countRef->asInt().value;
  if (n < 0 || (n & 1)) throw BedException("BED decode error");
  n /= 2;
  for (int64_t i = 0; i < n; i++) {
    BedRef k = bedDecodeElement(r);
    const char* text = k->asString().get();
    int start = r.pos();
    uint32_t before = (uint32_t)r.tableSize();
    bedDecodeElement(r);
    if (key && !strcmp(text, key))
      return BedView{r.pos() - start, bytes + 1 + start, before, (int)i};
  }
  throw BedException(1, "BED key '%s' not found", key ? key : "(null)");
}

// ------------------------------------------------------------------ writer

void BedWriter::writeSigned(uint8_t type, int64_t v) {
  out->check(9);
  uint8_t* p = out->ptr;
  if (v >= -128 && v <= 127) {
    p[0] = type;
    p[1] = (uint8_t)v;
    out->ptr = p + 2;
  } else if (v >= -32768 && v <= 32767) {
    p[0] = type | 0x20;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)v;
    out->ptr = p + 3;
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    p[0] = type | 0x40;
    for (int i = 0; i < 4; i++) p[1 + i] = (uint8_t)((uint64_t)v >> (24 - 8 * i));
    out->ptr = p + 5;
  } else {
    p[0] = type | 0x60;
    for (int i = 0; i < 8; i++) p[1 + i] = (uint8_t)((uint64_t)v >> (56 - 8 * i));
    out->ptr = p + 9;
  }
}

void BedWriter::writeUnsigned(uint8_t type, uint64_t v) {
  out->check(9);
  uint8_t* p = out->ptr;
  int n, w;
  if (v < 256) {
    n = 1, w = 0;
  } else if (v <= 65535) {
    n = 2, w = 1;
  } else if (v <= 0xFFFFFFFFull) {
    n = 4, w = 2;
  } else {
    n = 8, w = 3;
  }
  p[0] = (uint8_t)(type | w << 5);
  for (int i = 0; i < n; i++) p[1 + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
  out->ptr = p + 1 + n;
}

void BedWriter::writeVarHeader(uint8_t type, uint32_t len) {
  out->check(5);
  uint8_t* p = out->ptr;
  if (len <= 255) {
    p[0] = 0x80 | type;
    p[1] = (uint8_t)len;
    out->ptr = p + 2;
  } else if (len <= 65535) {
    p[0] = 0xA0 | type;
    p[1] = (uint8_t)(len >> 8);
    p[2] = (uint8_t)len;
    out->ptr = p + 3;
  } else {
    p[0] = 0xC0 | type;
    p[1] = (uint8_t)(len >> 24);
    p[2] = (uint8_t)(len >> 16);
    p[3] = (uint8_t)(len >> 8);
    p[4] = (uint8_t)len;
    out->ptr = p + 5;
  }
}

void BedWriter::writeString(const char* s, size_t len, uint32_t hash) { writeString(s, len, hash, false); }

void BedWriter::writeString(const char* s, size_t len, uint32_t hash, bool stays) {
  if (!s) s = "";
  if (!hash) hash = detail::bedHashText(s, len);  // 0 marks an empty slot
  int64_t i = index_.find(s, (uint32_t)len, hash);
  if (i >= 0) {
    writeUnsigned(0, (uint64_t)i);
    return;
  }
  const char* kept = s;
  if (!stays) {
    char* copy = pool_.alloc(len ? len : 1);
    memcpy(copy, s, len);
    kept = copy;
  }
  index_.add(kept, (uint32_t)len, hash);
  writeVarHeader(0, (uint32_t)len);
  out->writeBytes(s, (int)len);
}

static void requireValue(const BedRef& v) {
  if (!v) throw BedException("BED value missing");
}

void BedInt::encode(BedWriter& w) const { w.writeSigned(1, value); }

void BedBool::encode(BedWriter& w) const {
  w.out->check(2);
  w.out->ptr[0] = 0x03;
  w.out->ptr[1] = value ? 1 : 0;
  w.out->ptr += 2;
}

void BedTime::encode(BedWriter& w) const {
  struct tm tm;
  plat::timeToTmUtc(tm, value);
  int64_t year = (int64_t)tm.tm_year + 1900;
  if (year < 0 || year > 0x3FFF) throw BedException("BED time out of range");
  int64_t ms = floorDivI(value, TicksPerMs) % 1000;
  if (ms < 0) ms += 1000;
  uint64_t packed = (uint64_t)ms << 11 | (uint64_t)tm.tm_sec << 21 | (uint64_t)tm.tm_min << 27 |
                    (uint64_t)tm.tm_hour << 33 | (uint64_t)tm.tm_mday << 38 |
                    (uint64_t)(tm.tm_mon + 1) << 43 | (uint64_t)year << 47;
  w.writeUnsigned(2, packed);
}

void BedString::encode(BedWriter& w) const {
  w.writeTreeText(value.c_str(), (size_t)value.length(), value.hash());
}

void BedOpaque::encode(BedWriter& w) const {
  if (data.length() < 0) throw BedException("BED value bad length");
  w.writeVarHeader(1, (uint32_t)data.length());
  w.out->writeBytes(data.data(), data.length());
}

void BedMap::encode(BedWriter& w) const {
  w.out->writeU8(0xE0);
  w.writeSigned(1, (int64_t)entries.size() * 2);
  for (const BedMapEntry& e : entries) {
    w.writeTreeText(e.key.c_str(), e.key.length(), e.key.hash());
    requireValue(e.value);
    e.value->encode(w);
  }
}

void BedSeq::encode(BedWriter& w) const {
  w.out->writeU8(0xE1);
  w.writeSigned(1, (int64_t)elements.size());
  for (const BedRef& v : elements) {
    requireValue(v);
    v->encode(w);
  }
}

void BedUnknown::encode(BedWriter& w) const {
  if (isRaw()) {
    w.out->writeBytes(raw.data(), raw.length());
    return;
  }
  w.out->writeU8((uint8_t)(0xE0 | (type & 0x1F)));
  w.writeSigned(1, (int64_t)children.size());
  for (const BedRef& v : children) {
    requireValue(v);
    v->encode(w);
  }
}

void encodeBed(const BedValue& v, rdr::OutStream* out) {
  BedWriter w(out);
  w.wholeTree_ = true;  // v is the message, and const while it is written
  v.encode(w);
}

plat::MBuf<unsigned char> encodeBed(const BedValue& v) {
  rdr::MemOutStream out;
  encodeBed(v, &out);
  return out.takeData();
}

} // namespace hosted
