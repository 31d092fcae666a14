/*
 * Supplies readers from a heap buffer that readData fills. A read that runs short ends up in
 * refill, which first compacts the buffer down to the checkpoint and then calls readData until
 * enough has arrived; a request at least as large as the buffer can bypass it through readDirect.
 * Both keep offset in step with the pointers, so that pos() counts on from the start of the
 * stream.
 */
#include "zudadu/base/rdr/BufferedInStream.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdio>
#include <cstdlib>

namespace rdr {

static plat::LogSrc vlog("rdr");

void traceBlock(const char* prefix, const uint8_t* data, int len) {
  for (int off = 0; off < len; off += 16) {
    char line[128];
    line[0] = 0;
    int n = len - off < 16 ? len - off : 16;
    for (int i = 0; i < n; i++) plat::strCatPrintf(line, sizeof(line), "%02x ", data[off + i]);
    vlog.trace("%s%s", prefix, line);
  }
}

BufferedInStream::BufferedInStream(int size) : bufSize(size < 0 ? 16800 : size) {
  if (bufSize > 0) buffer = (uint8_t*)plat::safeMalloc((size_t)bufSize);
  ptr = end = checkpointPtr = buffer;
}

BufferedInStream::BufferedInStream(BufferedInStream&& o) noexcept
  : offset(o.offset), bufSize(o.bufSize), buffer(o.buffer), secure(o.secure), trace(o.trace) {
  ptr = o.ptr;
  end = o.end;
  checkpointPtr = o.checkpointPtr;
  checkpointPos = o.checkpointPos;
  rewindable = o.rewindable;
  // The source must let go of the buffer, or both destructors would free it.
  o.buffer = nullptr;
  o.bufSize = 0;
  o.ptr = o.end = o.checkpointPtr = nullptr;
}

BufferedInStream::~BufferedInStream() {
  if (buffer) {
    if (secure) plat::secureZero(buffer, (size_t)bufSize);
    free(buffer);
  }
}

// Slides the bytes from the checkpoint on down to the buffer's start. The offset gains what ptr
// loses, so pos() does not change: with the checkpoint at 100 and ptr at 130, ptr moves to 30 and
// offset grows by 100.
inline void BufferedInStream::compact() {
  if (checkpointPtr == buffer || !checkpointPtr) return;
  size_t drop = (size_t)(checkpointPtr - buffer);
  size_t keep = (size_t)(end - checkpointPtr);
  if (keep) memmove(buffer, checkpointPtr, keep);
  ptr -= drop;
  end -= drop;
  checkpointPtr = buffer;
  offset += (uint32_t)drop;
}

bool BufferedInStream::refill(int n) {
  if (!buffer) throw plat::Exception("InStream overrun: buffer size exceeded");
  compact();
  if (end - ptr >= n) return true;
  uint8_t* bufEnd = buffer + bufSize;
  // Full from the checkpoint on: no byte can arrive without dropping bytes a
  // rewind may still need. Saying "more came" here would make a reader that
  // waits for more ask again for ever.
  if (end == bufEnd) throw plat::Exception("InStream overrun: buffer size exceeded");
  // Capped at what fits behind ptr, so true can mean fewer than n bytes: with n 100 and 40 bytes
  // up to the buffer's end, 40 are enough.
  long long want = bufEnd - ptr;
  if (n < want) want = n;
  for (;;) {
    uint8_t* w = const_cast<uint8_t*>(end);
    int r = readData(w, (int)(bufEnd - w));
    if (r <= 0) return false;
    if (trace) traceBlock(" <-- ", w, r);
    end += r;
    if (end - ptr >= want) return true;
  }
}

int BufferedInStream::readDirect(uint8_t* buf, int n) {
  if (n < bufSize) return -1;
  int r = readData(buf, n);
  if (r <= 0) return 0;
  if (trace) traceBlock(" <-- ", buf, r);
  // readSome committed before calling: the buffer holds nothing to keep.
  offset += (uint32_t)(ptr - buffer) + (uint32_t)r;
  ptr = end = checkpointPtr = buffer;
  return r;
}

void BufferedInStream::exportUnread(OutStream* out) {
  int n = nUnread();
  out->writeU32((uint32_t)n);
  // ptr is not advanced, so the exported bytes stay unread here too.
  out->writeBytes(ptr, n);
}

void BufferedInStream::importUnread(InStream* in) {
  uint32_t len = in->readU32();
  // Compacting first wins back the room before the checkpoint, so that it counts when the length
  // is judged.
  compact();
  size_t room = buffer ? (size_t)(buffer + bufSize - end) : 0;
  if (len > room) throw plat::Exception("Too much data for InStream buffer");
  in->readBytes(const_cast<uint8_t*>(end), (int)len);
  end += len;
}

void BufferedNonBlockableInStream::setNonBlocking(bool flag) {
  nonBlocking = flag;
  checkpoint();
  if (flag) rewindable = true;
}

} // namespace rdr
