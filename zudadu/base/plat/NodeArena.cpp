#include "zudadu/base/plat/NodeArena.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace plat {

namespace {

// While the arena still places values in a block, the block's count holds
// this bias, so that nodes deleted meanwhile (a failed parse releases what
// it built) never bring it to zero.
constexpr uint64_t OpenBias = (uint64_t)1 << 62;

constexpr size_t MinBlock = 1024;
constexpr size_t MaxBlock = 64 * 1024;

} // namespace

namespace detail {
thread_local constinit NodeArena* currentNodeArena __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local constinit NodeFreeBatch nodeFreeBatch
    __attribute__((tls_model("initial-exec"))) = {&NodeArena::noBatchBlock, 0, 0};
} // namespace detail

using detail::currentNodeArena;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define NODE_ARENA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODE_ARENA_SANITIZED 1
#endif
#endif
#ifdef NODE_ARENA_SANITIZED
#define NODE_ARENA_NO_CACHE 1  // let the sanitizer see every block go
#endif

#ifndef NODE_ARENA_NO_CACHE
// Emptied full-size blocks wait here for the next parse on the thread that
// emptied them instead of going back to the general heap, which would hand
// the pages back to the system and fault them in afresh (zeroed) for the
// next document. The cache keeps up to MinCachedBlocks (8 MiB), or as many
// blocks as the last parse on the thread took when that was more, up to
// MaxCachedBlocks: parsing documents of one size over and over then takes
// no fresh pages at any size, while what waits idle is never more than the
// last document needed.
constexpr size_t MinCachedBlocks = 128;
constexpr size_t MaxCachedBlocks = 4096;  // 256 MiB

struct BlockCache {
  NodeBlock* head = nullptr;
  size_t count = 0;
  size_t limit = MinCachedBlocks;
  bool closed = false;
  // Frees what lies beyond the limit.
  void trim() noexcept {
    while (count > limit) {
      NodeBlock* n = head->nextFree;
      free(head);
      head = n;
      count--;
    }
  }
  ~BlockCache() {
    closed = true;
    limit = 0;
    trim();
  }
};
thread_local BlockCache blockCache;
#endif

// Node storage of MapThreshold bytes or more is mapped on its own: freeing
// it gives its pages straight back, where a heap block that large would
// first make the heap sweep up every small free chunk it holds.
constexpr size_t MapThreshold = 64 * 1024;
constexpr size_t PageSize = 4096;

// The last mapping freed on a thread waits here for the next node of about
// its size (the next document's largest vector, say), which then takes no
// fresh pages; a mapping that does not fit is made as before. While it
// waits, the sanitizer sees it as freed.
constexpr size_t MaxSpareMapping = 16 * 1024 * 1024;

struct SpareMapping {
  void* mem = nullptr;
  size_t size = 0;
  bool closed = false;
  void drop() noexcept {
    if (!mem) return;
#ifdef NODE_ARENA_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(mem, size);  // the addresses may be mapped again
#endif
    munmap(mem, size);
    mem = nullptr;
  }
  ~SpareMapping() {
    closed = true;
    drop();
  }
};
thread_local SpareMapping spareMapping;

} // namespace

// Marks a node mapped on its own: its header word points here, and the
// word before the header holds the mapping's size.
NodeBlock NodeArena::mappedMarker;
NodeBlock NodeArena::noBatchBlock;

void NodeArena::dropBlock(NodeBlock* b) noexcept {
#ifndef NODE_ARENA_NO_CACHE
  if (b->size == MaxBlock) {
    BlockCache& c = blockCache;
    if (!c.closed && c.count < c.limit) {
      b->nextFree = c.head;
      c.head = b;
      c.count++;
      return;
    }
  }
#endif
  free(b);
}

namespace {

void* takeBlock(size_t size) {
#ifndef NODE_ARENA_NO_CACHE
  if (size == MaxBlock) {
    BlockCache& c = blockCache;
    if (NodeBlock* b = c.head) {
      c.head = b->nextFree;
      c.count--;
      return b;
    }
  }
#endif
  void* mem = malloc(size);
  if (!mem) throw std::bad_alloc();
  return mem;
}

} // namespace

NodeArena::NodeArena(size_t sizeHint) {
  static_assert(MaxBlock == BlockRoom, "the inline path leaves what no block holds to allocateSlow");
  // A tree takes about two bytes of storage for every byte of text; a
  // small document gets one small block.
  size_t want = sizeHint * 2 + 256;
  blockSize_ = want < MinBlock ? MinBlock : want > MaxBlock ? MaxBlock : want;
}

