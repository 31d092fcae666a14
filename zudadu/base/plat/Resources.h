#pragma once
// The registry of files compiled into the executable. Entries point at
// read-only data that is never copied or freed.

namespace plat {

struct Resource {
  unsigned size;
  const unsigned char* data;  // null when absent
};

// Inserts the entry, or replaces size and data of an existing name.
void registerResource(const char* name, unsigned size, const unsigned char* data);
// The entry for that exact (case-sensitive) name, or {0, nullptr}.
Resource getResource(const char* name);

} // namespace plat
