#pragma once
// The arena the document parsers (JSON, XML, BED) place the nodes of a tree
// in. Nodes are bump-allocated side by side in blocks; each carries, in the
// word before it, the block it lives in (or a mark for a node with storage
// of its own). A block counts the nodes still alive in it and frees itself
// when that count reaches zero, so nodes are still deleted one by one, in
// any order and on any thread, and a node kept after its document was
// released keeps only its own block.
//
// Freeing a whole tree can run inside a NodeArena::FreeBatch: the nodes a
// thread frees there are counted against their block locally, and each
// block's shared count is told once per run of its nodes rather than once
// per node.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace plat {

class NodeArena;
struct NodeBlock;

namespace detail {
// The arena of the parse running on this thread, if any.
extern thread_local constinit NodeArena* currentNodeArena __attribute__((tls_model("initial-exec")));

// The free batch of this thread: the block whose nodes are being counted
// (a marker that matches no node outside a batch, or before the batch's
// first node), how many, and how many batches are open.
struct NodeFreeBatch {
  NodeBlock* block;
  uint64_t count;
  unsigned depth;
};
extern thread_local constinit NodeFreeBatch nodeFreeBatch __attribute__((tls_model("initial-exec")));
} // namespace detail

// A block of nodes: its header, then the nodes.
struct NodeBlock {
  std::atomic<uint64_t> live;  // nodes not yet freed (see NodeArena.cpp)
  size_t size;
  NodeBlock* nextFree;  // in a block cache
};

class NodeArena {
public:
  // sizeHint: the length of the text to parse, which sizes the blocks.
  explicit NodeArena(size_t sizeHint);
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  // Lets go of the current block: from then on only its nodes decide when
  // it goes. The thread keeps as many emptied blocks for its next parse as
  // this one took (see NodeArena.cpp).
  ~NodeArena();

  // Room for one node of that size, word-aligned; throws std::bad_alloc.
  void* allocate(size_t size) {
    size_t need = (HeaderSize + size + 7) & ~(size_t)7;
    if (size >= BlockRoom || need > (size_t)(end_ - next_)) return allocateSlow(size);
    char* p = next_;
    next_ += need;
    *(NodeBlock**)p = block_;
    ++made_;
    return p + HeaderSize;
  }

  // Frees a node's storage, whether it came from an arena or the heap.
  static void release(void* p) noexcept {
    if (!p) return;
    NodeBlock* b = *(NodeBlock**)((char*)p - HeaderSize);
    detail::NodeFreeBatch& batch = detail::nodeFreeBatch;
    if (b == batch.block) {
      ++batch.count;
      return;
    }
    if (b && b != &mappedMarker && !ownsOpenBlock(b)) {
      if (batch.depth) {
        settleBatch(b, 1);
        return;
      }
      if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) dropBlock(b);
      return;
    }
    releaseOther(p);
  }
  // Storage of a node of its own: on the heap, or mapped on its own from
  // 64 KiB up (the mapping freed last on this thread serves again when the
  // size is close).
  static void* allocateOwn(size_t size);

  // While it lives, the nodes this thread frees from arena blocks are
  // counted here and taken off their blocks' counts in one step per run of
  // nodes of one block, at the latest when the outermost batch ends (so a
  // block emptied meanwhile goes then). Batches nest. Other threads may
  // free nodes of the same blocks at the same time; nodes of a block a
  // parse still fills, of the heap or mapped on their own are freed at once.
  class FreeBatch {
  public:
    FreeBatch() noexcept { ++detail::nodeFreeBatch.depth; }
    ~FreeBatch() {
      if (--detail::nodeFreeBatch.depth == 0) settleBatch(&noBatchBlock, 0);
    }
    FreeBatch(const FreeBatch&) = delete;
    FreeBatch& operator=(const FreeBatch&) = delete;
  };

  // While it lives, nodeAllocate on this thread takes from the arena.
  class Current {
  public:
    explicit Current(NodeArena& arena);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

  private:
    NodeArena* previous_;
  };

private:
  // Word before each node: its block, null for a node of its own on the
  // heap, or the marker of one mapped on its own.
  static constexpr size_t HeaderSize = sizeof(void*);
  // No block is larger.
  static constexpr size_t BlockRoom = 64 * 1024;

  // The header word of a node mapped on its own.
  static NodeBlock mappedMarker;

public:
  // The block of the free batch when it counts none (no node has it).
  static NodeBlock noBatchBlock;

private:
  // Tells the batch's block its count and goes on counting next from
  // count (noBatchBlock and 0 at the end of the outermost batch).
  static void settleBatch(NodeBlock* next, uint64_t count) noexcept;

  void* allocateSlow(size_t size);
  // Whether b is the block the parse running on this thread still fills.
  static bool ownsOpenBlock(const NodeBlock* b) noexcept;
  // release of a heap, mapped or open-block node.
  static void releaseOther(void* p) noexcept;
  static void dropBlock(NodeBlock* b) noexcept;
  void newBlock();
  void retire() noexcept;

  NodeBlock* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint64_t made_ = 0;  // nodes placed in block_
  size_t blocks_ = 0;  // blocks taken
  size_t blockSize_;
};

// Storage for a node's parts: from the arena of the parse running on this
// thread (NodeArena::Current), else from the heap; freed with nodeFree
// either way.
inline void* nodeAllocate(size_t bytes) {
  if (NodeArena* a = detail::currentNodeArena) return a->allocate(bytes);
  return NodeArena::allocateOwn(bytes);
}
inline void nodeFree(void* p) noexcept { NodeArena::release(p); }

inline bool NodeArena::ownsOpenBlock(const NodeBlock* b) noexcept {
  NodeArena* a = detail::currentNodeArena;
  return a && a->block_ == b;
}

// The allocator of a node's vectors, over nodeAllocate.
template <typename T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() noexcept = default;
  template <typename U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(nodeAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { nodeFree(p); }
  template <typename U>
  bool operator==(const NodeAllocator<U>&) const noexcept {
    return true;
  }
};

} // namespace plat
