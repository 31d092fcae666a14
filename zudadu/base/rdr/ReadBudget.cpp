#include "zudadu/base/rdr/ReadBudget.h"

#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/InStream.h"

#include <climits>

namespace rdr {

void ReadBudget::begin(InStream* stream) {
  in = stream;
  startPos = in ? in->pos() : 0;
  deadline = plat::monotonicNow() + (int64_t)ms * plat::TicksPerMs;
}

bool ReadBudget::spent() {
  if (!in) return false;
  return bytesLeft() == 0 || plat::monotonicNow() >= deadline;
}

int ReadBudget::bytesLeft() {
  if (!in) return INT_MAX;
  // Positions are int and may wrap on a long stream: the difference is
  // taken without sign.
  uint32_t used = (uint32_t)in->pos() - (uint32_t)startPos;
  return used >= (uint32_t)bytes ? 0 : (int)((uint32_t)bytes - used);
}

} // namespace rdr
