#pragma once
// The shared record behind xml::Node handles; private to the xml module.

#include "zudadu/base/plat/NodeArena.h"
#include "zudadu/base/xml/Parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace xml {

// Texts held by nodes come from nodeText (inside the parser's arena while
// a parse runs on this thread, else from the heap), or are placed by the
// parser inside their node's own record. Every such storage carries a word
// before the text (see plat::NodeArena); a text placed in its record has
// there the address of inRecordMark and goes with the record.
extern const char inRecordMark;
inline bool isInRecord(const char* p) {
  const void* word;
  memcpy(&word, p - sizeof(void*), sizeof word);
  return word == &inRecordMark;
}
struct NodeTextDeleter {
  void operator()(char* p) const {
    if (!isInRecord(p)) plat::nodeFree(p);
  }
};
using OwnedText = std::unique_ptr<char, NodeTextDeleter>;

// Heap copy (malloc) of len bytes, or of the whole text when len < 0; a
// null text gives null. Exhaustion is fatal.
char* dupText(const char* text, int len = -1);
// The same as a node's text (freed by OwnedText).
char* nodeText(const char* text, int len = -1);

// A node's array of items: in storage of its own (nodeAllocate), or in
// room the parser set aside inside the node's record, which the array
// leaves (without freeing it) when it outgrows it.
template <typename T>
class NodeVector {
public:
  using iterator = T*;
  using const_iterator = const T*;

  NodeVector() = default;
  NodeVector(const NodeVector&) = delete;
  NodeVector& operator=(const NodeVector&) = delete;
  ~NodeVector() {
    clear();
    release();
  }

  // Takes room for cap items that the array does not own; it must be empty.
  void adopt(T* room, size_t cap) {
    if (cap > MaxItems) throw std::bad_array_new_length();
    release();
    p_ = room;
    cap_ = (uint32_t)cap;
    borrowed_ = true;
  }

  // The same for room already holding n constructed items.
  void adoptFilled(T* room, size_t n) {
    adopt(room, n);
    n_ = (uint32_t)n;
  }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T& back() { return p_[n_ - 1]; }
  const T& back() const { return p_[n_ - 1]; }

  void clear() {
    for (size_t i = n_; i > 0; i--) p_[i - 1].~T();
    n_ = 0;
  }
  void reserve(size_t cap) {
    if (cap > cap_) grow(cap);
  }
  template <typename... A>
  T& emplace_back(A&&... args) {
    if (n_ == cap_) {
      // The arguments may refer to an item that the growth moves.
      T item(std::forward<A>(args)...);
      grow(n_ ? 2 * (size_t)n_ : 4);
      return *new (p_ + n_++) T(std::move(item));
    }
    return *new (p_ + n_++) T(std::forward<A>(args)...);
  }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  void push_back(const T& v) { emplace_back(v); }
  void pop_back() { p_[--n_].~T(); }
  T* insert(T* pos, T&& v) {
    size_t at = (size_t)(pos - p_);
    emplace_back(std::move(v));
    for (size_t i = n_ - 1; i > at; i--) std::swap(p_[i], p_[i - 1]);
    return p_ + at;
  }
  T* insert(T* pos, const T& v) { return insert(pos, T(v)); }
  T* erase(T* pos) {
    for (T* q = pos; q + 1 < p_ + n_; q++) *q = std::move(q[1]);
    pop_back();
    return pos;
  }
  void swap(NodeVector& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    uint32_t cap = cap_, borrowed = borrowed_;
    cap_ = o.cap_;
    borrowed_ = o.borrowed_;
    o.cap_ = cap;
    o.borrowed_ = borrowed;
  }

private:
  void grow(size_t cap) {
    if (cap > MaxItems) throw std::bad_array_new_length();
    T* q = static_cast<T*>(plat::nodeAllocate(cap * sizeof(T)));
    for (size_t i = 0; i < n_; i++) {
      new (q + i) T(std::move(p_[i]));
      p_[i].~T();
    }
    release();
    p_ = q;
    cap_ = (uint32_t)cap;
  }
  void release() {
    if (p_ && !borrowed_) plat::nodeFree(p_);
    p_ = nullptr;
    cap_ = 0;
    borrowed_ = false;
  }

  static constexpr size_t MaxItems = 0x7fffffff;
  T* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ : 31 = 0;
  uint32_t borrowed_ : 1 = 0;
};

struct AttrRec {
  OwnedText name;
  OwnedText value;
};

struct ClearRec {
  OwnedText value;
  const char* openTag;
  const char* closeTag;
};

struct NodeData {
  OwnedText name;  // null for the nameless document root
  bool isDeclaration = false;
  NodeData* parent = nullptr;  // not owning
  NodeVector<Node> children;
  NodeVector<OwnedText> texts;
  NodeVector<ClearRec> clears;
  NodeVector<AttrRec> attributes;
  NodeVector<int> order;  // index * 4 + kind (0 child, 2 text, 3 clear)
  int refCount = 0;

  // Records are placed like their texts (see nodeText).
  static void* operator new(size_t size) { return plat::nodeAllocate(size); }
  // The parser places a record with its content in one piece.
  static void* operator new(size_t, void* place) { return place; }
  static void operator delete(void* p) noexcept { plat::nodeFree(p); }

  // Drops all content: children lose their parent link and the reference
  // this record held.
  void clearContent();
  // Nesting below this record (0 for a leaf); stops counting at limit.
  int height(int limit) const;
  // Levels above this record (0 for a root).
  int depth() const;
};

// Frees the record when its count reaches zero.
void releaseNodeData(NodeData* d);

// Inserts an order entry for a new item of that kind at position; returns
// the index in the kind's array at which the item must be inserted.
int insertOrderEntry(NodeData* d, int kind, int count, int position);
// Removes the order entry of item index of that kind and renumbers.
void removeOrderEntry(NodeData* d, int kind, int index);

// Process-wide options.
struct GlobalOptions {
  CharEncoding encoding = CharEncodingUTF8;
  bool utf8BomOnly = true;
  bool dropWhiteSpace = true;
  bool removeCommentsInMiddleOfText = true;
  const unsigned char* lengthTable;  // of the encoding
};
GlobalOptions& options();

// Advances over one character of the current encoding without passing the
// terminating NUL: a multi-byte character cut short by the end stops at
// the NUL.
inline const char* nextChar(const char* p, const unsigned char* table) {
  int n = table[(unsigned char)*p];
  for (int k = 1; k < n; k++)
    if (!p[k]) return p + k;
  return p + n;
}

} // namespace xml