NodeArena::~NodeArena() {
  retire();
#ifndef NODE_ARENA_NO_CACHE
  if (blockSize_ == MaxBlock) {
    BlockCache& c = blockCache;
    if (!c.closed) {
      c.limit = blocks_ < MinCachedBlocks ? MinCachedBlocks : blocks_ > MaxCachedBlocks ? MaxCachedBlocks : blocks_;
      c.trim();
    }
  }
#endif
}

void NodeArena::retire() noexcept {
  if (!block_) return;
  NodeBlock* b = block_;
  block_ = nullptr;
  next_ = end_ = nullptr;
  uint64_t add = made_ - OpenBias;  // wraps: subtracts the bias
  made_ = 0;
  if (b->live.fetch_add(add, std::memory_order_acq_rel) + add == 0) dropBlock(b);
}

void NodeArena::newBlock() {
  retire();
  void* mem = takeBlock(blockSize_);
  ++blocks_;
  NodeBlock* b = new (mem) NodeBlock{};
  b->live.store(OpenBias, std::memory_order_relaxed);
  b->size = blockSize_;
  block_ = b;
  next_ = (char*)mem + ((sizeof(NodeBlock) + 15) & ~(size_t)15);
  end_ = (char*)mem + blockSize_;
}

// A node that does not fit the block being filled (or is too large for
// any block).
void* NodeArena::allocateSlow(size_t size) {
  if (size >= BlockRoom) return allocateOwn(size);
  size_t need = (HeaderSize + size + 7) & ~(size_t)7;
  if (need > blockSize_ / 2) return allocateOwn(size);
  if (need > (size_t)(end_ - next_)) newBlock();
  char* p = next_;
  next_ += need;
  *(NodeBlock**)p = block_;
  ++made_;
  return p + HeaderSize;
}

void* NodeArena::allocateOwn(size_t size) {
  if (size >= MapThreshold) {
    // The mapping's size, the header, the node.
    if (size > SIZE_MAX / 2) throw std::bad_alloc();
    size_t total = (2 * HeaderSize + size + PageSize - 1) & ~(PageSize - 1);
    SpareMapping& spare = spareMapping;
    void* m;
    if (spare.mem && spare.size >= total && spare.size / 2 <= total) {
      m = spare.mem;
      total = spare.size;
      spare.mem = nullptr;
#ifdef NODE_ARENA_SANITIZED
      ASAN_UNPOISON_MEMORY_REGION(m, total);
#endif
    } else {
      m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) throw std::bad_alloc();
    }
    char* p = (char*)m + HeaderSize;
    *(size_t*)m = total;
    *(NodeBlock**)p = &mappedMarker;
#ifdef NODE_ARENA_SANITIZED
    // The rest of the last page is out of bounds too.
    ASAN_POISON_MEMORY_REGION(p + HeaderSize + size, total - 2 * HeaderSize - size);
#endif
    return p + HeaderSize;
  }
  char* p = (char*)malloc(HeaderSize + size);
  if (!p) throw std::bad_alloc();
  *(NodeBlock**)p = nullptr;
  return p + HeaderSize;
}

void NodeArena::releaseOther(void* p) noexcept {
  char* h = (char*)p - HeaderSize;
  NodeBlock* b = *(NodeBlock**)h;
  if (!b) {
    free(h);
    return;
  }
  if (b == &mappedMarker) {
    char* m = h - HeaderSize;
    size_t total = *(size_t*)m;
    SpareMapping& spare = spareMapping;
    if (!spare.closed && total <= MaxSpareMapping) {
      spare.drop();
      spare.mem = m;
      spare.size = total;
#ifdef NODE_ARENA_SANITIZED
      ASAN_POISON_MEMORY_REGION(m, total);
#endif
      return;
    }
#ifdef NODE_ARENA_SANITIZED
    ASAN_UNPOISON_MEMORY_REGION(m, total);  // the addresses may be mapped again
#endif
    munmap(m, total);
    return;
  }
  // A node of the block this thread's parse still fills (a vector that
  // grew, say) is only taken off the parse's own count.
  NodeArena* a = currentNodeArena;
  if (a && a->block_ == b) {
    --a->made_;
    return;
  }
  if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) dropBlock(b);
}

void NodeArena::settleBatch(NodeBlock* next, uint64_t count) noexcept {
  detail::NodeFreeBatch& batch = detail::nodeFreeBatch;
  NodeBlock* old = batch.block;
  uint64_t n = batch.count;
  batch.block = next;
  batch.count = count;
  // The nodes counted for old were all still alive in its count, so it
  // cannot have gone meanwhile.
  if (old != &noBatchBlock && old->live.fetch_sub(n, std::memory_order_acq_rel) == n) dropBlock(old);
}

NodeArena::Current::Current(NodeArena& arena) : previous_(currentNodeArena) { currentNodeArena = &arena; }
NodeArena::Current::~Current() { currentNodeArena = previous_; }

} // namespace plat
