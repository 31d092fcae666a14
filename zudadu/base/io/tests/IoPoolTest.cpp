/*
 * Runs a connection pool against a real loopback server and checks when it re-uses, waits, makes
 * anew or drops a connection. A test gets a connector from the pool, starts it and turns the loop
 * until the request reports; it then gives the connection back with returnIo() or takes it out
 * with discardIo(). The outcome is read from three sides: the pool's counters, its log lines, and
 * the server's list of accepted sockets, which shows how many connections were really made and
 * which were closed.
 */
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IoPool.h"
#include "zudadu/base/io/TcpConnector.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"
#include "IpcTestUtil.h"
#include "TcpTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

using ipctest::runUntil;

namespace {

const char* const Name = "https://example.test";

// Makes TCP connections to a loopback server that counts what it accepts.
struct Server : io::IoPool::Factory {
  tcptest::Listener listener{"127.0.0.1"};
  std::vector<int> peers;  // accepted, in order
  int created = 0;
  bool failCreate = false;

  // Non-blocking, so that accepts() can take what is there and stop instead of hanging on an empty
  // queue.
  Server() { fcntl(listener.fd, F_SETFL, O_NONBLOCK); }
  // A test that closes a peer itself stores -1 in its place, which is skipped here, as the number
  // may belong to another descriptor by then.
  ~Server() override {
    for (int fd : peers)
      if (fd >= 0) close(fd);
  }
  std::unique_ptr<io::IoConnector> createConnector(const char*) override {
    if (failCreate) throw plat::Exception("no connector");
    created++;
    return std::make_unique<io::TcpConnector>("127.0.0.1", listener.port);
  }
  // Returns the running total, not the new ones, so it can be polled until the expected number is
  // reached.
  int accepts() {
    for (;;) {
      int fd = listener.acceptOne();
      if (fd < 0) break;
      peers.push_back(fd);
    }
    return (int)peers.size();
  }
  // Whether the server's side of connection n has seen the end.
  bool closedByClient(int n) {
    // The index follows the order of acceptance, so accepts() must have collected connection n
    // before this is asked.
    std::vector<uint8_t> ignored;
    return !ipctest::drainFd(peers[n], ignored);
  }
};

// One request's outcome.
struct Request : io::IoConnected {
  std::unique_ptr<io::IoPool::PoolConnector> pc;
  io::Io* io = nullptr;
  std::string failure;
  // Counts successes and failures alike, so a second report for one request would be noticed.
  int reports = 0;
  void connected(io::IoConnector*, io::Io* i) override {
    reports++;
    io = i;
  }
  void failed(io::IoConnector*, const plat::Exception& e) override {
    reports++;
    failure = e.message;
  }
  bool done() const { return reports > 0; }
};

class IoPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::resetLoggingForTest();
    plat::setLogRouting("IoPool:pooltest:110");
  }
  void TearDown() override {
    plat::setLogRouting(nullptr);
    plat::resetLoggingForTest();
  }

  // Only starts the request; the loop has to be turned by finish() or runUntil(). The Request is
  // on the heap, so the pointer the connector holds stays good when the owner is handed back.
  std::unique_ptr<Request> start(io::IoPool& pool, int waitMs) {
    auto r = std::make_unique<Request>();
    r->pc = pool.getConnector(Name, waitMs);
    r->pc->start(r.get());
    return r;
  }
  void finish(Request& r) { ASSERT_TRUE(runUntil(mgr, [&] { return r.done(); })); }
  // A request run to its end.
  std::unique_ptr<Request> get(io::IoPool& pool, int waitMs = 2000) {
    auto r = start(pool, waitMs);
    finish(*r);
    EXPECT_NE(nullptr, r->io) << r->failure;
    return r;
  }
  bool logged(const std::string& text, int level = 100) {
    for (auto& l : log.from("IoPool"))
      if (l.text == text && l.level == level) return true;
    return false;
  }
  int count(const std::string& text) {
    int n = 0;
    for (auto& l : log.from("IoPool")) n += l.text == text;
    return n;
  }
  std::string line(const char* fmt) {
    char buf[256];
    snprintf(buf, sizeof(buf), fmt, Name);
    return buf;
  }

  // The order matters at the end: members go in reverse, so server and loop are gone before the
  // log destination. Pools are locals of the tests and go before all of them.
  plat::test::CaptureDest log{"pooltest"};
  io::FdSelectManager mgr;
  Server server;
};

