#pragma once
// rdr::ReadBudget: how much input one reader handles in one turn of the
// event loop. A peer that keeps sending must not hold the loop (timers, time-
// outs and every other connection wait while one reader runs): a reader
// begins the budget when the loop calls it, asks spent() after each unit of
// work and, once it says true, stops and resumes on a later turn. Asking
// after a unit, never before the first, keeps every turn making progress.
//
// The budget is spent after a number of bytes consumed from the stream or
// after a time, whichever comes first: the bytes bound a plain copy (256 KiB
// take well under a millisecond), the time bounds input that costs much work
// per byte (a stream of one-byte chunks, long header blocks).

#include <cstdint>

namespace rdr {

class InStream;

class ReadBudget {
public:
  static constexpr int DefaultBytes = 256 * 1024;
  static constexpr int DefaultMs = 4;

  explicit ReadBudget(int bytes = DefaultBytes, int ms = DefaultMs) : bytes(bytes), ms(ms) {}

  // A new turn: counts from the stream's current position and from now.
  void begin(InStream* in);
  // True once the bytes or the time of this turn are used up; false when
  // no turn was begun.
  bool spent();
  // The bytes this turn may still consume (INT_MAX when no turn was
  // begun): the size of one read that stays within the budget.
  int bytesLeft();

private:
  int bytes;
  int ms;
  InStream* in = nullptr;
  int startPos = 0;
  int64_t deadline = 0;
};

} // namespace rdr
