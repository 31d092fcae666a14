#pragma once
// rdr::ZlibInStream inflates zlib data, or a gzip member whose header it
// parses itself (raw inflate), from an underlying stream it does not own.
// The end of the compressed data is ZlibEndOfStream (an EndOfStream).

#include "zudadu/base/rdr/InStream.h"

#include <zlib.h>

namespace rdr {

class ZlibInStream : public InStream {
public:
  // bufSize 0 means 16800.
  explicit ZlibInStream(int bufSize = 0, bool gzip = false);
  ~ZlibInStream() override;

  // Empties the output, takes the source, reads the gzip header in gzip
  // mode ("Bad gzip header"), then checkpoints the source.
  void setUnderlying(InStream* in);
  // Restarts the inflater for a new compressed stream.
  void reset();

  int pos() override { return (int)((uint32_t)(ptr - buffer) + offset); }

protected:
  bool refill(int n) override;

private:
  void readGzipHeader();
  bool inflateStep();

  InStream* under = nullptr;
  z_stream zs;
  bool gzip;
  uint8_t* buffer;
  int bufSize;
  uint32_t offset = 0;
  bool ended = false;
};

} // namespace rdr
