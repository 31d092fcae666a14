/*
 * Assembles counted blocks and strings from a stream that may run dry halfway. init records the
 * block, read copies the pieces as they arrive, and a non-zero blockLen marks a block still
 * pending, so a caller repeats the same call until it succeeds. readString builds on both and adds
 * a terminator and UTF-8 repair. The stream's checkpoint moves on with each gathered piece,
 * because a rewind would otherwise deliver those bytes a second time.
 */
#include "zudadu/base/rdr/ByteReader.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>

namespace rdr {

ByteReader::~ByteReader() { clear(); }

void ByteReader::clear() {
  if (ownsBuffer && buffer) {
    plat::secureZero(buffer, (size_t)capacity);
    free(buffer);
  }
  stream = nullptr;
  buffer = nullptr;
  capacity = 0;
  got = 0;
  blockLen = 0;
  ownsBuffer = false;
  forceCopy = false;
  stringMode = false;
}

void ByteReader::init(InStream* in, int len, uint8_t* buf, bool force) {
  if (blockLen != 0) {
    if (len != blockLen) throw plat::Exception("ByteReader::init: bad len");
    return;
  }
  if (len <= 0) throw plat::Exception("ByteReader::init: bad len");
  // Releases the buffer of the previous block, which read left valid until now.
  clear();
  stream = in;
  stream->checkpoint();
  blockLen = len;
  buffer = buf;
  ownsBuffer = buf == nullptr;
  forceCopy = force;
}

void ByteReader::ensureCapacity(int n) {
  if (!ownsBuffer || n <= capacity) return;
  // Grows with the data that has arrived, never to the announced length at
  // once: the length may come from an untrusted peer.
  long long ncap = capacity ? 2LL * capacity : 4096;
  if (ncap < n) ncap = n;
  // A string gets one byte more for its terminator: for a length of 10000, gathered totals of
  // 3000, 5000 and 9000 bytes give capacities of 4096, 8192 and 10001.
  long long limit = (long long)blockLen + (stringMode ? 1 : 0);
  if (ncap > limit) ncap = limit;
  uint8_t* nb = (uint8_t*)plat::safeMalloc((size_t)ncap);
  if (got) memcpy(nb, buffer, (size_t)got);
  if (buffer) {
    plat::secureZero(buffer, (size_t)capacity);
    free(buffer);
  }
  buffer = nb;
  capacity = (int)ncap;
}

const uint8_t* ByteReader::read(bool wait) {
  PLAT_ASSERT(stream && blockLen > 0);
  while (got < blockLen) {
    // On null, got and the buffer stay as they are, so the next call resumes at this point.
    if (stream->nUnread() == 0 && !stream->check(1, wait)) return nullptr;
    if (got == 0 && !forceCopy && stream->nUnread() >= blockLen) {
      // The whole block lies in the stream's buffer: no copy.
      const uint8_t* p = stream->getPtr();
      stream->advance(blockLen);
      blockLen = 0;
      return p;
    }
    int c = stream->nUnread();
    if (c > blockLen - got) c = blockLen - got;
    ensureCapacity(got + c);
    memcpy(buffer + got, stream->getPtr(), (size_t)c);
    stream->advance(c);
    got += c;
    stream->checkpoint();
  }
  blockLen = 0;  // idle again; the buffer stays valid until init or clear
  return buffer;
}

const uint8_t* ByteReader::readItems(int* nItems, bool wait) {
  PLAT_ASSERT(stream && blockLen > 0);
  // Items straight from the stream's buffer when a whole one is there; a
  // block the buffer cannot hold is gathered (a refill for it could only
  // fail).
  if (!forceCopy && got == 0 && stream->nUnread() >= blockLen) {
    const uint8_t* p = stream->getItems(blockLen, nItems, false);
    if (p) {
      blockLen = 0;
      return p;
    }
  }
  *nItems = 1;
  return read(wait);
}

bool ByteReader::readString(InStream* in, plat::String& out, int maxLen, bool wait) {
  // A non-zero blockLen means an earlier call has consumed the length prefix, which must not be
  // read again.
  if (blockLen == 0) {
    uint32_t len;
    try {
      len = in->readU32();
    } catch (BlockException&) {
      if (wait) throw;
      return false;
    }
    if (maxLen < 0 || len > (uint32_t)maxLen) throw StringTooLongException();
    if (len == 0) {
      in->checkpoint();
      clear();
      out.assign("");
      return true;
    }
    // Copying is forced because the text needs an owned buffer that can be terminated and handed
    // over. stringMode is set afterwards, since init clears it.
    init(in, (int)len, nullptr, true);
    stringMode = true;
  }
  const uint8_t* p;
  try {
    p = read(wait);
  } catch (BlockException&) {
    if (wait) throw;
    return false;
  }
  if (!p) return false;
  stream->checkpoint();
  // A string of 10000 bytes arriving in one piece gets exactly that capacity, which leaves no
  // place for the terminator.
  if (capacity < got + 1) {
    uint8_t* nb = (uint8_t*)plat::safeMalloc((size_t)got + 1);
    memcpy(nb, buffer, (size_t)got);
    plat::secureZero(buffer, (size_t)capacity);
    free(buffer);
    buffer = nb;
    capacity = got + 1;
  }
  buffer[got] = 0;
  int len = got;
  char* text = (char*)buffer;
  // Detached first, so that clear() neither wipes nor frees the text still in use.
  buffer = nullptr;
  capacity = 0;
  ownsBuffer = false;
  clear();
  plat::String fixed;
  if (utf8RepairCopy(text, len, &fixed)) {
    plat::secureZero(text, (size_t)len);
    free(text);
    out = std::move(fixed);
  } else {
    out.replaceBuf(text);
  }
  return true;
}

bool ByteSkipper::skip(bool wait) {
  PLAT_ASSERT(stream);
  while (skipped < blockLen) {
    if (stream->nUnread() == 0 && !stream->check(1, wait)) return false;
    int c = stream->nUnread();
    // Stops at the block's end, so that whatever follows it stays unread.
    if (c > blockLen - skipped) c = blockLen - skipped;
    stream->advance(c);
    skipped += c;
    stream->checkpoint();
  }
  return true;
}

} // namespace rdr
