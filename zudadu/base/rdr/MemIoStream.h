#pragma once
// rdr::MemIoStream: an in-memory pipe. One object is the reading end (an
// InStream), the writing end (an OutStream) and a Serializable. Data lives
// in a chain of bufSize-byte buffers whose number is bounded: a writer that
// would pass the bound gets OutStreamFull "MemIoStream: maxBufs exceeded", a
// reader that runs dry gets would-block until more is written, and the
// owner's callback hears when data becomes readable, space is freed and the
// writing end is closed. Buffers released by a checkpoint are reused.

#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/base/rdr/Serializable.h"

#include <exception>
#include <vector>

namespace rdr {

class MemIoStream : public InStream, public OutStream, public Serializable {
public:
  class Callback {
  public:
    virtual ~Callback();
    virtual void readable(MemIoStream* stream) = 0;
    virtual void writable(MemIoStream* stream);
    virtual int bufferedLength(MemIoStream* stream);
    virtual void closed(MemIoStream* stream);
  };

  // bufSize < 0 means 2048; maxBytes < 0 means no practical bound.
  explicit MemIoStream(Callback* callback = nullptr, int maxBytes = -1, int bufSize = -1);
  ~MemIoStream() override;

  void setMaxBytes(int maxBytes);
  void setCallback(Callback* cb) { callback = cb; }
  // Delivered to the reader instead of the end of data.
  void setError(const plat::Exception& e);

  // Reading end.
  int pos() override;
  void checkpoint() override;
  void rewind() override;

  // Writing end.
  int length() override;
  void flush() override;
  int bufferedLength() override;
  int spaceLeft() override;
  int overrun(int itemSize, int nItems) override;
  bool isFull();
  // Closes the writing end; the reader gets "End of in-memory IO stream"
  // after the remaining data.
  void close();
  bool isClosed() const { return closed; }
  // Bytes written and not yet read.
  int unread() { return length() - pos(); }

  void serialize(OutStream& out) override;
  void deserialize(InStream& in) override;

protected:
  bool refill(int n) override;
  // n bytes went from the writer's source straight to the reader (a
  // subclass's readDirect), never through the pipe: both ends move past
  // them. Only with the pipe empty.
  void bypassed(int n);

private:
  struct Buf {
    uint8_t* start;
    uint8_t* end;  // fill: where the writer stopped in this buffer
  };
  static int computeMaxBufs(int maxBytes, int bufSize);
  const uint8_t* readerEnd() const;
  void notifyReader();
  void compact();
  void recycleHead();
  uint8_t* newBuffer();

  std::vector<Buf> chain;  // [0, outIdx] in use, later entries recycled
  Callback* callback;
  std::exception_ptr error;
  int bufSize;
  unsigned maxBufs;
  int inIdx = 0;
  int outIdx = 0;
  bool closed = false;
  uint32_t base = 0;  // bytes in buffers already dropped from the chain
};

} // namespace rdr
