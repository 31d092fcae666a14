#pragma once
// The exceptions of the stream layer. Each is a plat::Exception with a fixed
// type tag; code tells them apart by class or by tag.

#include "zudadu/base/plat/Exception.h"

namespace rdr {

// A stream has no more data, ever.
class EndOfStream : public plat::Exception {
public:
  explicit EndOfStream(const char* text = "End of stream") : plat::Exception(text) {
    setTypeName("EndOfStream");
  }
};

// A read cannot be satisfied now; the stream has gone back to its checkpoint.
class BlockException : public plat::Exception {
public:
  BlockException() : plat::Exception("Reading from InStream would block") {}
};

// A length prefix or line exceeds the caller's maximum.
class StringTooLongException : public plat::Exception {
public:
  StringTooLongException() : plat::Exception("String exceeds maximum length") {
    setTypeName("StringTooLongException");
  }
};

// A bounded output stream would pass its maximum size.
class OutStreamFull : public plat::Exception {
public:
  explicit OutStreamFull(const char* text = "OutStream full") : plat::Exception(text) {
    setTypeName("OutStreamFull");
  }
};

// Misuse or corruption of V4 framing.
class FrameException : public plat::Exception {
public:
  explicit FrameException(const char* text) : plat::Exception(text) {
    setTypeName("FrameException");
  }
};

// A read passed the last byte of a framed message.
class EndOfMsg : public plat::Exception {
public:
  EndOfMsg() : plat::Exception("End of message") { setTypeName("EndOfMsg"); }
};

// The end of an inflated zlib or gzip stream.
class ZlibEndOfStream : public EndOfStream {
public:
  ZlibEndOfStream() : EndOfStream("End of zlib stream") { setTypeName("ZlibEndOfStream"); }
};

// Failures of the in-memory pipe.
class PipeException : public plat::Exception {
public:
  explicit PipeException(const char* text) : plat::Exception(text) {
    setTypeName("PipeException");
  }
};

} // namespace rdr
