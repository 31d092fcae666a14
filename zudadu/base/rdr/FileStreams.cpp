/*
 * Connects the buffered streams to stdio files: fileRead turns an empty fread into an exception,
 * and writeData accepts nothing less than the whole block.
 */
#include "zudadu/base/rdr/FileStreams.h"

#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/Exceptions.h"

namespace rdr {

size_t fileRead(FILE* f, void* buf, size_t n) {
  if (n == 0) return 0;
  size_t r = fread(buf, 1, n, f);
  // A short count is returned even if an error cut it off; a later call that gets nothing reports
  // the error.
  if (r > 0) return r;
  if (ferror(f)) throw plat::StdlibException("reading from file failed");
  throw rdr::EndOfStream("End of file");
}


FileInStream::FileInStream() : BufferedInStream(16800) { rewindable = false; }

FileInStream::FileInStream(const char* path, int flags) : FileInStream() {
  file.open(path, plat::StdioFile::ModeRead, flags);
}

std::unique_ptr<FileInStream> FileInStream::fromHandle(FILE* f, bool own) {
  // Plain new, since std::make_unique cannot reach the private constructor.
  std::unique_ptr<FileInStream> s(new FileInStream());
  s->file.reset(f, own);
  return s;
}

FileInStream::~FileInStream() = default;

int FileInStream::readData(uint8_t* buf, int maxLen) {
  if (!file.isOpen()) throw EndOfStream("End of file");
  return (int)fileRead(file.get(), buf, (size_t)maxLen);
}

FileOutStream::FileOutStream(const char* path, int flags) : BufferedNBOutStream(16384) {
  file.open(path, plat::StdioFile::ModeWrite, flags);
}

FileOutStream::~FileOutStream() {
  if (file.isOpen()) {
    try {
      // Flushed in this destructor because the base destructor could no longer dispatch to this
      // class's writeData, and file is still open here.
      flushBuffer(true);
    } catch (plat::Exception&) {
    }
  }
}

int FileOutStream::writeData(const uint8_t* data, int len, bool) {
  if (!file.isOpen() || fwrite(data, 1, (size_t)len, file.get()) != (size_t)len)
    throw plat::StdlibException("writing to file failed");
  return len;
}

} // namespace rdr
