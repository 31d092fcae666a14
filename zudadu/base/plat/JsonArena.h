#pragma once
// The arena the JSON parser places its values in. Values are bump-allocated
// side by side in blocks; each value carries, in the word before it, the
// block it lives in (or null for a value with a heap block of its own).
// A block counts the values still alive in it and frees itself when that
// count reaches zero, so values are still deleted one by one, in any order
// and on any thread, and a value kept after its document was released
// keeps only its own block.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {
namespace detail {

struct JsonBlock;

class JsonArena {
public:
  // sizeHint: the length of the text to parse, which sizes the blocks.
  explicit JsonArena(size_t sizeHint);
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  // Lets go of the current block: from then on only the values decide
  // when it goes.
  ~JsonArena();

  // Room for one value of that size, word-aligned; throws std::bad_alloc.
  void* allocate(size_t size);

  // Frees a value's storage, whether it came from an arena or the heap.
  static void release(void* p) noexcept;
  // Storage of a value made with plain new.
  static void* allocateOwn(size_t size);

  // While it lives, container storage made on this thread comes from the
  // arena (see jsonAllocate).
  class Current {
  public:
    explicit Current(JsonArena& arena);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

  private:
    JsonArena* previous_;
  };

private:
  void newBlock();
  void retire() noexcept;

  JsonBlock* block_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint64_t made_ = 0;  // values placed in block_
  size_t blockSize_;
};

} // namespace detail
} // namespace plat
