#pragma once
// The built-in key tables, generated at build time (KeyTables.inc, made by
// scripts/keys/gen_key_tables.py from the X keysym definitions and the data
// files under resources/keys/). Private to the fb module.

#include <cstddef>
#include <cstdint>
#include <span>

namespace fb {
namespace keytables {

struct KeysymPair {
  uint32_t a, b;
};
struct KeyNameEntry {
  uint32_t keysym;
  const char* name;
};
struct ComposeRecord {
  uint32_t composed, dead, base;
};
struct ComposeTable {
  const ComposeRecord* records;
  size_t count;
};

// (keysym, code point), no keysym and no code point twice.
std::span<const KeysymPair> keysymUcs();
// (keysym, main keysym).
std::span<const KeysymPair> equivalents();
std::span<const KeyNameEntry> keyNames();
// (spacing, dead), in search order.
std::span<const KeysymPair> deadKeys();
// The compose tables in search order.
std::span<const ComposeTable> composeTables();

} // namespace keytables
} // namespace fb
