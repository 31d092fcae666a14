#pragma once
// plat::Uuid: a 128-bit identifier, 16 bytes in text order.

#include "zudadu/base/plat/String.h"

#include <compare>
#include <set>

namespace plat {

struct Uuid {
  unsigned char bytes[16] = {};

  // 16 bytes from the process's random stream, marked as RFC 4122 version 4
  // (byte 6 = (byte 6 & 0x0f) | 0x40, byte 8 = (byte 8 & 0x3f) | 0x80).
  static void generate(unsigned char bytes[16]);

  // 32 hex digits (either case), each pair optionally preceded by one "-",
  // and nothing after the last pair. On failure bytes are left untouched.
  static bool parse(unsigned char bytes[16], const char* text);
  // Failure throws plat::Exception "Invalid Uuid '%s'".
  static void parseOrThrow(unsigned char bytes[16], const char* text);
  // Lower-case hex, 32 characters, or 36 with "-" before bytes 4, 6, 8, 10.
  static String toString(const unsigned char bytes[16], bool dashes = true);

  // A comma-separated list as an ordered set (bytewise order, duplicates
  // dropped); an invalid item throws "Invalid Uuid '%s'"; a null or empty
  // list gives the empty set.
  static std::set<Uuid> setFromList(const char* list);
  // The dashed forms joined by ",".
  static String setToList(const std::set<Uuid>& set);

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

} // namespace plat
