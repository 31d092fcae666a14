/*
 * Passes named messages over one connection, with a four-step state machine for input: open a
 * frame, read its name, hand it to the reader registered for that name, skip whatever is left.
 * dataReady() drives the steps as bytes arrive and readOne() drives them synchronously; both share
 * state, curName and current, and readOne() refuses to start in the middle of a message. The
 * iterator current may be used only while haveCurrent is true. takeIo() and reset() set state to
 * null, which stops reading, and accept() starts it again.
 */
#include "zudadu/base/io/MsgIpc.h"

#include "zudadu/base/plat/Utf8.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"

#include <cstring>

namespace io {

static const char* const badMsgName = "badMsg";

void writeShortStringUtf8(rdr::OutStream* out, const char* s) { out->writeShortString(s); }

// The length written is that of the cut text, so it matches the bytes that follow: "abcé" is 5
// bytes, and with maxBytes 4 it goes out as length 3 and "abc", because é would be split.
void writeStringUtf8(rdr::OutStream* out, const char* s, int maxBytes) {
  int len = plat::utf8PrefixLength(s, maxBytes);
  out->writeU32((uint32_t)len);
  out->writeBytes(s, len);
}

MsgIpc::Callback::~Callback() = default;

bool MsgIpc::Callback::isAllowed(MsgIpc*, const char*, bool) { return true; }

MsgIpc::Reader::~Reader() = default;

void MsgIpc::Reader::dropped(MsgIpc* ipc) {
  if (msgIpc == ipc) msgIpc = nullptr;
}

MsgIpc::MsgIpc(Callback* callback_, const char* name, bool paused, bool logDiscards_)
  : ipc(name, this, paused), callback(callback_), state(&MsgIpc::stateStart),
    logDiscards(logDiscards_) {
  // Until a connection comes, messages go into the Ipc's null stream.
  resetStreams();
}

MsgIpc::~MsgIpc() {
  // All entries of a reader go before its dropped() call, so a reader registered under several
  // names is told once.
  while (!readers.empty()) {
    Reader* r = readers.begin()->second;
    removeReader(r);
    r->dropped(this);
  }
  if (closeOnDestroy) reset(false);
  ipc.close();
  resetStreams();
}

// The framed streams work on the Ipc's current streams, so this has to follow an accept, close or
// detach; otherwise they would keep using those of the previous connection.
void MsgIpc::resetStreams() {
  framedIn.setUnderlying(ipc.getInStream());
  framedOut.setUnderlying(ipc.getOutStream());
}

void MsgIpc::addReader(const char* name, Reader* reader) {
  readers[name] = reader;
  reader->msgIpc = this;
}

// Erasing a map entry invalidates iterators to it, so current is given up first. stateDispatch()
// sees the changed state when its reader returns and leaves the entry alone.
void MsgIpc::eraseEntry(std::map<std::string, Reader*>::iterator it) {
  if (haveCurrent && it == current) {
    // The rest of the message being dispatched is skipped.
    haveCurrent = false;
    state = &MsgIpc::stateSkip;
  }
  readers.erase(it);
}

void MsgIpc::removeReader(Reader* reader) {
  for (auto it = readers.begin(); it != readers.end();) {
    auto next = std::next(it);
    if (it->second == reader) eraseEntry(it);
    it = next;
  }
}

void MsgIpc::removeReaderName(const char* name) {
  auto it = readers.find(name);
  if (it != readers.end()) eraseEntry(it);
}

void MsgIpc::accept(Io* io) {
  ipc.accept(io);
  resetStreams();
  haveCurrent = false;
  curName = plat::String("");
  state = &MsgIpc::stateStart;
}

rdr::FramedOutStream* MsgIpc::writeMsg(const char* name) {
  if (callback && !callback->isAllowed(this, name, true)) {
    ipcLog().info("%s: Message '%s' not currently allowed", getName(), name);
    throw plat::Exception("MsgIpc::writeMsg: Message not currently allowed");
  }
  if (logDiscards && !ipc.isOpen()) ipcLog().debug("%s: Discarding message '%s'", getName(), name);
  framedOut.startMsg();
  writeShortStringUtf8(&framedOut, name);
  return &framedOut;
}

bool MsgIpc::stateStart() {
  if (!framedIn.startMsg(false)) return false;
  state = &MsgIpc::stateReadName;
  return true;
}

bool MsgIpc::stateReadName() {
  plat::String name = framedIn.readShortString();
  curName = name;
  bool isBadMsg = strcmp(name.c_str(), badMsgName) == 0;
  // A badMsg passes even when another name is expected, so that the peer's complaint reaches its
  // reader or the exception below.
  if (expected && strcmp(name.c_str(), expected.c_str()) != 0 && !isBadMsg)
    throw plat::ExceptionFmt("MsgIpc: expected message %s, got %s", expected.c_str(),
                             name.c_str());
  auto it = readers.find(name.c_str());
  if (it != readers.end()) {
    current = it;
    haveCurrent = true;
    state = &MsgIpc::stateDispatch;
    return true;
  }
  if (isBadMsg) {
    plat::String reported = framedIn.readShortString();
    ipcLog().info("%s: Peer reports bad msg name '%s'", getName(), reported.c_str());
    throw plat::ExceptionFmt("MsgIpc: expected message %s, peer reports bad msg name '%s'",
                             expected ? expected.c_str() : "<null>", reported.c_str());
  }
  ipcLog().info("%s: Bad msg name '%s'", getName(), name.c_str());
  state = &MsgIpc::stateSkip;
  return true;
}

bool MsgIpc::stateDispatch() {
  if (callback && !callback->isAllowed(this, curName.c_str(), false)) {
    ipcLog().info("%s: Message '%s' not currently allowed", getName(), curName.c_str());
    haveCurrent = false;
    state = &MsgIpc::stateSkip;
    return true;
  }
  PLAT_ASSERT_TEXT(haveCurrent, "current");
  // The name is copied: the reader may remove its own entry.
  plat::String name = curName;
  bool done = current->second->readMsg(name.c_str(), &framedIn, this);
  if (state != &MsgIpc::stateDispatch) {
    // The reader reset the channel (no state) or removed its entry (skip).
    return state != nullptr;
  }
  // State and current stay as they are, so the next run offers the same message to the same reader
  // again, after asking isAllowed() once more.
  if (!done) return false;
  haveCurrent = false;
  state = &MsgIpc::stateSkip;
  return true;
}

bool MsgIpc::stateSkip() {
  // Also reached after a completed read, where it drops fields the reader left unread, so the next
  // message starts at a frame boundary.
  if (framedIn.inMessage()) {
    framedIn.skipToEnd();
    framedIn.endMsg();
  }
  curName = plat::String("");
  state = &MsgIpc::stateStart;
  return true;
}

bool MsgIpc::runOneState() { return rdr::StateMachine::runState(state, this, &framedIn); }

void MsgIpc::dataReady(Ipc*) {
  while (ipc.getInStream() && state) {
    if (!runOneState()) break;
  }
}

void MsgIpc::closed(Ipc*) {
  resetStreams();
  haveCurrent = false;
  curName = plat::String("");
  state = &MsgIpc::stateStart;
  if (callback) callback->msgIpcClosed(this);
}

bool MsgIpc::readOne(const char* expectedName) {
  if (state != &MsgIpc::stateStart)
    throw plat::Exception("MsgIpc::readMessage: not in state startMsg");
  expected = plat::String(expectedName);
  bool progress = false;
  try {
    do {
      if (!runOneState()) break;  // nothing more can be had without blocking
      progress = true;
      // Copied now because stateSkip() clears curName before this loop ends; readUntil() compares
      // the copy.
      if (state == &MsgIpc::stateDispatch || state == &MsgIpc::stateSkip)
        lastRead = curName;
    } while (state != &MsgIpc::stateStart && state);
  } catch (plat::Exception& e) {
    ipcLog().info("%s: %s", getName(), e.message);
    // The rest of the failed message is dropped so that a later read starts at a frame boundary. A
    // second failure here is only logged, so the first exception is the one rethrown.
    if (framedIn.inMessage()) {
      try {
        framedIn.skipToEnd();
        framedIn.endMsg();
      } catch (plat::Exception& e2) {
        ipcLog().error("%s: skip error: %s", getName(), e2.message);
      }
    }
    haveCurrent = false;
    curName = plat::String("");
    state = &MsgIpc::stateStart;
    expected = plat::String();
    throw;
  }
  expected = plat::String();
  return progress;
}

void MsgIpc::readMessage(const char* expectedName) { readOne(expectedName); }

void MsgIpc::readAll() {
  try {
    while (readOne(nullptr)) {
    }
  } catch (rdr::EndOfStream&) {
  }
}

// A message skipped for want of a reader, or because it was not allowed, also ends the wait, as
// readOne() sets lastRead for it too.
void MsgIpc::readUntil(const char* name) {
  for (;;) {
    lastRead = plat::String();
    if (!readOne(nullptr)) throw rdr::BlockException();
    if (lastRead && strcmp(lastRead.c_str(), name) == 0 && state == &MsgIpc::stateStart) return;
  }
}

Io* MsgIpc::takeIo() {
  // The open message must be finished while framedIn still reads from this connection, or the new
  // owner would start in the middle of a frame.
  if (framedIn.inMessage()) {
    framedIn.skipToEnd();
    framedIn.endMsg();
  }
  Io* io = ipc.detach();
  resetStreams();
  haveCurrent = false;
  state = nullptr;
  return io;
}

void MsgIpc::reset(bool tell) {
  bool wasOpen = ipc.isOpen();
  ipc.close();
  resetStreams();
  haveCurrent = false;
  curName = plat::String("");
  state = nullptr;
  if (tell && wasOpen && callback) callback->msgIpcClosed(this);
}

} // namespace io
