/*
 * Joins a writer and a reader through one chain of fixed-size buffers. The writer fills the buffer
 * at outIdx and overrun moves it to the next; refill moves the reader along behind it, at inIdx.
 * The checkpoint stays in chain[0], so buffers behind the reader are kept for a rewind until
 * checkpoint, or a refill that finds the first one fully committed, recycles them. Recycling adds
 * their fill to base, which keeps pos and length steady.
 */
#include "zudadu/base/rdr/MemIoStream.h"

#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>

namespace rdr {

Serializable::~Serializable() = default;

MemIoStream::Callback::~Callback() = default;
void MemIoStream::Callback::writable(MemIoStream*) {}
int MemIoStream::Callback::bufferedLength(MemIoStream*) { return 0; }
void MemIoStream::Callback::closed(MemIoStream*) {}

// Rounds up and adds one buffer, since a partly read first buffer still takes a place: 5000 bytes
// in 2048-byte buffers give 7047 / 2048 + 1 = 4.
int MemIoStream::computeMaxBufs(int maxBytes, int bufSize) {
  if (maxBytes < 0) return 0x7fffffff / bufSize;
  return (int)(((long long)maxBytes + bufSize - 1) / bufSize + 1);
}

uint8_t* MemIoStream::newBuffer() { return (uint8_t*)plat::safeMalloc((size_t)bufSize); }

MemIoStream::MemIoStream(Callback* cb, int maxBytes, int size)
  : callback(cb), bufSize(size <= 0 ? 2048 : size) {
  maxBufs = (unsigned)computeMaxBufs(maxBytes, bufSize);
  chain.reserve(4);
  uint8_t* b = newBuffer();
  chain.push_back({b, b});
  InStream::ptr = InStream::end = checkpointPtr = b;
  OutStream::ptr = b;
  OutStream::end = b + bufSize;
}

MemIoStream::~MemIoStream() {
  for (Buf& b : chain) free(b.start);
}

void MemIoStream::setMaxBytes(int maxBytes) { maxBufs = (unsigned)computeMaxBufs(maxBytes, bufSize); }

// The stored copy has the static type, so the cast keeps a SystemException as one; an exception of
// another derived type reaches the reader as a plain plat::Exception.
void MemIoStream::setError(const plat::Exception& e) {
  if (const plat::SystemException* se = dynamic_cast<const plat::SystemException*>(&e))
    error = std::make_exception_ptr(*se);
  else
    error = std::make_exception_ptr(plat::Exception(e));
}

const uint8_t* MemIoStream::readerEnd() const {
  return inIdx == outIdx ? OutStream::ptr : chain[inIdx].end;
}

int MemIoStream::pos() {
  uint32_t p = base;
  for (int i = 0; i < inIdx; i++) p += (uint32_t)(chain[i].end - chain[i].start);
  return (int)(p + (uint32_t)(InStream::ptr - chain[inIdx].start));
}

int MemIoStream::length() {
  uint32_t p = base;
  for (int i = 0; i < outIdx; i++) p += (uint32_t)(chain[i].end - chain[i].start);
  return (int)(p + (uint32_t)(OutStream::ptr - chain[outIdx].start));
}

// Needs inIdx of at least 1. The fill goes into base before it is reset, and both indices drop
// with the erased entry. Only entries move, not their memory, so pointers into the buffers stay
// valid.
void MemIoStream::recycleHead() {
  Buf head = chain.front();
  base += (uint32_t)(head.end - head.start);
  chain.erase(chain.begin());
  head.end = head.start;
  chain.push_back(head);
  inIdx--;
  outIdx--;
}

void MemIoStream::compact() {
  bool wasFull = isFull();
  while (inIdx > 0) recycleHead();
  if (wasFull && !isFull() && callback) callback->writable(this);
}

void MemIoStream::checkpoint() {
  InStream::checkpoint();
  PLAT_ASSERT_TEXT(InStream::ptr == checkpointPtr, "InStream::ptr == checkpointPtr");
  compact();
}

// The checkpoint lies in chain[0], so the index and the end must follow ptr back there; the old
// end may belong to a later buffer.
void MemIoStream::rewind() {
  InStream::rewind();
  inIdx = 0;
  InStream::end = readerEnd();
}

bool MemIoStream::refill(int) {
  if (inIdx == outIdx) {
    // Only bytes written since the last look are an answer: the ones
    // already visible did not satisfy the request.
    const uint8_t* before = InStream::end;
    InStream::end = OutStream::ptr;
    if (InStream::end > before) return true;
  } else {
    InStream::end = chain[inIdx].end;
    if (InStream::end > InStream::ptr) return true;
    inIdx++;
    if (inIdx == 1 && checkpointPtr == chain[0].end) {
      // Nothing before the next buffer needs keeping: release the first.
      bool wasFull = isFull();
      recycleHead();
      PLAT_ASSERT_TEXT(inIdx == 0, "isIdx == 0");
      // The same stream position in the new first buffer: a checkpoint at 2048 was offset 2048
      // with base 0 and is now offset 0 with base 2048.
      checkpointPtr = chain[0].start;
      if (wasFull && !isFull() && callback) callback->writable(this);
    }
    InStream::ptr = chain[inIdx].start;
    InStream::end = readerEnd();
    if (InStream::end > InStream::ptr) return true;
  }
  // Reached only once the data has run out, and tested before closed, so an error takes the place
  // of the end of stream.
  if (error) std::rethrow_exception(error);
  if (closed) throw EndOfStream("End of in-memory IO stream");
  return false;
}

void MemIoStream::bypassed(int n) {
  PLAT_ASSERT_TEXT(unread() == 0, "unread() == 0");
  base += (uint32_t)n;
}

void MemIoStream::notifyReader() {
  if (callback && (closed || error || length() != pos())) callback->readable(this);
}

void MemIoStream::flush() {
  if (inIdx == outIdx) InStream::end = OutStream::ptr;
  notifyReader();
  if (!closed && !isFull() && callback) callback->writable(this);
}

int MemIoStream::bufferedLength() { return callback ? callback->bufferedLength(this) : 0; }

// What is left of the current buffer plus the buffers still allowed: 48 bytes left, maxBufs 4 and
// outIdx 1 give 48 + 2 * 2048 = 4144.
int MemIoStream::spaceLeft() {
  long long s = (long long)(OutStream::end - OutStream::ptr) +
                ((long long)maxBufs - outIdx - 1) * bufSize;
  if (s < 0) s = 0;
  return s > 0x7fffffff ? 0x7fffffff : (int)s;
}

bool MemIoStream::isFull() {
  return outIdx >= (int)maxBufs - 1 && OutStream::end == OutStream::ptr;
}

void MemIoStream::close() {
  closed = true;
  // With no space left, the next write goes to overrun, which throws PipeException.
  OutStream::end = OutStream::ptr;
  try {
    // The reader's callback may read up to the end that closed now signals; that must not keep the
    // closed callback from running.
    flush();
  } catch (EndOfStream&) {
  }
  if (callback) callback->closed(this);
}

int MemIoStream::overrun(int itemSize, int nItems) {
  if (closed) throw PipeException("Stream closed for writing");
  // Recorded before moving on because the reader stops at this fill: with 2046 of 2048 bytes used,
  // a 4-byte item starts the next buffer and the last 2 bytes stay unused.
  chain[outIdx].end = OutStream::ptr;
  if (outIdx >= (int)maxBufs - 1) {
    // The callback may read and checkpoint, which recycles buffers and lowers outIdx, so the bound
    // is tested a second time.
    notifyReader();
    if (outIdx >= (int)maxBufs - 1) throw OutStreamFull("MemIoStream: maxBufs exceeded");
  }
  if (itemSize > bufSize) throw plat::Exception("MemIoStream: item exceeds buffer size");
  outIdx++;
  if ((int)chain.size() <= outIdx) {
    uint8_t* b = newBuffer();
    chain.push_back({b, b});
  }
  chain[outIdx].end = chain[outIdx].start;
  OutStream::ptr = chain[outIdx].start;
  OutStream::end = OutStream::ptr + bufSize;
  int fit = bufSize / itemSize;
  return fit < nItems ? fit : nItems;
}

void MemIoStream::serialize(OutStream& out) {
  // The current entry's fill lags behind ptr until now. Pointers go out as offsets into their
  // buffers, in the order deserialize reads them.
  chain[outIdx].end = OutStream::ptr;
  out.writeU32(maxBufs);
  out.writeU32((uint32_t)inIdx);
  out.writeU32((uint32_t)outIdx);
  out.writeU8(closed ? 1 : 0);
  out.writeU32((uint32_t)(outIdx + 1));
  for (int i = 0; i <= outIdx; i++) {
    int fill = (int)(chain[i].end - chain[i].start);
    out.writeU32((uint32_t)fill);
    out.writeBytes(chain[i].start, fill);
  }
  out.writeU32((uint32_t)(InStream::ptr - chain[inIdx].start));
  out.writeU32((uint32_t)(InStream::end - chain[inIdx].start));
  out.writeU32((uint32_t)(checkpointPtr - chain[0].start));
  out.writeU32((uint32_t)checkpointPos);
  out.writeU8(rewindable ? 1 : 0);
  out.writeU32((uint32_t)(OutStream::ptr - chain[outIdx].start));
  out.writeU32((uint32_t)(OutStream::end - chain[outIdx].start));
}

void MemIoStream::deserialize(InStream& in) {
  uint32_t nMaxBufs = in.readU32();
  uint32_t nIn = in.readU32();
  uint32_t nOut = in.readU32();
  bool nClosed = in.readU8() != 0;
  uint32_t n = in.readU32();
  // Everything is untrusted: the chain must fit this pipe's own bound and
  // the indices and offsets must lie inside it.
  if (n < 1 || n > maxBufs || n > 0x3fffffff || nOut != n - 1 || nIn > nOut || nMaxBufs < 1)
    throw plat::Exception("MemIoStream: bad serialized state");
  // Built apart from the live chain, so short or bad input throws with the pipe unchanged.
  std::vector<Buf> nchain;
  auto freeAll = [&nchain] {
    for (Buf& b : nchain) free(b.start);
  };
  try {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t fill = in.readU32();
      if (fill > (uint32_t)bufSize) throw plat::Exception("MemIoStream: bad serialized state");
      uint8_t* b = newBuffer();
      nchain.push_back({b, b + fill});
      in.readBytes(b, (int)fill);
    }
    uint32_t rPtr = in.readU32(), rEnd = in.readU32(), cp = in.readU32();
    uint32_t cpPos = in.readU32();
    bool rew = in.readU8() != 0;
    uint32_t wPtr = in.readU32(), wEnd = in.readU32();
    uint32_t inFill = (uint32_t)(nchain[nIn].end - nchain[nIn].start);
    uint32_t firstFill = (uint32_t)(nchain[0].end - nchain[0].start);
    uint32_t outFill = (uint32_t)(nchain[nOut].end - nchain[nOut].start);
    if (rPtr > rEnd || rEnd > inFill || cp > firstFill || wPtr != outFill || wEnd > (uint32_t)bufSize ||
        wEnd < wPtr || cpPos > 0x7fffffff || cpPos < cp || (nIn == 0 && rPtr < cp))
      throw plat::Exception("MemIoStream: bad serialized state");
    for (Buf& b : chain) free(b.start);
    chain = std::move(nchain);
    maxBufs = nMaxBufs;
    inIdx = (int)nIn;
    outIdx = (int)nOut;
    closed = nClosed;
    InStream::ptr = chain[inIdx].start + rPtr;
    InStream::end = chain[inIdx].start + rEnd;
    checkpointPtr = chain[0].start + cp;
    checkpointPos = (int)cpPos;
    rewindable = rew;
    OutStream::ptr = chain[outIdx].start + wPtr;
    OutStream::end = chain[outIdx].start + wEnd;
    // The stream position of the first byte in chain[0]: checkpoint position 5000 at offset 904
    // gives 4096. The check of cpPos against cp keeps this from wrapping.
    base = (uint32_t)cpPos - cp;
  } catch (...) {
    freeAll();
    throw;
  }
}

} // namespace rdr
