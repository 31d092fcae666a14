#pragma once
// rdr::FramedOutStream turns an output stream into a message writer: a
// message is cut into frames, each preceded by a header that a subclass
// writes. The payload goes straight into the underlying stream's buffer,
// behind reserved header space. rdr::OutStreamV4 writes the two-byte V4
// header: big-endian u16, bit 15 = last frame, bits 0-14 = payload length.

#include "zudadu/base/rdr/OutStream.h"

namespace rdr {

class FramedOutStream : public OutStream {
public:
  FramedOutStream(OutStream* underlying, int maxFrameSize, int hdrSize);
  ~FramedOutStream() override;

  void setUnderlying(OutStream* out);
  // Opens a message and its first frame.
  void startMsg();
  // Ends the open frame as the message's last; flushes the underlying
  // stream when flush is true.
  void endMsg(bool flush = true);
  bool inMessage() const { return inMsg; }

  int length() override;
  // Within a message: sends what was written as a non-last frame.
  void flush() override;
  OutStream* underlying() override;
  int spaceLeft() override;
  bool closeWrite() override;
  int overrun(int itemSize, int nItems) override;

protected:
  // Writes exactly hdrSize bytes at ptr (and advances ptr over them).
  virtual void writeHeader(int payloadLength, bool last, bool firstFrame) = 0;

private:
  void openFrame(int minSpace);
  void endFrame(bool last);
  void parkPointers();

  OutStream* under;
  int maxFrameSize;
  int hdrSize;
  bool inMsg = false;
  bool inFrame = false;
  bool firstFrame = false;
  uint32_t totalLength = 0;
};

class OutStreamV4 : public FramedOutStream {
public:
  explicit OutStreamV4(OutStream* underlying = nullptr)
    : FramedOutStream(underlying, MaxFrame, 2) {}
  enum { MaxFrame = 32766 };

protected:
  void writeHeader(int payloadLength, bool last, bool firstFrame) override;
};

} // namespace rdr
