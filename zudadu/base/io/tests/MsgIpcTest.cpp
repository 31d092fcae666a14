/*
 * Checks the message layer over a socket pair: the bytes it puts on the wire, how incoming
 * messages find their readers, and what closes a channel. A Builder frames messages as a peer
 * would, Channel::feed writes them to the raw end, and turns of the select manager carry them to
 * the registered readers, whose counters the tests compare. In the other direction a test writes
 * through MsgIpc and sent() collects what arrived at the raw end. Delivery to a reader needs a
 * turn of the loop, so tests call wait or runUntil between feeding and checking; one pauses the
 * handler and reads directly instead. The last tests drive Ipc without the message layer.
 */
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/rdr/FramedInStream.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "IpcTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ipctest::runUntil;

namespace {

// One end of a socket pair as a MsgIpc connection, the other end raw.
struct Channel : io::MsgIpc::Callback {
  // Declared before msg, so it is built first and destroyed last: the connection never outlives
  // the loop that serves it.
  io::FdSelectManager mgr;
  // Owned by the channel while not negative. A test that closes it early must set it back to -1,
  // or the destructor closes the same number a second time.
  int raw = -1;
  io::MsgIpc msg;
  int closedCount = 0;
  // Message names that isAllowed turns down, one list for each direction; a name in neither list
  // is allowed.
  std::vector<std::string> refuseRead, refuseWrite;

  // With connect false nothing is accepted and raw stays -1, which gives a MsgIpc that never had a
  // connection.
  explicit Channel(bool connect = true) : msg(this, "Test", false, true) {
    if (!connect) return;
    int fds[2];
    os::makeSocketPair(fds);
    raw = fds[1];
    msg.accept(new io::FdIo(fds[0], true));
  }
  ~Channel() override {
    if (raw >= 0) close(raw);
  }
  void msgIpcClosed(io::MsgIpc*) override { closedCount++; }
  bool isAllowed(io::MsgIpc*, const char* name, bool writing) override {
    for (auto& n : writing ? refuseWrite : refuseRead)
      if (n == name) return false;
    return true;
  }
  void feed(const std::vector<uint8_t>& bytes) {
    ipctest::writeAll(raw, bytes.data(), bytes.size());
  }
  // Everything the channel has sent so far.
  std::vector<uint8_t> sent() {
    // One turn of the loop that does not wait, so that output still pending can reach the socket
    // before the raw end is drained.
    std::vector<uint8_t> got;
    mgr.wait(0);
    ipctest::drainFd(raw, got);
    return got;
  }
};

// A message as a peer would frame it; flushEvery > 0 cuts the body into
// frames of that many bytes.
struct Builder {
  // The framed stream below holds a pointer to this one, so mem has to be declared first.
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out{&mem};
  Builder& msg(const char* name, const std::function<void(rdr::OutStream&)>& body = nullptr,
               int flushEvery = 0) {
    // The message is put together unframed first, so flushEvery counts the name as well as the
    // fields. A message "p" with the number 42, cut at 3, gives the frames 01 'p' 00 and 00 00 2a.
    // A null body leaves a message with a name only.
    rdr::MemOutStream tmp;
    tmp.writeShortString(name);
    if (body) body(tmp);
    out.startMsg();
    for (int i = 0; i < tmp.length(); i++) {
      out.writeU8(tmp.data()[i]);
      if (flushEvery > 0 && (i + 1) % flushEvery == 0) out.flush();
    }
    out.endMsg();
    return *this;
  }
  std::vector<uint8_t> bytes() { return std::vector<uint8_t>(mem.data(), mem.data() + mem.length()); }
};

// Reads a u32 and a string; completes only when both are there.
struct HelloReader : io::MsgIpc::Reader {
  int completed = 0, calls = 0;
  std::vector<uint32_t> numbers;
  std::vector<std::string> texts;
  bool readMsg(const char*, rdr::InStream* in, io::MsgIpc*) override {
    calls++;
    // Neither read checks first whether the bytes are there. A call that runs short ends inside
    // the read, and since the results are stored only after both reads, a repeated call cannot
    // record a message twice.
    uint32_t n = in->readU32();
    plat::String s = in->readString(1000);
    numbers.push_back(n);
    texts.push_back(s.c_str());
    completed++;
    return true;
  }
};

void helloBody(rdr::OutStream& o, uint32_t n, const char* text) {
  o.writeU32(n);
  o.writeString(text);
}

// Takes ints so that character literals and values above 0x7f can stand in one braced list without
// narrowing errors.
std::vector<uint8_t> bytesOf(std::initializer_list<int> l) {
  std::vector<uint8_t> v;
  for (int b : l) v.push_back((uint8_t)b);
  return v;
}

} // namespace

