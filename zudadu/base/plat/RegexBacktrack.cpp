// The depth-first matcher of RegexBacktrack.h.

#include "zudadu/base/plat/RegexBacktrack.h"

#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/RegexInternal.h"

#include <vector>

namespace plat {

using namespace regex_detail;

namespace {

// Bits of the tried-pairs table at most (128 KiB).
constexpr size_t MaxBits = size_t(1) << 20;

// A job on the stack: a thread to try (pc >= 0), or a capture slot to put
// back when the threads above it have failed (pc = -1 - slot).
struct Job {
  int32_t pc;
  int32_t value;  // the thread's position, or the slot's old value
};

// The table and the stack, kept from search to search on each thread (fresh
// large blocks cost a page fault per page each time), up to this size.
constexpr size_t MaxKeptBytes = size_t(1) << 20;
struct Scratch {
  std::vector<uint64_t> tried;
  std::vector<Job> stack;
  void trim() {
    if (tried.capacity() * sizeof(uint64_t) + stack.capacity() * sizeof(Job) <= MaxKeptBytes) return;
    std::vector<uint64_t>().swap(tried);
    std::vector<Job>().swap(stack);
  }
};
thread_local Scratch scratch;

} // namespace

bool RegexBacktracker::suits(const Regex& re, const char* at, const char* last) {
  size_t positions = (size_t)(last - at) + 1;
  size_t words = re.program().size();
  return positions <= MaxBits / words;
}

bool RegexBacktracker::match(const Regex& re, const char* start, const char* end, const char* at, const char* last,
                             int numSlots, int32_t* slots) {
  const int32_t* prog = re.program().data();
  const int32_t len = (int32_t)re.program().size();
  const bool ignoreCase = re.flags() & Regex::IgnoreCase;
  const bool multiLine = re.flags() & Regex::MultiLine;
  const int32_t base = (int32_t)(at - start);
  const size_t positions = (size_t)(last - at) + 1;
  std::vector<uint64_t>& tried = scratch.tried;
  std::vector<Job>& stack = scratch.stack;
  tried.assign((positions * (size_t)len + 63) / 64, 0);
  stack.clear();
  struct Trim {
    ~Trim() { scratch.trim(); }
  } trim;
  for (int i = 0; i < numSlots; i++) slots[i] = -1;
  stack.push_back(Job{AnchoredEntry, base});
  while (!stack.empty()) {
    Job job = stack.back();
    stack.pop_back();
    if (job.pc < 0) {
      slots[-1 - job.pc] = job.value;
      continue;
    }
    int32_t pc = job.pc;
    int32_t pos = job.value;
    for (;;) {
      // Jumps are not marked: a jump's target is tried whenever it is.
      while (pc < len && prog[pc] <= 0) pc = -prog[pc];
      if (pc >= len) return true;
      size_t bit = (size_t)(pos - base) * (size_t)len + (size_t)pc;
      if (pos - base >= (int32_t)positions) return false;  // past `last`: not to be trusted
      if ((tried[bit / 64] >> (bit % 64)) & 1) break;
      tried[bit / 64] |= uint64_t(1) << (bit % 64);
      const char* p = start + pos;
      int32_t op = prog[pc];
      if (isConsuming(op)) {
        if (p >= end) break;
        const char* q = p;
        if (!fits(prog, pc, readSubjectChar(q, end), ignoreCase)) break;
        pos = (int32_t)(q - start);
        pc += consumingLength(prog, pc);
        continue;
      }
      bool pass = true;
      switch (op) {
      case 11: pass = p == start || (multiLine && isLineTerm(charBefore(start, p))); break;
      case 12: {
        const char* q = p;
        pass = p == end || (multiLine && isLineTerm(readSubjectChar(q, end)));
        break;
      }
      case 13:
      case 14: {
        const char* q = p;
        bool boundary = isWordChar(charBefore(start, p)) != (p < end && isWordChar(readSubjectChar(q, end)));
        pass = boundary == (op == 13);
        break;
      }
      case 21:
      case 22: {
        int32_t target = prog[pc + 1];
        stack.push_back(Job{op == 21 ? pc + 2 : target, pos});
        pc = op == 21 ? target : pc + 2;
        continue;
      }
      case 23: {
        int32_t s = prog[pc + 1];
        if (s < numSlots) {
          stack.push_back(Job{-1 - s, slots[s]});
          slots[s] = pos;
        }
        pc += 2;
        continue;
      }
      default: {  // 24, 25: a group starts; the groups inside it are cleared
        int32_t s = prog[pc + 1], n = prog[pc + 2];
        int32_t from = s, to = s + n;
        if (op == 24) {
          if (s < numSlots) {
            stack.push_back(Job{-1 - s, slots[s]});
            slots[s] = pos;
          }
          from = s + 1;
          to = s + 1 + n;
        }
        for (int32_t i = from; i < to && i < numSlots; i++) {
          if (slots[i] == -1) continue;
          stack.push_back(Job{-1 - i, slots[i]});
          slots[i] = -1;
        }
        pc += 3;
        continue;
      }
      }
      if (!pass) break;
      pc++;
    }
  }
  return false;
}

} // namespace plat
