#pragma once
// rdr::FramedInStream turns an input stream into a message reader: it
// delivers exactly one message's payload (the concatenation of its frames)
// through a view into the underlying stream's buffer, then reports EndOfMsg.
// Would-block anywhere inside a message rewinds to the last checkpoint (the
// message start or a later checkpoint of the caller). rdr::InStreamV4 reads
// the two-byte V4 header.

#include "zudadu/base/rdr/InStream.h"

namespace rdr {

class FramedInStream : public InStream {
public:
  // Receives the rest of a message piece by piece.
  class Consumer {
  public:
    virtual ~Consumer();
    virtual void consume(const uint8_t* data, int len) = 0;
  };

  explicit FramedInStream(InStream* underlying);
  ~FramedInStream() override;

  void setUnderlying(InStream* in);
  // Starts the next message: true at once when one is started; false when
  // the header cannot be had without blocking (wait false), consuming
  // nothing; with wait true a would-block throws BlockException.
  bool startMsg(bool wait);
  // Closes the message; throws FrameException when data is left unread.
  void endMsg();
  // Consumes the rest of the message (the caller then calls endMsg).
  void skipToEnd();
  void readToEnd(Consumer* consumer);
  bool inMessage() const { return inMsg; }

  int pos() override;
  void checkpoint() override;
  void rewind() override;
  bool atEnd() override;

protected:
  bool refill(int n) override;
  // Reads one header from the underlying stream (blocking read).
  virtual void readHeader(int* length, bool* last, bool firstFrame) = 0;

  InStream* under;

private:
  void sync();
  void setView();
  bool nextFrame(bool wait);

  bool inMsg = false;
  bool lastFrame = false;
  int remaining = 0;
  uint32_t msgPos = 0;
  bool savedLastFrame = false;
  int savedRemaining = 0;
  uint32_t savedMsgPos = 0;
};

class InStreamV4 : public FramedInStream {
public:
  explicit InStreamV4(InStream* underlying = nullptr) : FramedInStream(underlying) {}

protected:
  void readHeader(int* length, bool* last, bool firstFrame) override;
};

} // namespace rdr