TEST(MsgIpcWire, NamesAndFieldsAsTheyGoOnTheWire) {
  Channel ch;
  ch.msg.writeMsg("fg")->endMsg();
  // The two-byte header 80 03 announces three bytes: the name's length, 'f' and 'g'. The next
  // message has 80 10, that is 16 bytes: 1 for the length, 11 for the name and 4 for the number,
  // high byte first.
  EXPECT_EQ(ch.sent(), bytesOf({0x80, 0x03, 0x02, 'f', 'g'}));

  rdr::FramedOutStream* o = ch.msg.writeMsg("setLogLevel");
  o->writeU32(100);
  o->endMsg();
  std::vector<uint8_t> want = bytesOf({0x80, 0x10, 0x0B});
  for (const char* p = "setLogLevel"; *p; p++) want.push_back((uint8_t)*p);
  for (int b : {0, 0, 0, 0x64}) want.push_back((uint8_t)b);
  EXPECT_EQ(ch.sent(), want);
}

// The name's length must fit one byte, so 255 is the limit, and a character that would cross it is
// dropped whole. 254 letters plus a two-byte character make 256 bytes and are cut to 254; 253
// letters plus the same character make exactly 255 and stay.
TEST(MsgIpcWire, LongNamesAreCutWithTheirLengthAtACharacterBoundary) {
  struct Case {
    std::string name;
    size_t expectLen;
  };
  std::string e = "\xC3\xA9";          // 2 bytes
  std::string euro = "\xE2\x82\xAC";   // 3 bytes
  std::vector<Case> cases = {
    {std::string(255, 'a'), 255},
    {std::string(300, 'a'), 255},
    {std::string(254, 'a') + e, 254},     // é would straddle byte 255
    {std::string(253, 'a') + e, 255},     // fits exactly
    {std::string(253, 'a') + euro, 253},  // € would straddle
    {std::string(100, 'a') + std::string(60, 'x') + euro + std::string(200, 'y'), 255},
  };
  for (auto& c : cases) {
    rdr::MemOutStream mem;
    rdr::OutStreamV4 out(&mem);
    io::MsgIpc msg(nullptr, "Cut", false, false);
    (void)msg;
    out.startMsg();
    io::writeShortStringUtf8(&out, c.name.c_str());
    // If the length byte counted the uncut name, the reader would take this byte as part of the
    // name and the check on 0x5A below would fail.
    out.writeU8(0x5A);  // a field after the name must stay in place
    out.endMsg();
    rdr::MemInStream min(mem.data(), mem.length());
    rdr::InStreamV4 in(&min);
    ASSERT_TRUE(in.startMsg(true));
    plat::String got = in.readShortString(false);
    EXPECT_EQ(c.expectLen, (size_t)got.length()) << c.name.size();
    EXPECT_EQ(c.name.substr(0, c.expectLen), got.c_str());
    EXPECT_EQ(0x5A, in.readU8());
    EXPECT_NO_THROW(in.endMsg());
  }
  // Asks for the prefix directly: one byte of a two-byte character is no character, so the answer
  // is 0, while a limit of 2 takes it whole.
  EXPECT_EQ(0, plat::utf8PrefixLength("\xC3\xA9", 1));
  EXPECT_EQ(2, plat::utf8PrefixLength("\xC3\xA9x", 2));
}

