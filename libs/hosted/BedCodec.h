#pragma once
// The BED byte format: decoding into the value tree and encoding back.
//
// A message is one element. Its header byte says composite (top three bits
// set: map, sequence or an unknown composite, then a count element and the
// members), variable-length (bit 7: a 1/2/4-byte length and that many bytes:
// strings, byte strings, unknown types) or fixed (a 1/2/4/8-byte field:
// string back-references, integers, times, booleans, unknown types). Each
// message has one table of strings: every literal string (value or map key)
// is added in stream order and later equal strings are written as their
// table index. Multi-byte numbers are big-endian.
//
// The decoder is meant for untrusted input: lengths and counts are checked
// against "_MaxBedSize" before anything is read or kept, storage grows with
// the members that actually arrive, nesting stops at 32 levels, and every
// failure is a BedException.

#include "libs/hosted/Bed.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/base/rdr/TextWriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hosted {

// "application/vnd.zezuvuz.bed"
extern const char* const bedContentType;

// "_MaxBedSize": the largest message a decoder accepts, in bytes.
extern plat::IntParameter maxBedSize;

namespace detail {

// Text storage that never moves what it holds: chunks that are only
// released with the pool.
class TextPool {
public:
  TextPool() = default;
  ~TextPool();
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  // Room for n bytes; valid until the pool goes.
  char* alloc(size_t n);

private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t size;
  };
  std::vector<Chunk> chunks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_ = 512;
};

// One string of a message's table: the text (not NUL-terminated here) and
// its length; hash is filled on first use.
struct BedTableString {
  const char* text;
  uint32_t len;
  mutable uint32_t hash;
};

// A message's string table on the writing side: texts (kept elsewhere)
// and their indexes, found by text through open addressing.
class BedStringIndex {
public:
  // The index of an equal text, or -1.
  int64_t find(const char* text, uint32_t len, uint32_t hash) const;
  // Adds a text (which must stay where it is) under the next index.
  uint32_t add(const char* text, uint32_t len, uint32_t hash);
  uint32_t size() const { return count_; }

private:
  // Slots hold only the hash and the index, so that a probe stays in a few
  // cache lines; the texts are looked up by index on a hash match.
  struct Slot {
    uint32_t hash;  // 0: empty (hashes are never 0)
    uint32_t index;
  };
  struct Text {
    const char* text;
    uint32_t len;
  };
  // A hash's first slot: its low bit is always set, so the bits above it
  // spread the texts.
  static size_t home(uint32_t hash, size_t mask) { return (hash >> 1) & mask; }
  void place(const Slot& slot);
  void grow();
  std::vector<Slot> slots_;
  std::vector<Text> texts_;
  uint32_t count_ = 0;
};

} // namespace detail

// The decoder of one message. It reads from a source stream: any input
// stream, or its own in-memory input over a block (then it is the source
// itself). Its string table and counters belong to that one message.
class BedReader : public rdr::MemInStream {
public:
  // Decodes from src, starting at its current position.
  explicit BedReader(rdr::InStream* src);
  // Decodes from len bytes at data (not copied; they must outlive the
  // reader).
  BedReader(int len, const void* data);
  ~BedReader() override;

  rdr::InStream* source() const { return src_; }
  bool fromMemory() const { return src_ == this; }
  // For a value taken out of a larger message (bedFindInMap): the message
  // had n strings before it. Back-references are then numbered as in the
  // whole message, and one to any of those n strings, which lie outside
  // the bytes read here, is refused ("BED decode error"). Set before
  // decoding.
  void setOuterStrings(uint32_t n) { outer_ = n; }
  int maxSize() const { return maxSize_; }

  // Strings of the table so far, in order of addition.
  size_t tableSize() const { return table_.size(); }

private:
  friend class BedDecoder;
  friend class BedMemDecoder;

  int64_t consumed() {
    if (src_ == this) return ptr - memStart_;
    return (int64_t)src_->pos() - startPos_;
  }

  rdr::InStream* src_;
  const uint8_t* memStart_ = nullptr;
  std::vector<detail::BedTableString> table_;
  detail::TextPool pool_;
  int startPos_;
  int maxSize_;
  int depth_ = 0;
  uint32_t outer_ = 0;
};

// The writer context of one message: the destination, the string table of
// the encoding (empty at the start of every message) and the indent of the
// text form.
class BedWriter {
public:
  explicit BedWriter(rdr::OutStream* out) : text(out), out(out) {}
  BedWriter(const BedWriter&) = delete;
  BedWriter& operator=(const BedWriter&) = delete;

  // A string value or map key: a back-reference when an equal text was
  // written before in this message, else the literal (added to the table).
  void writeString(const char* s, size_t len) { writeString(s, len, detail::bedHashText(s, len)); }
  void writeString(const char* s, size_t len, uint32_t hash);
  void writeKey(const BedKey& k) { writeString(k.c_str(), k.length(), k.hash()); }
  // A string or key of the tree being written. When the whole message is
  // one tree that lives until it is written (encodeBed), the table refers to
  // the tree's own texts; otherwise it keeps copies, as writeString does.
  void writeTreeText(const char* s, size_t len, uint32_t hash) { writeString(s, len, hash, wholeTree_); }
  // Header byte 0x01/0x21/0x41/0x61 (type | width) then v in the smallest
  // signed width.
  void writeSigned(uint8_t type, int64_t v);
  // As writeSigned, unsigned widths.
  void writeUnsigned(uint8_t type, uint64_t v);
  // Variable element header: 0x80/0xA0/0xC0 | type with the length.
  void writeVarHeader(uint8_t type, uint32_t len);
  size_t tableSize() const { return index_.size(); }

  rdr::TextWriter text;
  rdr::OutStream* out;
  int indent = 0;

private:
  friend void encodeBed(const BedValue& v, rdr::OutStream* out);
  void writeString(const char* s, size_t len, uint32_t hash, bool stays);

  bool wholeTree_ = false;
  detail::BedStringIndex index_;
  detail::TextPool pool_;
};

// Decodes one element at the reader's position (the top level, and
// recursively counts, keys, values and members).
BedRef bedDecodeElement(BedReader& r);

// Decodes one message. contentType (when not null) must be the BED media
// type or "application/octet-stream" (blanks around it and letter case
// ignored); with requireMap the root must be a map. The end of the input
// inside the message is "Truncated BED"; a reader over memory must have
// used up the block ("Trailing bytes after BED"), a reader over another
// stream leaves it after the element.
BedRef decodeBed(BedReader& r, const char* contentType, bool requireMap);
// The same over len bytes at data.
BedRef decodeBed(const void* data, int len, const char* contentType, bool requireMap);

// The whole encoding of v as one message.
plat::MBuf<unsigned char> encodeBed(const BedValue& v);
// Writes v as one message to out.
void encodeBed(const BedValue& v, rdr::OutStream* out);

struct BedView {
  int length;
  const unsigned char* data;
  // Strings in the message's table before the value (see
  // BedReader::setOuterStrings) and the entry's place among the map's
  // entries.
  uint32_t stringsBefore;
  int entryIndex;
};

// The encoded bytes of the value under key in the encoded map at data: a
// view into the given bytes from the value's header byte to its last byte.
// Back-references in it refer to strings earlier in the whole message.
// Entries after the one found are not read. Errors: "BED data not a map",
// "BED decode error" (odd or negative count), "BED key '%s' not found", the
// element checks of the decoder, and rdr::EndOfStream when the bytes end
// before the key.
BedView bedFindInMap(int len, const void* data, const char* key);

} // namespace hosted
