/*
 * Presents the payload of one message at a time as a window into the underlying stream's buffer,
 * without copying. Reads advance only ptr; sync passes that progress to the underlying stream and
 * the counters, and setView then cuts a new window no longer than the frame. Work on the
 * underlying stream must therefore sit between sync and setView. Callers go from startMsg through
 * reads to endMsg, and a would-block returns to the last checkpoint.
 */
#include "zudadu/base/rdr/FramedInStream.h"

namespace rdr {

FramedInStream::Consumer::~Consumer() = default;

FramedInStream::FramedInStream(InStream* u) : under(u) {}

FramedInStream::~FramedInStream() = default;

void FramedInStream::setUnderlying(InStream* in) {
  under = in;
  inMsg = lastFrame = false;
  remaining = 0;
  msgPos = 0;
  savedLastFrame = false;
  savedRemaining = 0;
  savedMsgPos = 0;
  ptr = end = checkpointPtr = nullptr;
  checkpointPos = 0;
}

void FramedInStream::sync() {
  if (!under || !inMsg || !ptr) return;
  // The underlying pointer still marks the last sync, so the difference is what was read since:
  // with remaining 100 and 30 bytes read, remaining becomes 70 and msgPos grows by 30.
  int consumed = (int)(ptr - under->getPtr());
  remaining -= consumed;
  PLAT_ASSERT_TEXT(remaining >= 0, "frameSize >= 0");
  msgPos += (uint32_t)consumed;
  under->setPtr(ptr);
}

void FramedInStream::setView() {
  if (!under || !inMsg) {
    ptr = end = nullptr;
    return;
  }
  ptr = under->getPtr();
  end = (under->getEnd() - ptr > remaining) ? ptr + remaining : under->getEnd();
  PLAT_ASSERT_TEXT(end >= ptr, "end >= ptr");
}


bool FramedInStream::nextFrame(bool wait) {
  sync();
  bool ok;
  try {
    // Loops because a frame that is empty but not the last one carries nothing and is passed over.
    // Success with remaining at 0 means the message has ended.
    for (;;) {
      if (remaining > 0 || lastFrame) {
        ok = true;
        break;
      }
      if (under->nUnread() == 0 && !under->check(1, wait)) {
        ok = false;
        break;
      }
      int len;
      bool last;
      readHeader(&len, &last, false);
      remaining = len;
      lastFrame = last;
    }
  } catch (...) {
    setView();
    throw;
  }
  setView();
  return ok;
}

bool FramedInStream::startMsg(bool wait) {
  if (inMsg) return true;
  PLAT_ASSERT_TEXT(under, "underlying");
  // Everything before this message is committed; a header cut short rewinds
  // to here.
  under->checkpoint();
  if (!wait && under->nUnread() == 0 && !under->check(1, false)) return false;
  int len;
  bool last;
  try {
    readHeader(&len, &last, true);
  } catch (BlockException&) {
    if (wait) throw;
    return false;
  }
  inMsg = true;
  lastFrame = last;
  remaining = len;
  msgPos = 0;
  setView();
  // Places the first rewind point behind the header, so a rewind does not parse it again.
  checkpoint();
  return true;
}

bool FramedInStream::refill(int n) {
  PLAT_ASSERT_TEXT(inMsg, "inMsg_");
  sync();
  bool result;
  try {
    if (remaining >= n) {
      result = under->nUnread() >= n || under->overrun(false, n);
    } else if (remaining > 0 && under->nUnread() > 0) {
      result = true;  // a read straddling frames takes this frame's bytes first
    } else if (!nextFrame(false)) {
      result = false;
    } else if (remaining == 0) {
      throw EndOfMsg();
    } else {
      // Reached with a frame open but none of its bytes buffered; one byte is enough to make
      // progress.
      result = under->nUnread() > 0 || under->overrun(false, 1);
    }
  } catch (...) {
    setView();
    throw;
  }
  setView();
  return result;
}

bool FramedInStream::atEnd() {
  PLAT_ASSERT_TEXT(inMsg, "inMsg_");
  try {
    nextFrame(true);
  } catch (BlockException&) {
    rewind();
    throw;
  }
  return remaining == 0;
}

int FramedInStream::pos() {
  if (!inMsg || !ptr) return (int)msgPos;
  return (int)(msgPos + (uint32_t)(ptr - under->getPtr()));
}

void FramedInStream::checkpoint() {
  if (!inMsg) return;
  // Must come before the underlying checkpoint, which would otherwise be set at bytes already
  // read.
  sync();
  under->checkpoint();
  setView();
  checkpointPos = pos();
  checkpointPtr = ptr;
  savedLastFrame = lastFrame;
  savedRemaining = remaining;
  savedMsgPos = msgPos;
}

void FramedInStream::rewind() {
  if (!inMsg) return;
  try {
    under->rewind();
  } catch (...) {
    setView();
    throw;
  }
  // The counters describe the underlying position, so they have to go back together with it.
  lastFrame = savedLastFrame;
  remaining = savedRemaining;
  msgPos = savedMsgPos;
  setView();
}

void FramedInStream::endMsg() {
  if (!atEnd()) throw FrameException("FramedInStream::endMsg: data left in msg");
  checkpoint();
  inMsg = false;
  lastFrame = false;
  remaining = 0;
  setView();
}

void FramedInStream::skipToEnd() {
  readToEnd(nullptr);
}

void FramedInStream::readToEnd(Consumer* consumer) {
  while (!atEnd()) {
    if (ptr == end) check(1, true);
    int n = (int)(end - ptr);
    if (consumer && n > 0) consumer->consume(ptr, n);
    ptr = end;
    // Committing each piece means a later would-block resumes behind it, and the consumer is not
    // handed it twice.
    checkpoint();
  }
}

// Bit 15 marks the last frame: 0x8005 is a final frame of 5 bytes.
void InStreamV4::readHeader(int* length, bool* last, bool) {
  uint16_t h = under->readU16();
  *length = h & 0x7fff;
  *last = (h & 0x8000) != 0;
}

} // namespace rdr
