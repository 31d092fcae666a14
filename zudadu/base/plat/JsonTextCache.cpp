#include "zudadu/base/plat/JsonTextCache.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace plat {
namespace jsonText {

namespace {

// Under the address sanitizer blocks go straight back unless a test turns
// the cache on, so that it sees every text freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool CacheByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool CacheByDefault = false;
#else
constexpr bool CacheByDefault = true;
#endif
#else
constexpr bool CacheByDefault = true;
#endif

// Blocks are sorted by usable size into classes 16 bytes apart, up to
// MaxClass: a block of class c holds at least c * 16 - 8 bytes.
constexpr size_t MaxClass = 16;
constexpr size_t MinKeep = 4u << 20;    // bytes the cache may always keep
constexpr size_t MaxKeep = 256u << 20;  // and never more

// The smallest class whose blocks hold n bytes (the heap's smallest blocks
// are of class 2).
size_t classFor(size_t n) {
  size_t k = (n + 8 + 15) / 16;
  return k < 2 ? 2 : k;
}

// Kept trivially destructible, so that reaching it costs no more than a
// plain thread-local access; a Cleaner registered on first use empties it
// when the thread ends.
struct Cache {
  char* lists[MaxClass + 1];  // each block's first word links the next
  size_t bytes;               // usable bytes of the blocks held
  size_t limit;
  bool registered;
  bool closed;
  bool off;  // set: caching is off on this thread
};
thread_local Cache cache __attribute__((tls_model("initial-exec"))) = {{}, 0, 0, false, false, !CacheByDefault};

void empty(Cache& c) noexcept {
  for (char*& head : c.lists) {
    while (head) {
      char* next;
      __builtin_memcpy(&next, head, sizeof next);
      free(head);
      head = next;
    }
  }
  c.bytes = 0;
}

struct Cleaner {
  ~Cleaner() {
    cache.closed = true;
    empty(cache);
  }
};

} // namespace

char* take(size_t n) {
  size_t k = classFor(n + 1);
  Cache& c = cache;
  if (k <= MaxClass && !c.off) {
    if (c.lists[k]) {
      char* p = c.lists[k];
      char* next;
      __builtin_memcpy(&next, p, sizeof next);
      c.lists[k] = next;
      c.bytes -= k * 16 - 8;
      return p;
    }
    // A fresh block of the class's full size, so that it serves any text
    // of the class when it comes back.
    n = k * 16 - 9;
  }
  char* p = (char*)malloc(n + 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void give(char* p) noexcept {
  if (!p) return;
  Cache& c = cache;
  size_t usable = c.off ? 0 : malloc_usable_size(p);
  size_t k = (usable + 8) / 16;  // the largest class it fully holds
  if (k >= 2 && k <= MaxClass && !c.closed && c.bytes + (k * 16 - 8) <= (c.limit ? c.limit : MinKeep)) {
    if (!c.registered) {
      thread_local Cleaner cleaner;
      (void)cleaner;
      c.registered = true;
    }
    __builtin_memcpy(p, &c.lists[k], sizeof(char*));
    c.lists[k] = p;
    c.bytes += k * 16 - 8;
    return;
  }
  free(p);
}

void noteParse(size_t bytes) noexcept {
  Cache& c = cache;
  c.limit = bytes < MinKeep ? MinKeep : bytes > MaxKeep ? MaxKeep : bytes;
  if (c.bytes > c.limit) empty(c);
}

void setCaching(bool on) noexcept {
  Cache& c = cache;
  c.off = !on;
  if (!on) empty(c);
}

} // namespace jsonText
} // namespace plat
