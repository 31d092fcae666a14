/*
 * Builds each frame in place inside the underlying stream's buffer. openFrame leaves a gap for the
 * header and lets writes follow it; endFrame fills in the gap once the length is known and only
 * then advances the underlying pointer. Until that moment the underlying stream must not be
 * written to directly. Outside a frame ptr equals end, so a write has no room and ends up in
 * overrun, which throws.
 */
#include "zudadu/base/rdr/FramedOutStream.h"

namespace rdr {

FramedOutStream::FramedOutStream(OutStream* u, int maxFrame, int hdr)
  : under(u), maxFrameSize(maxFrame), hdrSize(hdr) {}

FramedOutStream::~FramedOutStream() = default;

void FramedOutStream::setUnderlying(OutStream* out) {
  ptr = end = nullptr;
  inMsg = inFrame = firstFrame = false;
  under = out;
}

void FramedOutStream::parkPointers() {
  ptr = end = under ? under->getPtr() : nullptr;
}

void FramedOutStream::openFrame(int minSpace) {
  PLAT_ASSERT_TEXT(!inFrame, "!inFrame");
  if (minSpace > maxFrameSize)
    throw FrameException("FramedOutStream: item larger than a frame");
  if (under->end - under->ptr < hdrSize + minSpace) under->overrun(hdrSize + minSpace, 1);
  ptr = under->ptr + hdrSize;
  end = (under->end - ptr > maxFrameSize) ? ptr + maxFrameSize : under->end;
  inFrame = true;
}

void FramedOutStream::endFrame(bool last) {
  if (!inFrame) {
    parkPointers();
    throw FrameException("FramedOutStream::endFrame: not in frame");
  }
  int len = (int)(ptr - under->ptr - hdrSize);
  // An empty frame that is not the last is dropped: no header is written and the reserved gap is
  // simply given up.
  if (len != 0 || last) {
    ptr = under->ptr;
    if (end - ptr < hdrSize) {
      inFrame = false;
      parkPointers();
      throw FrameException("FramedOutStream::endFrame: no space for header");
    }
    writeHeader(len, last, firstFrame);
    PLAT_ASSERT_TEXT(ptr == under->ptr + hdrSize, "ptr == underlying->getPtr() + hdrSize");
    totalLength += (uint32_t)len;
    // Commits header and payload in one step; with a 2-byte header and 10 payload bytes the
    // pointer moves by 12.
    under->setPtr(under->ptr + hdrSize + len);
    firstFrame = false;
  }
  inFrame = false;
  parkPointers();
}

void FramedOutStream::startMsg() {
  if (inMsg) throw FrameException("FramedOutStream::startMsg: already in msg");
  PLAT_ASSERT_TEXT(under, "underlying");
  firstFrame = true;
  openFrame(1);
  // Set only after openFrame succeeds, so an exception there leaves no message open.
  inMsg = true;
}

void FramedOutStream::endMsg(bool flush) {
  if (!inFrame) {
    parkPointers();
    throw FrameException("FramedOutStream::endMsg: not in frame");
  }
  inMsg = false;
  endFrame(true);
  if (flush) under->flush();
  // Parked again because the flush may have moved the underlying pointer.
  parkPointers();
}

int FramedOutStream::length() {
  if (inMsg && inFrame) return (int)(totalLength + (uint32_t)(ptr - under->ptr - hdrSize));
  return (int)totalLength;
}

void FramedOutStream::flush() {
  if (!under) return;
  if (inMsg) {
    endFrame(false);
    under->flush();
    openFrame(1);
  } else {
    under->flush();
    parkPointers();
  }
}

OutStream* FramedOutStream::underlying() { return under ? under->underlying() : this; }

int FramedOutStream::spaceLeft() {
  if (!under) return 0;
  int s = under->spaceLeft() - hdrSize;
  return s < 0 ? 0 : s;
}

bool FramedOutStream::closeWrite() { return under ? under->closeWrite() : false; }

// Closes the current frame and opens one with room for at least one item, so an item that does not
// fit goes whole into the next frame. With 42 bytes free and 4-byte items, 10 are granted.
int FramedOutStream::overrun(int itemSize, int nItems) {
  endFrame(false);
  openFrame(itemSize);
  int fit = (int)((end - ptr) / itemSize);
  return fit < nItems ? fit : nItems;
}

void OutStreamV4::writeHeader(int payloadLength, bool last, bool) {
  // A last frame of 5 bytes becomes the bytes 0x80 0x05.
  uint16_t h = (uint16_t)((payloadLength & 0x7fff) | (last ? 0x8000 : 0));
  ptr[0] = (uint8_t)(h >> 8);
  ptr[1] = (uint8_t)h;
  ptr += 2;
}

} // namespace rdr
