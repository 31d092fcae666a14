#include "zudadu/base/rdr/ZlibInStream.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>

namespace rdr {

ZlibInStream::ZlibInStream(int size, bool gz) : gzip(gz), bufSize(size <= 0 ? 16800 : size) {
  memset(&zs, 0, sizeof(zs));
  int rc = gzip ? inflateInit2(&zs, -15) : inflateInit(&zs);
  if (rc != Z_OK) throw plat::Exception("ZlibInStream: inflateInit failed");
  buffer = (uint8_t*)plat::safeMalloc((size_t)bufSize);
  ptr = end = checkpointPtr = buffer;
}

ZlibInStream::~ZlibInStream() {
  inflateEnd(&zs);
  free(buffer);
}

void ZlibInStream::reset() {
  inflateReset(&zs);
  ended = false;
  zs.next_in = nullptr;
  zs.avail_in = 0;
  offset += (uint32_t)(end - buffer);
  ptr = end = checkpointPtr = buffer;
}

void ZlibInStream::setUnderlying(InStream* in) {
  reset();
  under = in;
  if (gzip) readGzipHeader();
  under->checkpoint();
}

void ZlibInStream::readGzipHeader() {
  uint8_t id1 = under->readU8();
  uint8_t id2 = under->readU8();
  uint8_t cm = under->readU8();
  if (id1 != 0x1f || id2 != 0x8b || cm != 8) throw plat::Exception("Bad gzip header");
  uint8_t flags = under->readU8();
  under->skip(6);
  if (flags & 4) {
    int lo = under->readU8();
    int hi = under->readU8();
    under->skip(lo | hi << 8);
  }
  if (flags & 8)
    while (under->readU8() != 0) {
    }
  if (flags & 16)
    while (under->readU8() != 0) {
    }
  if (flags & 2) under->skip(2);
}

bool ZlibInStream::inflateStep() {
  // After the end of the compressed data the source may be empty (or hold
  // the gzip trailer): the end is ours to report, not the source's.
  if (ended) throw ZlibEndOfStream();
  if (under->nUnread() == 0 && !under->check(1, false)) return false;
  zs.next_in = const_cast<Bytef*>(under->getPtr());
  zs.avail_in = (uInt)under->nUnread();
  uint8_t* out = const_cast<uint8_t*>(end);
  zs.next_out = out;
  zs.avail_out = (uInt)(buffer + bufSize - out);
  int rc = inflate(&zs, Z_SYNC_FLUSH);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
    throw plat::ExceptionFmt("ZlibInStream: inflate failed with error %d", rc);
  size_t produced = (size_t)(zs.next_out - out);
  size_t consumed = (size_t)(zs.next_in - under->getPtr());
  under->setPtr(zs.next_in);
  under->checkpoint();
  zs.next_in = nullptr;
  zs.avail_in = 0;
  if (rc == Z_STREAM_END) {
    ended = true;
    if (produced == 0) throw ZlibEndOfStream();
  }
  end += produced;
  // No progress with input at hand: wait for more rather than spin.
  return produced > 0 || consumed > 0;
}

bool ZlibInStream::refill(int n) {
  if (checkpointPtr != buffer && checkpointPtr) {
    size_t drop = (size_t)(checkpointPtr - buffer);
    memmove(buffer, checkpointPtr, (size_t)(end - checkpointPtr));
    ptr -= drop;
    end -= drop;
    checkpointPtr = buffer;
    offset += (uint32_t)drop;
  }
  if (!under) throw plat::Exception("ZlibInStream overrun: no underlying stream");
  if (end - ptr >= n) return true;
  // Full from the checkpoint on: nothing more can be inflated into it.
  if (end == buffer + bufSize) throw plat::Exception("InStream overrun: buffer size exceeded");
  long long want = buffer + bufSize - ptr;
  if (n < want) want = n;
  const uint8_t* before = end;
  while (end - ptr < want) {
    // True only when this call added bytes: bytes that were already there
    // are no answer to a request for more.
    if (!inflateStep()) return end > before;
  }
  return true;
}

} // namespace rdr