TEST(MsgIpc, MessagesFedByteByByteReachTheirReaderExactlyOnce) {
  HelloReader r;
  Channel ch;
  ch.msg.addReader("hello", &r);
  Builder b;
  b.msg("hello", [](rdr::OutStream& o) { helloBody(o, 7, "first"); });
  // Several frames, fields straddling frame boundaries.
  b.msg("hello", [](rdr::OutStream& o) { helloBody(o, 8, "second message body"); }, 3);
  std::vector<uint8_t> bytes = b.bytes();
  for (uint8_t byte : bytes) {
    // A turn after each single byte makes the channel resume at every possible split, inside
    // headers, names and fields alike.
    ch.feed({byte});
    ch.mgr.wait(0);
  }
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return r.completed == 2; }));
  // One more turn after the second message, so that a repeated delivery would show in the count
  // below.
  ch.mgr.wait(0);
  EXPECT_EQ(2, r.completed);
  EXPECT_EQ((std::vector<uint32_t>{7, 8}), r.numbers);
  EXPECT_EQ((std::vector<std::string>{"first", "second message body"}), r.texts);
  EXPECT_GT(r.calls, 2) << "the reader should have been retried while bytes were missing";
  EXPECT_EQ(0, ch.closedCount);
}

TEST(MsgIpc, UnknownNamesAndUnreadFieldsAreSkippedAndTheChannelStaysUsable) {
  HelloReader r;
  Channel ch;
  ch.msg.addReader("hello", &r);
  Builder b;
  b.msg("nobodyKnowsMe", [](rdr::OutStream& o) { o.writeString("ignored payload"); });
  // More fields than the reader reads: the rest is skipped.
  b.msg("hello", [](rdr::OutStream& o) {
    helloBody(o, 1, "one");
    o.writeU32(0xdeadbeef);
  });
  b.msg("hello", [](rdr::OutStream& o) { helloBody(o, 2, "two"); });
  ch.feed(b.bytes());
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return r.completed == 2; }));
  // Had the extra number of the first message stayed in the stream, it would have been taken for
  // the start of the next one, and the second entry would not be 2.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), r.numbers);
  EXPECT_EQ(0, ch.closedCount);
  EXPECT_TRUE(ch.msg.isOpen());
}

TEST(MsgIpc, ReaderReturningFalseIsCalledAgainWhenMoreBytesArrive) {
  struct Partial : io::MsgIpc::Reader {
    int calls = 0, done = 0;
    bool readMsg(const char*, rdr::InStream* in, io::MsgIpc*) override {
      calls++;
      // Asks for four bytes without waiting. Returning false before anything is consumed leaves
      // the field whole for the next call.
      if (!in->check(4, false)) return false;
      if (in->readU32() == 42) done++;
      return true;
    }
  } r;
  Channel ch;
  ch.msg.addReader("p", &r);
  Builder b;
  b.msg("p", [](rdr::OutStream& o) { o.writeU32(42); }, 3);
  std::vector<uint8_t> bytes = b.bytes();
  // The input is 12 bytes: two frames of 2 + 3 bytes and a closing header of 2. Cutting 3 off
  // leaves the reader three of the number's four bytes, so its first call has to return false.
  size_t cut = bytes.size() - 3;  // the last field byte and the closing header
  ch.feed(std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)cut));
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return r.calls >= 1; }));
  EXPECT_EQ(0, r.done);
  ch.feed(std::vector<uint8_t>(bytes.begin() + (long)cut, bytes.end()));
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return r.done == 1; }));
  EXPECT_GE(r.calls, 2);
}

TEST(MsgIpc, StateRulesForWritingAndReading) {
  HelloReader r, other;
  Channel ch;
  ch.refuseWrite = {"secret"};
  ch.refuseRead = {"hello"};
  try {
    ch.msg.writeMsg("secret");
    FAIL() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("MsgIpc::writeMsg: Message not currently allowed", e.message);
  }
  // The refusal comes before anything is written: no header went out and the stream is not left
  // inside a message, so the channel can go on.
  EXPECT_TRUE(ch.sent().empty());
  EXPECT_FALSE(ch.msg.getOutStream()->inMessage());

  // A refused incoming message is skipped; the next allowed one is read.
  ch.msg.addReader("hello", &r);
  ch.msg.addReader("other", &other);
  Builder b;
  b.msg("hello", [](rdr::OutStream& o) { helloBody(o, 1, "x"); });
  b.msg("other", [](rdr::OutStream& o) { helloBody(o, 2, "y"); });
  ch.feed(b.bytes());
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return other.completed == 1; }));
  EXPECT_EQ(0, r.completed);
  EXPECT_EQ(0, ch.closedCount);
}

