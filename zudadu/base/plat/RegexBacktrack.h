#pragma once
// A depth-first matcher for the groups of a match over a short span. It
// tries the program's threads in priority order and remembers which
// (instruction, position) pairs it has tried, so that it tries each at
// most once: time and memory stay proportional to the span times the
// program. Following the same priorities and the same once-per-position
// rule as the breadth-first matcher (RegexMatcher.cpp), it finds the same
// match with the same groups, without carrying every thread's groups from
// position to position.

#include <cstddef>
#include <cstdint>

namespace plat {

class Regex;

class RegexBacktracker {
public:
  // Whether positions [at, last] of a subject are few enough for re.
  static bool suits(const Regex& re, const char* at, const char* last);
  // The match of re starting at `at` (a character start) in the subject
  // [start, end), when it starts there and no thread tried before it goes
  // past `last`: true with its numSlots capture slots (offsets from start,
  // -1 for none) in slots. False otherwise.
  static bool match(const Regex& re, const char* start, const char* end, const char* at, const char* last,
                    int numSlots, int32_t* slots);
};

} // namespace plat
