/*
 * Collects output in a buffer and sends it to a transacted file that replaces the target on
 * commit.
 */
#include "zudadu/base/rdr/TransactedFileOutStream.h"

#include "zudadu/base/plat/SystemException.h"

namespace rdr {

TransactedFileOutStream::TransactedFileOutStream(const char* path, int flags)
  : BufferedNBOutStream(16384), file_(path, flags) {}

TransactedFileOutStream::~TransactedFileOutStream() = default;

void TransactedFileOutStream::commit() {
  if (!file_.isOpen()) return;
  // Comes first, or bytes still in the buffer would miss the commit.
  flushBuffer(true);
  file_.commit();
}

int TransactedFileOutStream::writeData(const uint8_t* data, int len, bool) {
  if (!file_.isOpen() || fwrite(data, 1, (size_t)len, file_.get()) != (size_t)len)
    throw plat::StdlibException("writing to file failed");
  return len;
}

} // namespace rdr