// Without a connection writeMsg still returns a usable stream, so callers can write fields and end
// the message without asking first whether the channel is open.
TEST(MsgIpc, WritingWithoutConnectionIsDiscarded) {
  Channel ch(false);
  rdr::FramedOutStream* o = ch.msg.writeMsg("fg");
  o->writeU32(1);
  EXPECT_NO_THROW(o->endMsg());
}

// The exception to the rule that names without a reader are skipped: this one closes the channel.
TEST(MsgIpc, BadMsgWithoutReaderClosesTheChannel) {
  Channel ch;
  Builder b;
  b.msg("badMsg", [](rdr::OutStream& o) { o.writeShortString("whatever"); });
  ch.feed(b.bytes());
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return ch.closedCount == 1; }));
  EXPECT_FALSE(ch.msg.isOpen());
}

// An exception of the reader's own closes the channel, whereas running out of bytes in the middle
// of a field only leads to another call.
TEST(MsgIpc, ReaderThatThrowsClosesTheChannel) {
  struct Thrower : io::MsgIpc::Reader {
    bool readMsg(const char*, rdr::InStream*, io::MsgIpc*) override {
      throw plat::Exception("reader failed");
    }
  } r;
  Channel ch;
  ch.msg.addReader("t", &r);
  ch.feed(Builder().msg("t").bytes());
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return ch.closedCount == 1; }));
}

TEST(MsgIpc, PeerClosingTellsTheCallback) {
  Channel ch;
  close(ch.raw);
  ch.raw = -1;
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return ch.closedCount == 1; }));
  EXPECT_FALSE(ch.msg.isOpen());
}

TEST(MsgIpc, ReadMessageChecksTheExpectedName) {
  HelloReader a, b2;
  Channel ch;
  ch.msg.getIpc()->setPaused(true);  // no handler: blocking reads
  ch.msg.addReader("a", &a);
  ch.msg.addReader("b", &b2);
  Builder bl;
  bl.msg("b", [](rdr::OutStream& o) { helloBody(o, 1, "b1"); });
  bl.msg("a", [](rdr::OutStream& o) { helloBody(o, 2, "a1"); });
  bl.msg("b", [](rdr::OutStream& o) { helloBody(o, 3, "b2"); });
  bl.msg("stop");
  ch.feed(bl.bytes());
  try {
    // The first message waiting is "b", so this throws without calling b's reader. The refused
    // message is used up: the next call finds "a" with 2, and readUntil then hands the second "b",
    // with 3, to its reader before it meets "stop".
    ch.msg.readMessage("a");
    FAIL() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("MsgIpc: expected message a, got b", e.message);
  }
  EXPECT_EQ(0, b2.completed);
  ch.msg.readMessage("a");  // the state is back at start; "b" was skipped
  EXPECT_EQ(1, a.completed);
  EXPECT_EQ((std::vector<uint32_t>{2}), a.numbers);
  ch.msg.readUntil("stop");
  EXPECT_EQ(1, b2.completed);
  EXPECT_EQ((std::vector<uint32_t>{3}), b2.numbers);
  close(ch.raw);
  ch.raw = -1;
  // With the peer gone, readAll has to return at the end of the input instead of throwing.
  EXPECT_NO_THROW(ch.msg.readAll());
}

TEST(MsgIpc, DestructionDropsEachReaderOnce) {
  struct Counting : io::MsgIpc::Reader {
    int drops = 0;
    bool readMsg(const char*, rdr::InStream*, io::MsgIpc*) override { return true; }
    void dropped(io::MsgIpc* ipc) override {
      drops++;
      // The base method does the bookkeeping: after it the reader's msgIpc is null, which the test
      // checks at the end.
      Reader::dropped(ipc);
    }
  } r1, r2;
  {
    // The inner block ends the channel while both readers still exist. One is registered under two
    // names and the other twice under the same name, yet each may hear of the end just once.
    Channel ch;
    ch.msg.addReader("x", &r1);
    ch.msg.addReader("y", &r1);
    ch.msg.addReader("z", &r2);
    ch.msg.addReader("z", &r2);
  }
  EXPECT_EQ(1, r1.drops);
  EXPECT_EQ(1, r2.drops);
  EXPECT_EQ(nullptr, r1.msgIpc);
}

