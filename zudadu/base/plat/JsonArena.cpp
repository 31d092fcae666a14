#include "zudadu/base/plat/JsonArena.h"

#include <cstdlib>
#include <new>

namespace plat {
namespace detail {

namespace {

// While the arena still places values in a block, the block's count holds
// this bias, so that values deleted meanwhile (a failed parse releases what
// it built) never bring it to zero.
constexpr uint64_t OpenBias = (uint64_t)1 << 62;

constexpr size_t MinBlock = 1024;
constexpr size_t MaxBlock = 64 * 1024;

// Word before each value: its block, or null.
constexpr size_t HeaderSize = sizeof(void*);

// The arena of the parse running on this thread, if any.
__attribute__((tls_model("initial-exec"))) thread_local JsonArena* currentArena = nullptr;

} // namespace

struct JsonBlock {
  std::atomic<uint64_t> live;
};

JsonArena::JsonArena(size_t sizeHint) {
  // A value takes about one word of storage for every two bytes of text;
  // a small document gets one small block.
  size_t want = sizeHint * 2 + 256;
  blockSize_ = want < MinBlock ? MinBlock : want > MaxBlock ? MaxBlock : want;
}

JsonArena::~JsonArena() { retire(); }

void JsonArena::retire() noexcept {
  if (!block_) return;
  JsonBlock* b = block_;
  block_ = nullptr;
  next_ = end_ = nullptr;
  uint64_t add = made_ - OpenBias;  // wraps: subtracts the bias
  made_ = 0;
  if (b->live.fetch_add(add, std::memory_order_acq_rel) + add == 0) free(b);
}

void JsonArena::newBlock() {
  retire();
  void* mem = malloc(blockSize_);
  if (!mem) throw std::bad_alloc();
  JsonBlock* b = new (mem) JsonBlock{};
  b->live.store(OpenBias, std::memory_order_relaxed);
  block_ = b;
  next_ = (char*)mem + ((sizeof(JsonBlock) + 15) & ~(size_t)15);
  end_ = (char*)mem + blockSize_;
}

void* JsonArena::allocate(size_t size) {
  size_t need = (HeaderSize + size + 7) & ~(size_t)7;
  if (need > (size_t)(end_ - next_)) {
    if (need > blockSize_ / 2) return allocateOwn(size);
    newBlock();
  }
  char* p = next_;
  next_ += need;
  *(JsonBlock**)p = block_;
  ++made_;
  return p + HeaderSize;
}

void* JsonArena::allocateOwn(size_t size) {
  char* p = (char*)malloc(HeaderSize + size);
  if (!p) throw std::bad_alloc();
  *(JsonBlock**)p = nullptr;
  return p + HeaderSize;
}

void JsonArena::release(void* p) noexcept {
  if (!p) return;
  char* h = (char*)p - HeaderSize;
  JsonBlock* b = *(JsonBlock**)h;
  if (!b) {
    free(h);
    return;
  }
  if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free(b);
}

} // namespace detail
} // namespace plat

namespace plat {
namespace detail {

JsonArena::Current::Current(JsonArena& arena) : previous_(currentArena) { currentArena = &arena; }
JsonArena::Current::~Current() { currentArena = previous_; }

void* jsonAllocate(size_t bytes) {
  if (JsonArena* a = currentArena) return a->allocate(bytes);
  return JsonArena::allocateOwn(bytes);
}

void jsonFree(void* p) noexcept { JsonArena::release(p); }

} // namespace detail
} // namespace plat