TEST_F(IoPoolTest, ReuseTakesTheOldestIdleConnection) {
  // Keeps at most two idle connections, for 60000 ms each, so none expires while the test runs.
  io::IoPool pool(&server, 2, 60000);
  auto a = get(pool, 50);
  EXPECT_GT(io::IoPool::connectStartTime(a->pc.get()), 0);
  // b waits while a's connection is lent, until its wait time passes.
  auto b = get(pool, 50);
  EXPECT_TRUE(logged(line("Waiting to re-use open Io to %s")));
  EXPECT_TRUE(logged(line("Open Io to %s exceeded wait time")));
  EXPECT_NE(a->io, b->io);
  pool.returnIo(Name, a->io);
  pool.returnIo(Name, b->io);
  EXPECT_EQ(2, pool.idleCount());

  auto c = get(pool);
  // a was returned first and has been idle longest, so it is taken before b.
  EXPECT_EQ(a->io, c->io);
  // A start time exists only for a connection the request made itself; a re-used one gives -1, and
  // so does null.
  EXPECT_EQ(-1, io::IoPool::connectStartTime(c->pc.get()));
  EXPECT_EQ(-1, io::IoPool::connectStartTime(nullptr));
  EXPECT_TRUE(logged(line("Re-using open Io to %s")));
  EXPECT_EQ(2, server.accepts());
  pool.returnIo(Name, c->io);
}

TEST_F(IoPoolTest, WaitingRequestReceivesAReturnedConnectionAtOnce) {
  io::IoPool pool(&server, 2, 60000);
  auto a = get(pool);
  auto b = start(pool, 2000);
  // b must be queued before the return, or the connection would go to the idle list instead of
  // straight to it.
  ASSERT_TRUE(runUntil(mgr, [&] { return pool.waitingCount() == 1; }));
  pool.returnIo(Name, a->io);
  // Handed over inside returnIo: it never became idle.
  ASSERT_EQ(1, b->reports);
  EXPECT_EQ(a->io, b->io);
  EXPECT_EQ(0, pool.idleCount());
  EXPECT_TRUE(logged(line("Immediately re-using open Io to %s")));
  EXPECT_EQ(-1, io::IoPool::connectStartTime(b->pc.get()));
  // Its wait timer does not report a second time.
  mgr.wait(100);
  EXPECT_EQ(1, b->reports);
  EXPECT_EQ(1, server.accepts());
  pool.returnIo(Name, b->io);
}

TEST_F(IoPoolTest, WaiterGivesUpAfterTwiceItsWaitTime) {
  io::IoPool pool(&server, 2, 60000);
  // The long wait time of a keeps the pool expecting its return, so that b's own limit is what
  // ends the waiting.
  auto a = get(pool, 60000);  // lent for long
  int64_t before = plat::monotonicNow();
  auto b = get(pool, 50);
  // The clock counts 10000 units per millisecond: twice b's 50 ms is 100 ms, or 1000000 units.
  EXPECT_GE(plat::monotonicNow() - before, 100 * 10000);
  EXPECT_TRUE(logged(line("Timed out waiting to re-use open Io to %s, making new Io")));
  EXPECT_NE(a->io, b->io);
  EXPECT_GT(io::IoPool::connectStartTime(b->pc.get()), 0);
  // After discarding, the test shuts the connection itself, unlike returned ones, which the pool
  // shuts when it does not keep them.
  pool.discardIo(a->io, "request aborted");
  EXPECT_TRUE(logged(line("Discarding Io to %s from pool, request aborted")));
  a->io->shutdown(false, false);
  pool.discardIo(b->io, "connection closed");
  b->io->shutdown(false, false);
}

TEST_F(IoPoolTest, AThirdIdleConnectionIsShut) {
  io::IoPool pool(&server, 2, 60000);
  auto a = get(pool, 20);
  auto b = get(pool, 20);
  auto c = get(pool, 20);
  // Fills the peers in the order a, b, c, so that index 2 below is the connection returned last.
  ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 3; }));
  pool.returnIo(Name, a->io);
  pool.returnIo(Name, b->io);
  pool.returnIo(Name, c->io);
  EXPECT_TRUE(logged(line("Not storing Io to %s in pool, connection limit reached")));
  EXPECT_EQ(2, pool.idleCount());
  EXPECT_TRUE(runUntil(mgr, [&] { return server.closedByClient(2); }));
  EXPECT_FALSE(server.closedByClient(0));
}

TEST_F(IoPoolTest, ReturnedConnectionWithUnreadBytesOrAtItsEndIsDropped) {
  io::IoPool pool(&server, 2, 60000);
  auto a = get(pool, 20);
  auto b = get(pool, 20);
  ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 2; }));
  ipctest::writeAll(server.peers[0], "x", 1);
  close(server.peers[1]);
  server.peers[1] = -1;
  // Loopback delivers both before write and close return; the
  // connections are returned without having been read.
  pool.returnIo(Name, a->io);
  pool.returnIo(Name, b->io);
  EXPECT_TRUE(logged(line("Not storing Io to %s in pool, extra data sent")));
  EXPECT_TRUE(logged(line("Not storing Io to %s in pool, end of stream")));
  EXPECT_EQ(0, pool.idleCount());
  // Refused connections no longer count as lent either, or later requests would wait for them in
  // vain.
  EXPECT_EQ(0, pool.activeCount());
  EXPECT_TRUE(runUntil(mgr, [&] { return server.closedByClient(0); }));
}