TEST(MsgIpc, RemovingTheReaderDuringDispatchSkipsTheRest) {
  struct SelfRemoving : io::MsgIpc::Reader {
    int calls = 0;
    bool readMsg(const char*, rdr::InStream* in, io::MsgIpc* ipc) override {
      calls++;
      in->readU8();
      // Returning false usually means the reader wants to be called again with more bytes. Once it
      // has removed itself there is nobody to call, so the other three bytes of this message and
      // the whole second "gone" are skipped, and "hello" still arrives.
      ipc->removeReader(this);
      return false;
    }
  } r;
  HelloReader h;
  Channel ch;
  ch.msg.addReader("gone", &r);
  ch.msg.addReader("hello", &h);
  Builder b;
  b.msg("gone", [](rdr::OutStream& o) { o.writeU32(5); });
  b.msg("gone", [](rdr::OutStream& o) { o.writeU32(6); });
  b.msg("hello", [](rdr::OutStream& o) { helloBody(o, 9, "after"); });
  ch.feed(b.bytes());
  ASSERT_TRUE(runUntil(ch.mgr, [&] { return h.completed == 1; }));
  EXPECT_EQ(1, r.calls);
}

namespace {
// A function of its own because EXPECT_DEATH runs it in a child process; the second accept must
// end that process with a message containing "!io".
void acceptTwice() {
  io::FdSelectManager mgr;
  struct Cb : io::Ipc::Callback {
    void dataReady(io::Ipc*) override {}
    void closed(io::Ipc*) override {}
  } cb;
  io::Ipc ipc("d", &cb, true);
  int a[2], b[2];
  os::makeSocketPair(a);
  os::makeSocketPair(b);
  ipc.accept(new io::FdIo(a[0], true));
  ipc.accept(new io::FdIo(b[0], true));
}
} // namespace

TEST(IpcDeathTest, SecondConnectionIsRefused) {
  // In this style the child starts the test program afresh instead of going on from a fork, which
  // is sturdier when threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(acceptTwice(), "!io");
}

TEST(Ipc, DetachHandsTheConnectionBackAndCloseShutsItDown) {
  io::FdSelectManager mgr;
  struct Cb : io::Ipc::Callback {
    int ready = 0, closed_ = 0;
    void dataReady(io::Ipc* ipc) override {
      ready++;
      while (ipc->getInStream()->check(1, false)) ipc->getInStream()->readU8();
    }
    void closed(io::Ipc*) override { closed_++; }
  } cb;
  io::Ipc ipc("t", &cb, false);
  int fds[2];
  os::makeSocketPair(fds);
  ipc.accept(new io::FdIo(fds[0], true));
  ipctest::writeAll(fds[1], "x", 1);
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.ready >= 1; }));
  // From here until the second accept the test holds the connection, and the Ipc counts as closed.
  io::Io* io = ipc.detach();
  ASSERT_NE(nullptr, io);
  EXPECT_FALSE(ipc.isOpen());
  ipc.getOutStream()->writeU32(5);  // the null stream takes it
  ipc.accept(io);
  // The byte written next may still be buffered when close is called; with this set it goes out
  // before the connection is shut down.
  ipc.setFlushOnClose(true);
  ipc.getOutStream()->writeU8(0x77);
  ipc.close();
  EXPECT_EQ(0, cb.closed_);
  std::vector<uint8_t> got;
  ASSERT_TRUE(runUntil(mgr, [&] { return !ipctest::drainFd(fds[1], got); }));
  // Only 0x77 may arrive. The number written while the Ipc was detached must not turn up once the
  // connection is back.
  EXPECT_EQ((std::vector<uint8_t>{0x77}), got);
  close(fds[1]);
}
