/*
 * Wraps the generated arrays in spans for the rest of the module, while the arrays themselves stay
 * local to this one translation unit.
 */
#include "zudadu/base/fb/KeyTables.h"

namespace fb {
namespace keytables {

namespace {
#include "KeyTables.inc"
} // namespace

std::span<const KeysymPair> keysymUcs() { return kKeysymUcs; }
std::span<const KeysymPair> equivalents() { return kEquivalentKeysyms; }
std::span<const KeyNameEntry> keyNames() { return kKeyNames; }
std::span<const KeysymPair> deadKeys() { return kDeadKeys; }
std::span<const ComposeTable> composeTables() { return kComposeTables; }

} // namespace keytables
} // namespace fb
