/*
 * Checks that a NamedIo wrapped around a real socket connection stands in for it fully and that
 * both objects end together. Bytes written to the far end of a socket pair make the loop call the
 * handler with the wrapper, and shutting the wrapper down ends the inner connection too. Deletion
 * happens on loop turns, so the tests watch flags set by the destructors.
 */
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/NamedIo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/rdr/InStream.h"
#include "IpcTestUtil.h"

#include <gtest/gtest.h>

using ipctest::runUntil;

namespace {

class Inner : public io::FdIo {
public:
  // *deleted must outlive the object, which sets it from its destructor.
  Inner(int fd, bool* deleted) : io::FdIo(fd, true), deleted(deleted) {}

protected:
  // Protected, so a test cannot delete the object directly and has to go through shutdown().
  ~Inner() override { *deleted = true; }

private:
  bool* deleted;
};

class Named : public io::NamedIo {
public:
  Named(io::Io* inner, io::IoHandler* h, bool* deleted) : io::NamedIo(inner, h), deleted(deleted) {}

protected:
  ~Named() override { *deleted = true; }

private:
  bool* deleted;
};

struct Handler : io::IoHandler {
  io::Io* lastIo = nullptr;
  int readables = 0, completes = 0;
  void readable(io::Io* io) override {
    lastIo = io;
    readables++;
    while (io->getInStream()->check(1, false)) io->getInStream()->readU8();
  }
  void shutdownComplete(io::Io* io) override {
    lastIo = io;
    completes++;
  }
};

} // namespace

TEST(IpcWrapper, NamedIoShowsItsNamesAndEndsWithTheInnerConnection) {
  io::FdSelectManager mgr;
  int fds[2];
  os::makeSocketPair(fds);
  bool innerDeleted = false, wrapperDeleted = false;
  Inner* inner = new Inner(fds[0], &innerDeleted);
  inner->addFlag("incoming");
  Handler h;
  Named* w = new Named(inner, &h, &wrapperDeleted);
  EXPECT_EQ(inner->getInStream(), w->getInStream());
  EXPECT_TRUE(w->hasFlag("incoming"));
  EXPECT_EQ(inner->displayName().c_str(), std::string(w->displayName().c_str()));
  w->setDisplayName("tunnel to example");
  w->setPeerEndpoint("example::443");
  EXPECT_STREQ("tunnel to example", w->displayName().c_str());
  EXPECT_STREQ("example::443", w->peerEndpoint().c_str());
  // Until a resolved endpoint is set, the plain peer endpoint is returned in its place.
  EXPECT_STREQ("example::443", w->resolvedPeerEndpoint().c_str());
  w->setResolvedPeerEndpoint("192.0.2.1::443");
  EXPECT_STREQ("192.0.2.1::443", w->resolvedPeerEndpoint().c_str());

  ipctest::writeAll(fds[1], "x", 1);
  ASSERT_TRUE(runUntil(mgr, [&] { return h.readables >= 1; }));
  EXPECT_EQ(w, h.lastIo);  // callbacks name the wrapper

  w->shutdown(false, true);
  ASSERT_TRUE(runUntil(mgr, [&] { return wrapperDeleted && innerDeleted; }));
  EXPECT_EQ(1, h.completes);
  EXPECT_EQ(w, h.lastIo);
  // Only the far end is closed here; fds[0] went to the inner connection.
  close(fds[1]);
}

TEST(IpcWrapper, ShutdownWithoutHandlerStillDeletesBoth) {
  io::FdSelectManager mgr;
  int fds[2];
  os::makeSocketPair(fds);
  bool innerDeleted = false, wrapperDeleted = false;
  // With a null handler nobody hears of the completion, yet both objects must still be deleted.
  Named* w = new Named(new Inner(fds[0], &innerDeleted), nullptr, &wrapperDeleted);
  w->shutdown(false, false);
  ASSERT_TRUE(runUntil(mgr, [&] { return wrapperDeleted && innerDeleted; }));
  close(fds[1]);
}
