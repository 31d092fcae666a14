#pragma once
// Memory made present ahead of its first use. On a virtual machine every
// page touched for the first time costs a trap out of the guest, ten and
// more microseconds; asking the kernel for a whole range in one call costs
// a fraction of that per page. Used where a program knows it is about to
// touch many pages: its start, a fresh image.

#include <cstddef>

namespace os {

// Maps the pages of [p, p + n) in one call, writable (private copies made,
// fresh pages zeroed) or readable. False when nothing was done: a range
// not wholly mapped, or a kernel without the call (before Linux 5.14).
bool prefault(void* p, size_t n, bool write);

// The program's own code and constants (its read-only segments), mapped
// at once instead of a fault at a time as start-up reaches them. The bytes
// mapped; 0 when it could not.
size_t prefaultProgramCode();

// About bytes of the allocator's main heap made present and left free, so
// that the first allocations of start-up find their pages in place. Only
// where malloc grows its main heap with brk (glibc's allocator, not a
// sanitizer's): the bytes made present, 0 otherwise. Costs one small
// allocation, kept, that stops the freed space going back to the system.
// Main thread, before other threads allocate.
size_t prefaultStartupHeap(size_t bytes);

} // namespace os
