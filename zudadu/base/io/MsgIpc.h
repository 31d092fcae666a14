#pragma once
// io::MsgIpc: named messages over an io::Io. Each message is one V4-framed
// message whose body starts with its name (u8 length, at most 255 bytes);
// the fields that follow are written by the sender and read by the reader
// registered for that name. Only messages the owner allows in its current
// state may be written or are handed to readers.
//
// Reading is incremental: a state machine (start, read-name, dispatch,
// skip) runs whenever bytes arrive and resumes from its last checkpoint
// when they run out. One thread: the one whose manager serves the Io.

#include "zudadu/base/io/Ipc.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/rdr/FramedInStream.h"
#include "zudadu/base/rdr/FramedOutStream.h"

#include <map>
#include <string>

namespace io {

class MsgIpc : public IoAcceptor, public Ipc::Callback {
public:
  class Callback {
  public:
    virtual ~Callback();
    // The connection closed.
    virtual void msgIpcClosed(MsgIpc* ipc) = 0;
    // Whether a message of that name may be read (writing false) or
    // written (writing true) now. Default true.
    virtual bool isAllowed(MsgIpc* ipc, const char* name, bool writing);
  };

  class Reader {
  public:
    virtual ~Reader();
    // Reads the fields of one message from in: true when done, false when
    // more bytes are needed (called again with the same message).
    virtual bool readMsg(const char* name, rdr::InStream* in, MsgIpc* ipc) = 0;
    // The MsgIpc is being destroyed; default: forgets it when attached.
    virtual void dropped(MsgIpc* ipc);

    MsgIpc* msgIpc = nullptr;
  };

  // The channels of this system pass logDiscards true and paused false.
  MsgIpc(Callback* callback, const char* name, bool paused, bool logDiscards);
  // Calls dropped() once per registered reader, then closes.
  ~MsgIpc() override;

  // The name is copied; an existing entry of that name gets the new reader.
  void addReader(const char* name, Reader* reader);
  // Erases every entry of reader.
  void removeReader(Reader* reader);
  // Erases the entry of one name.
  void removeReaderName(const char* name);

  // Takes the connection; reading starts afresh.
  void accept(Io* io) override;

  // Starts a message: checks that it is allowed (plat::Exception
  // "MsgIpc::writeMsg: Message not currently allowed" when not; nothing is
  // written), opens a frame and writes the name. The caller writes the
  // fields and ends the message with endMsg() of the returned stream.
  rdr::FramedOutStream* writeMsg(const char* name);

  // Reads one message synchronously (over a blocking connection), checking
  // its name when expected is not null.
  void readMessage(const char* expected);
  // readMessage until end of stream (which ends it quietly).
  void readAll();
  // readMessage until a message of that name was read.
  void readUntil(const char* name);

  // Skips an open incoming message, then hands the connection (not shut
  // down) to the caller, who owns it.
  Io* takeIo();
  // Closes the connection and stops reading until the next accept; tells
  // the callback (msgIpcClosed) when asked and a connection was open.
  void reset(bool tell);

  void dataReady(Ipc* ipc) override;
  void closed(Ipc* ipc) override;

  Ipc* getIpc() { return &ipc; }
  bool isOpen() const { return ipc.isOpen(); }
  const char* getName() const { return ipc.getName(); }
  rdr::FramedOutStream* getOutStream() { return &framedOut; }
  rdr::FramedInStream* getInStream() { return &framedIn; }
  // The name of the message being read (empty between messages).
  const char* currentMessageName() const { return curName.c_str(); }
  void setCallback(Callback* cb) { callback = cb; }
  void setCloseOnDestroy(bool c) { closeOnDestroy = c; }

private:
  using StateFn = bool (MsgIpc::*)();
  bool stateStart();
  bool stateReadName();
  bool stateDispatch();
  bool stateSkip();
  bool runOneState();
  // One synchronous message; false when nothing could be read.
  bool readOne(const char* expectedName);
  void eraseEntry(std::map<std::string, Reader*>::iterator it);
  void resetStreams();

  Ipc ipc;
  Callback* callback;
  rdr::InStreamV4 framedIn;
  rdr::OutStreamV4 framedOut;
  StateFn state;
  std::map<std::string, Reader*> readers;
  std::map<std::string, Reader*>::iterator current;
  bool haveCurrent = false;
  plat::String expected;
  plat::String curName;
  plat::String lastRead;
  bool logDiscards;
  bool closeOnDestroy = false;
};

// A short string (u8 length, then the bytes) cut to 255 bytes at a
// character boundary, so that the length always matches the bytes.
void writeShortStringUtf8(rdr::OutStream* out, const char* s);
// A long string (u32 length, then the bytes) cut to maxBytes at a
// character boundary.
void writeStringUtf8(rdr::OutStream* out, const char* s, int maxBytes);

} // namespace io
