#pragma once
// Keys as X keysyms: conversion to and from Unicode code points, folding of
// keypad and right-hand keysyms onto their main keysyms, classification and
// the display text of a key with its modifiers ("Ctrl+Shift+F10").
//
// The tables are generated at build time (the keysym/code-point pairs from
// the X keysym definitions, the rest from resources/keys/) and built into
// lookup maps once, on first use, from any thread.

#include "zudadu/base/plat/DString.h"

#include <cstdint>
#include <set>

namespace fb {

// Modifier bits carried above the keysym in key descriptions.
enum : uint32_t {
  KeyShiftBit = 0x2000000,
  KeyControlBit = 0x4000000,
  KeyAltBit = 0x8000000,
  KeysymMask = 0x1FFFFFF,
};

// A Unicode keysym is 0x1000000 + code point.
inline bool isUnicodeKeysym(uint32_t k) { return (k & 0xFFE00000u) == 0x1000000u; }

bool isModifierKeysym(uint32_t k);
bool isKeypadKeysym(uint32_t k);
bool isVolumeKeysym(uint32_t k);
// "BkSp", "Enter", "F1" ... or null.
const char* keyName(uint32_t k);

bool isControlDown(const std::set<uint32_t>& held);
bool isShiftDown(const std::set<uint32_t>& held);
bool isAltDown(const std::set<uint32_t>& held);

// Latin-1 printable code points are their own keysym; then the table; then
// the Unicode keysym for 256 <= u < 0x110000; else 0.
uint32_t ucsToKeysym(uint32_t u);
// One UTF-8 character: its keysym; "F1".."F19": the function key; else 0.
uint32_t keysymFromName(const char* text);
// A Unicode keysym as its legacy keysym where one exists.
uint32_t legacyKeysym(uint32_t k);
// legacyKeysym, then the main keysym of a keypad or right-hand keysym.
uint32_t keysymNormalise(uint32_t k);
// The code point a key enters (after normalisation), or 0.
uint32_t keysymToUcsFull(uint32_t k);
// As keysymToUcsFull, but keysyms below 256 are taken as they are.
uint32_t keysymToUcs(uint32_t k);
// "Ctrl+", "Shift+", "Alt+" as the bits say, then the key's name or
// character, "[Unknown key]" for one without either.
plat::DString keyDescription(uint32_t v);
// The main keysym of k, else the keysym whose main keysym k is, else 0.
uint32_t equivalentKeysym(uint32_t k);

// Sizes of the built-in tables (for tests and diagnostics).
struct KeyTableSizes {
  int keysymUcs, equivalents, keyNames, deadKeys, composeTables, composeRecords;
};
KeyTableSizes keyTableSizes();

} // namespace fb