TEST_F(IoPoolTest, IdleConnectionDroppedOnDataEndOrExpiry) {
  {
    io::IoPool pool(&server, 2, 60000);
    auto a = get(pool, 20);
    auto b = get(pool, 20);
    ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 2; }));
    pool.returnIo(Name, a->io);
    pool.returnIo(Name, b->io);
    ASSERT_EQ(2, pool.idleCount());
    ipctest::writeAll(server.peers[0], "x", 1);
    // The idle connection is watched: a byte nobody asked for makes it unusable for the next
    // request, just as an end of stream does.
    ASSERT_TRUE(runUntil(mgr, [&] { return pool.idleCount() == 1; }));
    EXPECT_TRUE(logged("  unexpected data", 110));
    close(server.peers[1]);
    server.peers[1] = -1;
    ASSERT_TRUE(runUntil(mgr, [&] { return pool.idleCount() == 0; }));
    EXPECT_TRUE(logged("  [EndOfStream] End of IO stream", 110));
    EXPECT_EQ(2, count(line("Removing Io to %s from pool")));
    // The next request makes a new connection.
    auto c = get(pool);
    ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 3; }));
    pool.returnIo(Name, c->io);
  }
  {
    io::IoPool pool(&server, 2, 100);
    auto d = get(pool, 20);
    ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 4; }));
    // Taken before the return, so the measured time can only be longer than the 100 ms this pool
    // keeps idle connections.
    int64_t returned = plat::monotonicNow();
    pool.returnIo(Name, d->io);
    ASSERT_TRUE(runUntil(mgr, [&] { return pool.idleCount() == 0; }));
    EXPECT_GE(plat::monotonicNow() - returned, 100 * 10000);
    EXPECT_TRUE(logged(line("Removing Io to %s from pool, idle time reached")));
    // Index 3 is the fourth connection of the whole test, as the server is shared by both pools.
    EXPECT_TRUE(runUntil(mgr, [&] { return server.closedByClient(3); }));
  }
}

TEST_F(IoPoolTest, DestructorShutsWhatItHolds) {
  {
    io::IoPool pool(&server, 2, 60000);
    auto a = get(pool, 20);
    auto b = get(pool, 20);
    pool.returnIo(Name, a->io);
    pool.returnIo(Name, b->io);
  }
  EXPECT_TRUE(logged("Open Ios in pool at shutdown: 2"));
  EXPECT_EQ(2, count(line("  %s")));
  // The connections may still sit in the listener's queue, unaccepted, after the client has closed
  // them; they are accepted now and then found at their end.
  ASSERT_TRUE(runUntil(mgr, [&] { return server.accepts() == 2; }));
  EXPECT_TRUE(runUntil(mgr, [&] { return server.closedByClient(0) && server.closedByClient(1); }));
}

TEST_F(IoPoolTest, DeletingConnectorsWithdrawsThem) {
  io::IoPool pool(&server, 2, 60000);
  // a is making a connection, b waits for it.
  auto a = start(pool, 2000);
  auto b = start(pool, 2000);
  ASSERT_TRUE(runUntil(mgr, [&] { return pool.waitingCount() == 1 && pool.activeCount() == 1; }));
  // Deleting the maker wakes the waiter, which makes its own.
  a.reset();
  // Zero right after the reset, without a turn of the loop: the waiter is released inside the
  // deletion.
  EXPECT_EQ(0, pool.waitingCount());
  finish(*b);
  ASSERT_NE(nullptr, b->io) << b->failure;
  EXPECT_GT(io::IoPool::connectStartTime(b->pc.get()), 0);
  auto c = start(pool, 2000);
  ASSERT_TRUE(runUntil(mgr, [&] { return pool.waitingCount() == 1; }));
  c.reset();
  EXPECT_EQ(0, pool.waitingCount());
  pool.returnIo(Name, b->io);
}

TEST_F(IoPoolTest, FailuresReachTheRequest) {
  io::IoPool pool(&server, 2, 60000);
  server.failCreate = true;
  // The exception from the factory does not escape from the pool; it arrives as the request's
  // failure.
  auto a = start(pool, 2000);
  finish(*a);
  EXPECT_EQ("no connector", a->failure);
  EXPECT_EQ(0, pool.activeCount());

  server.failCreate = false;
  tcptest::Listener closed("127.0.0.1", false);
  struct Refused : io::IoPool::Factory {
    int port;
    std::unique_ptr<io::IoConnector> createConnector(const char*) override {
      return std::make_unique<io::TcpConnector>("127.0.0.1", port);
    }
  } refused;
  refused.port = closed.port;
  // A pool is tied to the factory it is built with, so the refused case needs one of its own.
  io::IoPool pool2(&refused, 2, 60000);
  auto b = start(pool2, 2000);
  finish(*b);
  EXPECT_NE(std::string::npos, b->failure.find("connect")) << b->failure;
  // A failed attempt gives up its place, so it does not make later requests wait.
  EXPECT_EQ(0, pool2.activeCount());
}

} // namespace
