#pragma once
// The texts of JSON strings: each is a block of its own from malloc, as a
// plat::String holds it (released or replaced through the String, it is
// freed with free()). A string value being deleted hands its block to its
// thread's cache instead of freeing it, and the parser takes the blocks for
// the texts it makes from there, which spares the heap a malloc and a free
// for every string of every document. Private to the JSON code.

#include <cstddef>

namespace plat {
namespace jsonText {

// A block for a text of n bytes and its NUL (malloc'd, or from the cache);
// throws std::bad_alloc.
char* take(size_t n);
// Takes back a block that came from malloc (null allowed): cached for the
// thread's next parse, or freed.
void give(char* p) noexcept;
// A parse on this thread took bytes of blocks: the cache keeps up to that
// much (and at least a small amount) for the next one.
void noteParse(size_t bytes) noexcept;
// Turns caching on or off for this thread (off empties the cache). It is
// on by default, but for builds with the address sanitizer, which then sees
// every text freed; tests of the cache turn it on there.
void setCaching(bool on) noexcept;

} // namespace jsonText
} // namespace plat
