#pragma once
// File streams over a stdio file: rdr::FileInStream (16800-byte buffer, not
// rewindable, "End of file" at the end) and rdr::FileOutStream (16384-byte
// buffer that never grows; flushed by the destructor).

#include "zudadu/base/plat/StdioFile.h"
#include "zudadu/base/rdr/BufferedInStream.h"
#include "zudadu/base/rdr/BufferedOutStream.h"

#include <memory>

namespace rdr {

// fread of up to n bytes. Nothing read throws rdr::EndOfStream "End of
// file" at the end of the file, else plat::StdlibException.
size_t fileRead(FILE* f, void* buf, size_t n);

class FileInStream : public BufferedInStream {
public:
  // Opens path for reading (flags as plat::StdioFile::open).
  FileInStream(const char* path, int flags = 0);
  // Takes an open file, closed at the end when own.
  static std::unique_ptr<FileInStream> fromHandle(FILE* f, bool own);
  ~FileInStream() override;

  FILE* getFile() const { return file.get(); }

protected:
  int readData(uint8_t* buf, int maxLen) override;

private:
  FileInStream();
  plat::StdioFile file;
};

class FileOutStream : public BufferedNBOutStream {
public:
  // Opens path for writing (flags as plat::StdioFile::open, e.g. append).
  FileOutStream(const char* path, int flags = 0);
  // Flushes when a file is open (a plat::Exception is swallowed), then
  // closes it.
  ~FileOutStream() override;

  FILE* getFile() const { return file.get(); }

protected:
  // The whole block with one fwrite; failure throws plat::StdlibException
  // "writing to file failed".
  int writeData(const uint8_t* data, int len, bool wait) override;

  plat::StdioFile file;
};

} // namespace rdr
