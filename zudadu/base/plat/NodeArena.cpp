#include "zudadu/base/plat/NodeArena.h"

#include <cstdlib>
#include <new>

namespace plat {

namespace {

// While the arena still places values in a block, the block's count holds
// this bias, so that nodes deleted meanwhile (a failed parse releases what
// it built) never bring it to zero.
constexpr uint64_t OpenBias = (uint64_t)1 << 62;

constexpr size_t MinBlock = 1024;
constexpr size_t MaxBlock = 64 * 1024;

// Word before each node: its block, or null.
constexpr size_t HeaderSize = sizeof(void*);

// The arena of the parse running on this thread, if any.
__attribute__((tls_model("initial-exec"))) thread_local NodeArena* currentArena = nullptr;

} // namespace

struct NodeBlock {
  std::atomic<uint64_t> live;
  size_t size;
  NodeBlock* nextFree;  // in a block cache
};

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define NODE_ARENA_NO_CACHE 1  // let the sanitizer see every block go
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODE_ARENA_NO_CACHE 1
#endif
#endif

#ifndef NODE_ARENA_NO_CACHE
// Emptied full-size blocks wait here for the next parse on the thread that
// emptied them, up to 8 MiB, instead of going back to the general heap,
// which would hand the pages back to the system and fault them in again.
constexpr size_t CachedBlocks = 128;

struct BlockCache {
  NodeBlock* head = nullptr;
  size_t count = 0;
  bool closed = false;
  ~BlockCache() {
    closed = true;
    while (head) {
      NodeBlock* n = head->nextFree;
      free(head);
      head = n;
    }
    count = 0;
  }
};
thread_local BlockCache blockCache;
#endif

void dropBlock(NodeBlock* b) noexcept {
#ifndef NODE_ARENA_NO_CACHE
  if (b->size == MaxBlock) {
    BlockCache& c = blockCache;
    if (!c.closed && c.count < CachedBlocks) {
      b->nextFree = c.head;
      c.head = b;
      c.count++;
      return;
    }
  }
#endif
  free(b);
}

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
  // A tree takes about two bytes of storage for every byte of text; a
  // small document gets one small block.
  size_t want = sizeHint * 2 + 256;
  blockSize_ = want < MinBlock ? MinBlock : want > MaxBlock ? MaxBlock : want;
}

NodeArena::~NodeArena() { retire(); }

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
  NodeBlock* b = new (mem) NodeBlock{};
  b->live.store(OpenBias, std::memory_order_relaxed);
  b->size = blockSize_;
  block_ = b;
  next_ = (char*)mem + ((sizeof(NodeBlock) + 15) & ~(size_t)15);
  end_ = (char*)mem + blockSize_;
}

void* NodeArena::allocate(size_t size) {
  size_t need = (HeaderSize + size + 7) & ~(size_t)7;
  if (need > (size_t)(end_ - next_)) {
    if (need > blockSize_ / 2) return allocateOwn(size);
    newBlock();
  }
  char* p = next_;
  next_ += need;
  *(NodeBlock**)p = block_;
  ++made_;
  return p + HeaderSize;
}

void* NodeArena::allocateOwn(size_t size) {
  char* p = (char*)malloc(HeaderSize + size);
  if (!p) throw std::bad_alloc();
  *(NodeBlock**)p = nullptr;
  return p + HeaderSize;
}

void NodeArena::release(void* p) noexcept {
  if (!p) return;
  char* h = (char*)p - HeaderSize;
  NodeBlock* b = *(NodeBlock**)h;
  if (!b) {
    free(h);
    return;
  }
  // A node of the block this thread's parse still fills (a vector that
  // grew, say) is only taken off the parse's own count.
  NodeArena* a = currentArena;
  if (a && a->block_ == b) {
    --a->made_;
    return;
  }
  if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) dropBlock(b);
}

NodeArena::Current::Current(NodeArena& arena) : previous_(currentArena) { currentArena = &arena; }
NodeArena::Current::~Current() { currentArena = previous_; }

void* nodeAllocate(size_t bytes) {
  if (NodeArena* a = currentArena) return a->allocate(bytes);
  return NodeArena::allocateOwn(bytes);
}

void nodeFree(void* p) noexcept { NodeArena::release(p); }

} // namespace plat
