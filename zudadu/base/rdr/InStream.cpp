/*
 * Implements the reading operations on top of a window from ptr to end, which subclasses fill
 * through refill. When the window is too short, overrun asks for more and either gains at least
 * one byte, returns false or throws BlockException. On a rewindable stream a failed attempt first
 * goes back to the checkpoint, so the caller must repeat everything it read since then. Larger
 * reads are put together from as many windows as they need.
 */
#include "zudadu/base/rdr/InStream.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>
#include <string>

namespace rdr {

InStream::~InStream() = default;

void InStream::checkpoint() {
  checkpointPos = pos();
  checkpointPtr = ptr;
}

void InStream::rewind() {
  if (!rewindable) throw plat::Exception("Attempt to rewind a non-rewindable stream");
  ptr = checkpointPtr;
}

// With the checkpoint at 100, a move to 130 rewinds and then skips 30 bytes; positions before 100
// are refused.
void InStream::reposition(int p) {
  if (p < checkpointPos) throw plat::Exception("Can't reposition before checkpoint");
  rewind();
  skip(p - checkpointPos);
}

bool InStream::atEnd() { return false; }

bool InStream::overrun(bool wait, int n) {
  // Such a stream cannot go back, so its checkpoint just follows the read position.
  if (!rewindable) checkpoint();
  bool got;
  try {
    got = refill(n);
  } catch (BlockException&) {
    got = false;
  }
  if (got) {
    // A refill that claims success without supplying a byte would make the reading loops spin
    // forever.
    if (ptr == end) throw plat::Exception("InStream overrun: buffer size exceeded");
    return true;
  }
  if (rewindable) rewind();
  if (!wait) return false;
  throw BlockException();
}

const uint8_t* InStream::getItems(int itemSize, int* nItems, bool wait) {
  PLAT_ASSERT_TEXT(*nItems > 0, "*nItems > 0");
  PLAT_ASSERT(itemSize > 0);
  if (end - ptr < itemSize) {
    if (!overrun(wait, itemSize)) return nullptr;
    // The refill may succeed with only part of an item, for example at the edge of a frame. Null
    // then tells readItems to gather a single item into its own buffer.
    if (end - ptr < itemSize) return nullptr;
  }
  int whole = (int)((end - ptr) / itemSize);
  if (whole < *nItems) *nItems = whole;
  const uint8_t* p = ptr;
  ptr += (size_t)*nItems * (size_t)itemSize;
  return p;
}

const uint8_t* InStream::readItems(void* buf, int itemSize, int* nItems) {
  const uint8_t* p = getItems(itemSize, nItems, true);
  if (p) return p;
  *nItems = 1;
  return readBytes(buf, itemSize);
}

// Returns a pointer into the stream's buffer when the n bytes lie together there, else copies them
// to scratch. The caller must use the result and not assume that scratch was filled.
const uint8_t* InStream::readBytesPtr(void* scratch, int n) {
  if (n <= 0) return (const uint8_t*)scratch;
  if (end - ptr < n) overrun(true, n);
  if (end - ptr >= n) {
    const uint8_t* p = ptr;
    ptr += n;
    return p;
  }
  return readBytes(scratch, n);
}

InStream::Slow16 InStream::readU16Slow() {
  uint8_t s[2];
  uint16_t v = loadU16(readBytesPtr(s, 2));
  return {v, ptr};
}

InStream::Slow32 InStream::readU32Slow() {
  uint8_t s[4];
  uint32_t v = loadU32(readBytesPtr(s, 4));
  return {v, ptr};
}

uint8_t* InStream::readBytes(void* buf, int n) {
  uint8_t* out = (uint8_t*)buf;
  while (n > 0) {
    if (ptr == end) overrun(true, 1);
    int c = (int)(end - ptr);
    if (c > n) c = n;
    memcpy(out, ptr, (size_t)c);
    ptr += c;
    out += c;
    n -= c;
  }
  return (uint8_t*)buf;
}

void InStream::skip(int n) {
  while (n > 0) {
    if (ptr == end) overrun(true, 1);
    int c = (int)(end - ptr);
    if (c > n) c = n;
    ptr += c;
    n -= c;
  }
}

int InStream::readSome(void* buf, int n) {
  if (n <= 0) return 0;
  if (ptr == end) {
    // Committed first: a rewind can then never reach back past bytes that
    // went straight into buf.
    checkpoint();
    // A negative result means there is no direct path and the buffer is used instead; zero or more
    // is the final answer.
    int got = readDirect((uint8_t*)buf, n);
    if (got >= 0) {
      checkpoint();
      return got;
    }
    if (!check(1, false)) return 0;
  }
  int c = (int)(end - ptr);
  if (c > n) c = n;
  memcpy(buf, ptr, (size_t)c);
  ptr += c;
  checkpoint();
  return c;
}

int InStream::readDirect(uint8_t*, int) { return -1; }

void InStream::advanceFailed() {
  plat::handleAssertionFail(plat::AssertionFail("nUnread() >= n", __FILE__, __LINE__));
}

void InStream::setPtr(const uint8_t* p) {
  // The pointer may only move forward within the buffered bytes; going back is left to rewind.
  PLAT_ASSERT_TEXT(p >= ptr && p <= end, "p >= ptr && p <= end");
  ptr = p;
}

uint32_t InStream::readRandomBelow(uint32_t n) {
  if (n == 0) return readU32();
  // This is 2^32 mod n. For n = 10 it is 6, so draws 0 to 5 are rejected and the remaining
  // 4294967290 values divide evenly among the ten results. After nine draws the last is used
  // regardless, which bounds the loop.
  uint32_t threshold = (uint32_t)(0u - n) % n;
  uint32_t v = 0;
  for (int i = 0; i < 9; i++) {
    v = readU32();
    if (v >= threshold) break;
  }
  return v % n;
}

namespace {

// A malloc'd byte block freed (wiped) on scope exit unless released.
struct HeapBlock {
  char* p = nullptr;
  size_t cap = 0;
  ~HeapBlock() {
    if (p) {
      plat::secureZero(p, cap);
      free(p);
    }
  }
};

// Disposes of buf on either path, so the caller must have let go of it. When the text needed
// repair, the repaired copy is returned and the original is wiped and freed.
plat::String finishString(char* buf, int len, bool validate) {
  plat::String s;
  if (validate) {
    plat::String fixed;
    if (utf8RepairCopy(buf, len, &fixed)) {
      plat::secureZero(buf, (size_t)len);
      free(buf);
      return fixed;
    }
  }
  s.replaceBuf(buf);
  return s;
}

} // namespace

plat::String InStream::readStringOfLength(int n, bool validate) {
  if (n < 0) throw plat::Exception("readStringOfLength: bad length");
  HeapBlock b;
  if (end - ptr >= n) {
    b.cap = (size_t)n + 1;
    b.p = (char*)plat::safeMalloc(b.cap);
    memcpy(b.p, ptr, (size_t)n);
    ptr += n;
  } else {
    // The length is untrusted: grow with the bytes that arrive rather than
    // allocating the announced size up front.
    b.cap = (size_t)(n < 65536 ? n : 65536) + 1;
    b.p = (char*)plat::safeMalloc(b.cap);
    size_t got = 0;
    while (got < (size_t)n) {
      if (ptr == end) overrun(true, 1);
      size_t c = (size_t)(end - ptr);
      if (c > (size_t)n - got) c = (size_t)n - got;
      if (got + c + 1 > b.cap) {
        // Doubles up to the announced size: for n = 1000000 the capacity goes 65537, 131074,
        // 262148, 524296 and finally 1000001.
        size_t ncap = b.cap * 2;
        if (ncap < got + c + 1) ncap = got + c + 1;
        if (ncap > (size_t)n + 1) ncap = (size_t)n + 1;
        // A new block instead of realloc, which could free the old bytes without wiping them.
        char* np = (char*)plat::safeMalloc(ncap);
        memcpy(np, b.p, got);
        plat::secureZero(b.p, b.cap);
        free(b.p);
        b.p = np;
        b.cap = ncap;
      }
      memcpy(b.p + got, ptr, c);
      ptr += c;
      got += c;
    }
  }
  b.p[n] = 0;
  char* buf = b.p;
  // Released before the hand-over, or the block would be freed twice.
  b.p = nullptr;
  return finishString(buf, n, validate);
}

plat::String InStream::readString(int maxLen, bool validate) {
  uint32_t len = readU32();
  // Compared as unsigned before the cast, so a length above the int range is refused instead of
  // turning negative.
  if (maxLen < 0 || len > (uint32_t)maxLen) throw StringTooLongException();
  return readStringOfLength((int)len, validate);
}

plat::String InStream::readShortString(bool validate) {
  int len = readU8();
  return readStringOfLength(len, validate);
}

// Consumes all n bytes and returns the index of the first zero, or -1 if there is none: "abc"
// padded with zeros to 8 bytes gives 3.
int InStream::readPadded(void* buf, int n) {
  if (n <= 0) return -1;
  readBytes(buf, n);
  const void* z = memchr(buf, 0, (size_t)n);
  return z ? (int)((const char*)z - (const char*)buf) : -1;
}

bool InStream::readLine(plat::DString& out, int maxLen, bool* sawNul, bool validate) {
  if (maxLen <= 0) maxLen = 0x40000;
  if (sawNul) *sawNul = false;
  // Collected locally, so that out stays unchanged if reading throws.
  std::string line;
  bool any = false;
  // Takes the buffered bytes a run at a time: up to the LF or the buffer's
  // end, CRs left out. A run that would pass maxLen stops right after the
  // first byte too many, as a byte-wise reader would.
  for (;;) {
    if (ptr == end) {
      try {
        check(1);
      } catch (EndOfStream&) {
        // An end of data after some input closes the last line; with no input it is passed on,
        // which lets callers stop their loop.
        if (!any) throw;
        break;
      } catch (EndOfMsg&) {
        if (!any) throw;
        break;
      }
    }
    any = true;
    const uint8_t* lf = (const uint8_t*)memchr(ptr, '\n', (size_t)(end - ptr));
    const uint8_t* stop = lf ? lf : end;
    while (ptr < stop) {
      const uint8_t* cr = (const uint8_t*)memchr(ptr, '\r', (size_t)(stop - ptr));
      const uint8_t* runEnd = cr ? cr : stop;
      size_t room = (size_t)maxLen - line.size();
      if ((size_t)(runEnd - ptr) > room) {
        // With maxLen 10 and 8 bytes collected, room is 2: a run of 5 consumes 3 bytes and then
        // throws.
        ptr += room + 1;
        throw StringTooLongException();
      }
      if (sawNul && memchr(ptr, 0, (size_t)(runEnd - ptr))) *sawNul = true;
      line.append((const char*)ptr, (size_t)(runEnd - ptr));
      ptr = cr ? cr + 1 : runEnd;
    }
    if (lf) {
      ptr = lf + 1;
      break;
    }
  }
  bool ok = true;
  const char* data = line.data();
  int len = (int)line.size();
  plat::String fixed;
  // The length limit applied to the raw bytes; the repaired text has its own length, and false
  // tells the caller that it differs from the input.
  if (validate && utf8RepairCopy(data, len, &fixed)) {
    ok = false;
    data = fixed.c_str();
    len = fixed.length();
  }
  out.clear();
  out.reserve(len + 1);
  memcpy(out.buf(), data, (size_t)len);
  out.buf()[len] = 0;
  return ok;
}

} // namespace rdr
