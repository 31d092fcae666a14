#include "zudadu/base/os/Prefault.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// The end of the program's data, where the brk heap begins (set by the
// linker).
extern "C" char end;

namespace os {

namespace {

uintptr_t pageSize() { return (uintptr_t)sysconf(_SC_PAGESIZE); }

// Blocks below glibc's smallest mmap threshold (128 KiB), so that they come
// from the main heap; at most this many of them.
constexpr size_t kHeapBlock = 96 * 1024;
constexpr size_t kMaxHeapBlocks = 256;

} // namespace

bool prefault(void* p, size_t n, bool write) {
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
  if (!p || n == 0) return false;
  uintptr_t page = pageSize();
  uintptr_t start = (uintptr_t)p & ~(page - 1);
  uintptr_t stop = (uintptr_t)p + n;
  if (stop < start) return false;
  return madvise((void*)start, stop - start, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) ==
         0;
#else
  (void)p;
  (void)n;
  (void)write;
  return false;
#endif
}

size_t prefaultProgramCode() {
  size_t mapped = 0;
  dl_iterate_phdr(
    [](struct dl_phdr_info* info, size_t, void* data) -> int {
      // The program is the first object, the one without a name.
      for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_memsz == 0) continue;
        if (prefault((void*)(info->dlpi_addr + ph.p_vaddr), ph.p_memsz, false))
          *static_cast<size_t*>(data) += ph.p_memsz;
      }
      return 1;
    },
    &mapped);
  return mapped;
}

size_t prefaultStartupHeap(size_t bytes) {
  static bool tried = false;
  if (tried) return 0;
  tried = true;
  size_t count = std::min(kMaxHeapBlocks, (bytes + kHeapBlock - 1) / kHeapBlock);
  void* blocks[kMaxHeapBlocks];
  size_t made = 0;
  for (; made < count; made++)
    if (!(blocks[made] = malloc(kHeapBlock))) break;
  // A fence after the blocks keeps them, once freed, from joining the top
  // of the heap, which free() would hand back to the system. It is asked
  // for as large as a block, so that no small free chunk elsewhere serves
  // it, then cut down to a few bytes and kept for good.
  static void* fence = nullptr;
  fence = made > 0 ? malloc(kHeapBlock) : nullptr;
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (size_t i = 0; i < made; i++) {
    lo = std::min(lo, (uintptr_t)blocks[i]);
    hi = std::max(hi, (uintptr_t)blocks[i] + kHeapBlock);
  }
  // Only the brk heap, between the program's end and the break, with the
  // blocks together and the fence above them. Other allocators keep their
  // blocks in mappings of their own, which this leaves alone.
  uintptr_t brk = (uintptr_t)sbrk(0);
  bool inHeap = fence && lo >= (uintptr_t)&end && (uintptr_t)fence >= hi &&
                (uintptr_t)fence < brk && hi - lo <= 2 * made * kHeapBlock;
  size_t done = inHeap && prefault((void*)lo, hi - lo, true) ? hi - lo : 0;
  if (fence) {
    if (void* kept = realloc(fence, 16)) fence = kept;
  }
  for (size_t i = 0; i < made; i++) free(blocks[i]);
  return done;
}

} // namespace os
