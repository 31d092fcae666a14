#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "IpcTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using ipctest::drainFd;
using ipctest::runUntil;

namespace {

// An FdIo that reports its own deletion.
class TestFdIo : public io::FdIo {
public:
  TestFdIo(int fd, bool* deleted) : io::FdIo(fd, true), deleted(deleted) {}

protected:
  ~TestFdIo() override { *deleted = true; }

private:
  bool* deleted;
};

struct Recorder : io::IoHandler {
  std::function<void(io::Io*)> onReadable;
  int readables = 0, writables = 0, completes = 0;
  void readable(io::Io* io) override {
    readables++;
    if (onReadable) onReadable(io);
  }
  void writable(io::Io*) override { writables++; }
  void shutdownComplete(io::Io*) override { completes++; }
};

struct SocketPair {
  int fds[2];
  SocketPair() { os::makeSocketPair(fds); }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Hands our end (fds[0]) to a TestFdIo, which closes it from then on.
  TestFdIo* adopt(bool* deleted) {
    TestFdIo* fio = new TestFdIo(fds[0], deleted);
    fds[0] = -1;
    return fio;
  }
  // Small kernel buffers, so that a few KB stay pending in our stream.
  void shrinkBuffers() {
    int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  }
};

class LazyFlushSetting {
public:
  explicit LazyFlushSetting(int seconds)
    : p(plat::Configuration::global()->findOrThrow("LazyFlushTimeout")) {
    p->setParamInt(seconds, 10);
  }
  ~LazyFlushSetting() { p->unsetParam(10); }

private:
  plat::ConfigParameter* p;
};

TEST(FdIo, ShutdownWithFlushDeliversEverythingThenDeletes) {
  io::FdSelectManager mgr;
  SocketPair sp;
  sp.shrinkBuffers();
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  Recorder h;
  fio->setHandler(&h, false);

  std::vector<uint8_t> sent(100 * 1024);
  for (size_t i = 0; i < sent.size(); i++) sent[i] = (uint8_t)(i * 7 + i / 251);
  fio->getOutStream()->writeBytes(sent.data(), (int)sent.size());
  fio->getOutStream()->flush();
  ASSERT_GT(fio->getOutStream()->bufferedLength(), 0) << "nothing left pending: test too weak";
  fio->shutdown(true, true);
  EXPECT_FALSE(deleted);

  std::vector<uint8_t> got;
  bool open = true;
  ASSERT_TRUE(runUntil(mgr, [&] { return deleted; }, [&] { open = drainFd(sp.fds[1], got); }));
  EXPECT_EQ(1, h.completes);
  while (open) open = drainFd(sp.fds[1], got);  // the descriptor was closed: EOF follows the data
  EXPECT_EQ(sent, got);
}

TEST(FdIo, ShutdownWithoutHandlerDeletesAtOnce) {
  SocketPair sp;
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  fio->shutdown(false, false);
  EXPECT_TRUE(deleted);
  char c;
  EXPECT_EQ(0, read(sp.fds[1], &c, 1)) << "owned descriptor not closed";
}

TEST(FdIo, ZeroLazyFlushTimeoutFailsTheNextRead) {
  LazyFlushSetting zero(0);
  io::FdSelectManager mgr;
  SocketPair sp;
  sp.shrinkBuffers();
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  Recorder h;
  std::string tag, text;
  h.onReadable = [&](io::Io* io) {
    try {
      io->getInStream()->readU8();
    } catch (plat::Exception& e) {
      tag = e.typeName;
      text = e.message;
      throw;
    }
  };
  fio->setHandler(&h, true);
  std::vector<uint8_t> data(256 * 1024, 1);
  fio->getOutStream()->writeBytes(data.data(), (int)data.size());
  fio->getOutStream()->flush();
  // The peer reads nothing: the give-up time of 0 s passes at the next
  // dispatch, the handler's read fails, and the Io shuts itself down.
  ASSERT_TRUE(runUntil(mgr, [&] { return deleted; }));
  EXPECT_EQ("TimedOut", tag);
  EXPECT_EQ("Timed out", text);
  EXPECT_EQ(1, h.completes);
}

TEST(FdIo, DefaultLazyFlushTimeoutKeepsWaiting) {
  io::FdSelectManager mgr;
  SocketPair sp;
  sp.shrinkBuffers();
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  Recorder h;
  fio->setHandler(&h, true);
  std::vector<uint8_t> data(256 * 1024, 1);
  fio->getOutStream()->writeBytes(data.data(), (int)data.size());
  fio->getOutStream()->flush();
  for (int i = 0; i < 5; i++) mgr.wait(0);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(0, h.readables);
  // Now the peer reads: everything arrives.
  std::vector<uint8_t> got;
  ASSERT_TRUE(runUntil(mgr, [&] { return got.size() == data.size(); },
                       [&] { drainFd(sp.fds[1], got); }));
  fio->shutdown(false, false);
  EXPECT_TRUE(runUntil(mgr, [&] { return deleted; }));
}

TEST(FdIo, PeerCloseEndsInShutdownWithHandlerTold) {
  io::FdSelectManager mgr;
  SocketPair sp;
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  Recorder h;
  std::string got;
  h.onReadable = [&](io::Io* io) {
    rdr::InStream* in = io->getInStream();
    while (true) got += (char)in->readU8();
  };
  fio->setHandler(&h, true);
  ASSERT_EQ(3, write(sp.fds[1], "abc", 3));
  close(sp.fds[1]);
  sp.fds[1] = -1;
  ASSERT_TRUE(runUntil(mgr, [&] { return deleted; }));
  EXPECT_EQ("abc", got);
  EXPECT_EQ(1, h.completes);
}

// Any exception of the owner's handler (not only ours) closes that one
// connection, with the handler told, and the loop goes on.
TEST(FdIo, ForeignExceptionOfTheHandlerEndsInShutdownWithHandlerTold) {
  io::FdSelectManager mgr;
  SocketPair sp;
  bool deleted = false;
  TestFdIo* fio = sp.adopt(&deleted);
  Recorder h;
  h.onReadable = [](io::Io*) { throw std::bad_alloc(); };
  fio->setHandler(&h, true);
  ASSERT_EQ(1, write(sp.fds[1], "x", 1));
  ASSERT_TRUE(runUntil(mgr, [&] { return deleted; }));
  EXPECT_EQ(1, h.readables);
  EXPECT_EQ(1, h.completes);
  // Our end is closed (with the unread byte, the peer hears a reset).
  char b;
  ssize_t n = recv(sp.fds[1], &b, 1, MSG_DONTWAIT);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << strerror(errno);
}

TEST(FdIo, SavedStateIsReadableWithoutNewBytes) {
  io::FdSelectManager mgr;
  SocketPair a, b;
  bool deletedA = false, deletedB = false;
  TestFdIo* first = a.adopt(&deletedA);
  first->addFlag("secureTransport");
  first->addFlag("other");
  ASSERT_EQ(5, write(a.fds[1], "hello", 5));
  ASSERT_TRUE(first->getInStream()->check(5));
  EXPECT_EQ('h', first->getInStream()->readU8());

  rdr::MemOutStream saved;
  first->saveState(&saved);
  first->shutdown(false, false);
  EXPECT_TRUE(deletedA);

  TestFdIo* second = b.adopt(&deletedB);
  rdr::MemInStream state(saved.data(), saved.length());
  second->loadState(&state);
  EXPECT_TRUE(second->isSecureTransport());
  EXPECT_TRUE(second->hasFlag("other"));

  Recorder h;
  std::string got;
  h.onReadable = [&](io::Io* io) {
    rdr::InStream* in = io->getInStream();
    while (in->nUnread() > 0) got += (char)in->readU8();
  };
  second->setHandler(&h, true);
  EXPECT_EQ(0, h.readables);  // never from inside setHandler
  ASSERT_TRUE(runUntil(mgr, [&] { return h.readables > 0; }));
  EXPECT_EQ("ello", got);
  EXPECT_GE(h.writables, 1);  // a new handler hears at once that it may write
  second->shutdown(false, true);
  ASSERT_TRUE(runUntil(mgr, [&] { return deletedB; }));
  EXPECT_EQ(1, h.completes);
}

TEST(FdIo, ManagerDestructionCompletesShutdown) {
  bool deleted = false;
  SocketPair sp;
  Recorder h;
  {
    io::FdSelectManager mgr;
    TestFdIo* fio = sp.adopt(&deleted);
    fio->setHandler(&h, true);
    fio->shutdown(false, true);
  }
  EXPECT_TRUE(deleted);
  EXPECT_EQ(1, h.completes);
}

TEST(FdIo, DisplayNameAndSocketError) {
  SocketPair sp;
  bool deleted = false;
  int fd = sp.fds[0];
  TestFdIo* fio = sp.adopt(&deleted);
  EXPECT_EQ("<fd" + std::to_string(fd) + ">", fio->displayName().c_str());
  EXPECT_EQ(0, fio->socketError());
  fio->errorCode(ECONNRESET);
  EXPECT_EQ(ECONNRESET, fio->socketError());
  EXPECT_STREQ("", fio->peerEndpoint().c_str());
  fio->shutdown(false, false);
}

} // namespace
