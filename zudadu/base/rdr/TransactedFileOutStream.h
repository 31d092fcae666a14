#pragma once
// rdr::TransactedFileOutStream: a file output stream whose bytes go to a
// plat::TransactedFile, so the target file is replaced only by commit, whole
// or not at all. Dropping the stream without commit leaves the target as it
// was.
//
//   rdr::TransactedFileOutStream out(path, 0);
//   out.writeBytes(data, n);
//   out.commit();

#include "zudadu/base/plat/TransactedFile.h"
#include "zudadu/base/rdr/BufferedOutStream.h"

namespace rdr {

class TransactedFileOutStream : public BufferedNBOutStream {
public:
  // Begins a transaction on path (flags as plat::TransactedFile).
  TransactedFileOutStream(const char* path, int flags = 0);
  // Abandons an uncommitted transaction (nothing is flushed).
  ~TransactedFileOutStream() override;

  // Flushes the buffered bytes and commits: the target is replaced now.
  // Failures throw and leave the target unchanged.
  void commit();

  FILE* getFile() const { return file_.get(); }

protected:
  // The whole block with one fwrite; failure throws plat::StdlibException
  // "writing to file failed".
  int writeData(const uint8_t* data, int len, bool wait) override;

private:
  plat::TransactedFile file_;
};

} // namespace rdr
