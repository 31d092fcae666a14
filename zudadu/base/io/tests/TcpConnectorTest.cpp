/*
 * Tests two ways of making connections: io::IoConnectorMulti, which staggers several attempts and
 * reports one outcome, and io::TcpConnector, which resolves a host and then connects over TCP.
 * Most multi-connector tests use scripted inner connectors: a Script holds one entry per
 * connector, the test calls succeed(), fail() or progress() on an entry, and the outcome lands in
 * Reports. Time there comes from a fake clock, so start times can be compared to the exact
 * millisecond. The remaining connection tests use real loopback sockets, where runUntil() turns
 * the FdSelectManager loop until a started connector reports, while connect() returns an Io or
 * throws.
 */
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IoConnectorMulti.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/io/TcpConnector.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/SystemException.h"
#include "IpcTestUtil.h"
#include "TcpTestUtil.h"

#include <gtest/gtest.h>

#include "ResolverTestUtil.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using ipctest::runUntil;
using restest::countThreads;
using restest::dnsLimitMs;
using restest::FakeClock;
using restest::worker;
using tcptest::Listener;

namespace {

// An Io that only knows which connector made it.
struct FakeIo : io::Io {
  // Index of the scripted connector, so a test can tell which attempt won.
  int id;
  explicit FakeIo(int i) : id(i) {}
  void setHandler(io::IoHandler*, bool) override {}
  // Deletes itself, so a FakeIo has to come from new and whoever receives it must shut it down
  // exactly once.
  void shutdown(bool, bool) override { delete this; }
  plat::String displayName() override { return plat::String("fake"); }
  void setTimeout(int) override {}
};

// What a connector reported.
struct Reports : io::IoConnected {
  io::Io* io = nullptr;
  std::vector<std::string> failures;  // "[tag] message"
  // Stays 0 unless a failure was a plat::SystemException.
  int errorCode = 0;
  int progressCount = 0;
  // Adds connection and failures together, so waiting for count() > 0 ends on either outcome, and
  // comparing it with 0 or 1 shows a missing or extra report.
  int count() const { return (io ? 1 : 0) + (int)failures.size(); }
  // Takes over the Io, which the destructor shuts down. A second connection is flagged here; one
  // that follows a failure shows up in count().
  void connected(io::IoConnector*, io::Io* i) override {
    EXPECT_EQ(nullptr, io) << "second report";
    io = i;
  }
  void failed(io::IoConnector*, const plat::Exception& e) override {
    char buf[256];
    // Stored as a std::string because buf ends with this call. A plat::Exception made from text
    // alone gets no tag, so fail(1, "second") is recorded as plain "second".
    failures.push_back(plat::formatException(buf, e));
    if (auto* se = dynamic_cast<const plat::SystemException*>(&e)) errorCode = se->getErrorCode();
  }
  void progress(io::IoConnector*) override { progressCount++; }
  ~Reports() override {
    if (io) io->shutdown(false, false);
  }
};

// Inner connectors the test drives by hand; the script records when each
// started (fake milliseconds) and whether it was deleted.
struct Script {
  struct Entry {
    // -1 means not started; ScriptedConnector::start() also relies on it to notice a second start.
    int64_t startedAtMs = -1;
    bool deleted = false;
    bool syncOk = false;
    io::IoConnected* cb = nullptr;
    // Not cleared when the connector is deleted, so it must not be used once deleted is true.
    io::IoConnector* self = nullptr;
  };
  std::vector<Entry> e;
  std::vector<int> syncCalls;

  io::IoConnectorMulti* build(int n, int delayMs);
  // Reports a failure the way the connector itself would. start() sets cb, so the attempt must
  // have started. The multi-connector may delete the inner connector during the call, but the
  // entry belongs to the Script and stays valid.
  void fail(int i, const char* text) {
    io::IoConnected* cb = e[i].cb;
    cb->failed(e[i].self, plat::Exception(text));
  }
  void succeed(int i) {
    io::IoConnected* cb = e[i].cb;
    cb->connected(e[i].self, new FakeIo(i));
  }
  void progress(int i) { e[i].cb->progress(e[i].self); }
  std::vector<int64_t> starts() const {
    std::vector<int64_t> s;
    for (auto& x : e) s.push_back(x.startedAtMs);
    return s;
  }
};

struct ScriptedConnector : io::IoConnector {
  Script* s;
  int i;
  ScriptedConnector(Script* script, int index) : s(script), i(index) { s->e[i].self = this; }
  // Writes into the Script, which therefore has to outlive its connectors.
  ~ScriptedConnector() override { s->e[i].deleted = true; }
  void start(io::IoConnected* cb) override {
    EXPECT_EQ(-1, s->e[i].startedAtMs) << "started twice";
    s->e[i].cb = cb;
    // The fake clock counts 10000 units per millisecond from a base of 1000000000, so a reading of
    // 1000050000 is recorded as 5.
    s->e[i].startedAtMs = (FakeClock::now.load() - 1000000000) / 10000;
  }
  io::Io* connect() override {
    // Logged before the outcome is decided, so syncCalls also holds the attempts that throw.
    s->syncCalls.push_back(i);
    if (s->e[i].syncOk) return new FakeIo(i);
    throw plat::ExceptionFmt("sync %d", i);
  }
};

io::IoConnectorMulti* Script::build(int n, int delayMs) {
  // The entries must exist before the connectors are built, because each constructor stores its
  // self pointer in one.
  e.resize((size_t)n);
  auto* m = new io::IoConnectorMulti(delayMs);
  for (int i = 0; i < n; i++) m->add(new ScriptedConnector(this, i));
  return m;
}

// Advances the fake clock millisecond by millisecond, running the loop.
void advance(FakeClock& clock, io::FdSelectManager& mgr, int ms) {
  for (int i = 0; i < ms; i++) {
    clock.advanceMs(1);
    mgr.wait(0);
  }
}

// ---------------------------------------------------------------------------
// IoConnectorMulti with scripted inner connectors

// A multi-connector over n scripted connectors, started with the given
// delay on a loop whose clock moves only when the test advances it.
struct Started {
  FakeClock clock;
  io::FdSelectManager mgr;
  Script s;
  Reports r;
  std::unique_ptr<io::IoConnectorMulti> m;
  Started(int n, int delayMs) : m(s.build(n, delayMs)) { m->start(&r); }
  void advance(int ms) { ::advance(clock, mgr, ms); }
};

TEST(IoConnectorMulti, AttemptsStartTenMillisecondsApart) {
  Started t(3, 10);
  EXPECT_EQ((std::vector<int64_t>{0, -1, -1}), t.s.starts());
  t.advance(30);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 20}), t.s.starts());
  // The second connects: the others are abandoned and its Io reported.
  t.s.succeed(1);
  ASSERT_NE(nullptr, t.r.io);
  EXPECT_EQ(1, static_cast<FakeIo*>(t.r.io)->id);
  EXPECT_TRUE(t.s.e[0].deleted && t.s.e[1].deleted && t.s.e[2].deleted);
  EXPECT_EQ(0, t.m->size());
  EXPECT_TRUE(t.r.failures.empty());
}

TEST(IoConnectorMulti, AnEarlyFailureStartsTheNextAtOnceAndOnlyTheLastFailureIsReported) {
  Started t(3, 10);
  t.advance(5);
  // The failure at 5 starts the second attempt at once and the 10 ms delay begins again, so the
  // third is due at 5 + 10 = 15, not at 20. Nine milliseconds later the clock says 14 and it must
  // still be waiting.
  t.s.fail(0, "first");
  EXPECT_EQ((std::vector<int64_t>{0, 5, -1}), t.s.starts());
  t.advance(9);
  EXPECT_EQ(-1, t.s.starts()[2]);
  t.advance(1);
  EXPECT_EQ((std::vector<int64_t>{0, 5, 15}), t.s.starts());
  // All started: failures are counted until every one has failed.
  t.s.fail(2, "third");
  EXPECT_EQ(0, t.r.count());
  t.advance(100);
  EXPECT_EQ(0, t.r.count());
  // Last means last in time, not in list order: the second connector fails after the third, so its
  // text is the one reported.
  t.s.fail(1, "second");
  EXPECT_EQ(std::vector<std::string>{"second"}, t.r.failures);
  EXPECT_EQ(nullptr, t.r.io);
}

TEST(IoConnectorMulti, ASuccessAfterFailuresIsASuccess) {
  Started t(3, 10);
  // Both failures come at time 0, so each brings the next start forward without the clock moving.
  t.s.fail(0, "first");
  t.s.fail(1, "second");
  EXPECT_EQ((std::vector<int64_t>{0, 0, 0}), t.s.starts());
  t.s.succeed(2);
  ASSERT_NE(nullptr, t.r.io);
  EXPECT_TRUE(t.r.failures.empty());
}

TEST(IoConnectorMulti, WithANegativeDelayEachWaitsForTheFailureBefore) {
  // With -1 no start is timed. 100 ms pass without a second attempt, which then starts on the
  // failure at 100; the third starts on the next failure, at 100 + 50 = 150.
  Started t(3, -1);
  t.advance(100);
  EXPECT_EQ((std::vector<int64_t>{0, -1, -1}), t.s.starts());
  t.s.fail(0, "first");
  EXPECT_EQ((std::vector<int64_t>{0, 100, -1}), t.s.starts());
  t.advance(50);
  t.s.fail(1, "second");
  EXPECT_EQ((std::vector<int64_t>{0, 100, 150}), t.s.starts());
  EXPECT_EQ(0, t.r.count());
  t.s.fail(2, "third");
  EXPECT_EQ(std::vector<std::string>{"third"}, t.r.failures);
}

TEST(IoConnectorMulti, OneConnectorIsPassedStraightThrough) {
  Started t(1, 10);
  EXPECT_EQ(0, t.s.starts()[0]);
  // -1 means no timer is pending: a single connector has no next attempt to wait for.
  EXPECT_EQ(-1, t.mgr.getTimerManager().msToNextTimer()) << "a delay timer is armed";
  t.s.fail(0, "only");
  EXPECT_EQ(std::vector<std::string>{"only"}, t.r.failures);
}

TEST(IoConnectorMulti, DeletingAbandonsEveryAttemptAndReportsNothing) {
  Started t(3, 10);
  // At 10 the second attempt has started and the third is due at 20, so the 50 ms after the
  // deletion would expose a timer that was left armed.
  t.advance(10);
  t.s.progress(1);
  t.s.progress(0);
  t.m.reset();
  EXPECT_TRUE(t.s.e[0].deleted && t.s.e[1].deleted && t.s.e[2].deleted);
  t.advance(50);
  EXPECT_EQ(-1, t.s.starts()[2]);
  EXPECT_EQ(0, t.r.count());
  // Progress: the first one only.
  EXPECT_EQ(1, t.r.progressCount);
}

TEST(IoConnectorMulti, ConnectTriesInOrderAndThrowsTheLastFailure) {
  {
    Script s;
    std::unique_ptr<io::IoConnectorMulti> m(s.build(3, -1));
    s.e[1].syncOk = s.e[2].syncOk = true;
    io::Io* io = m->connect();
    EXPECT_EQ(1, static_cast<FakeIo*>(io)->id);
    io->shutdown(false, false);
    EXPECT_EQ((std::vector<int>{0, 1}), s.syncCalls);
    // The synchronous form keeps its inner connectors, whereas a started one that succeeds ends up
    // with size 0.
    EXPECT_EQ(3, m->size());
  }
  {
    Script s;
    std::unique_ptr<io::IoConnectorMulti> m(s.build(3, -1));
    try {
      m->connect();
      FAIL() << "connected";
    } catch (plat::Exception& e) {
      EXPECT_STREQ("sync 2", e.message);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2}), s.syncCalls);
  }
}

// With real sockets: the first address refuses, the second accepts.
TEST(IoConnectorMulti, RealAddressesRefusedThenAccepted) {
  io::FdSelectManager mgr;
  // Passing false leaves the port bound but not listening, so connections to it are refused while
  // the port stays reserved.
  Listener closed("127.0.0.1", false);
  Listener open("127.0.0.1");
  ASSERT_GE(closed.fd, 0);
  ASSERT_GE(open.fd, 0);
  auto build = [&](int delay) {
    auto* m = new io::IoConnectorMulti(delay);
    m->add(new io::TcpAddrConnector(io::IpInfo::fromNumericHost("127.0.0.1", closed.port), "h"));
    m->add(new io::TcpAddrConnector(io::IpInfo::fromNumericHost("127.0.0.1", open.port), "h"));
    return std::unique_ptr<io::IoConnectorMulti>(m);
  };
  std::string want = "127.0.0.1::" + std::to_string(open.port);

  auto async = build(10);
  Reports r;
  async->start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }));
  // failures[0] exists whenever io is null, because the wait above ended with count() > 0.
  ASSERT_NE(nullptr, r.io) << r.failures[0];
  EXPECT_EQ(want, r.io->resolvedPeerEndpoint().c_str());

  auto sync = build(-1);
  io::Io* io = sync->connect();
  EXPECT_EQ(want, io->resolvedPeerEndpoint().c_str());
  io->shutdown(false, false);

  // Both refusing: the last one's error.
  auto refusing = std::make_unique<io::IoConnectorMulti>(10);
  refusing->add(new io::TcpAddrConnector(io::IpInfo::fromNumericHost("127.0.0.1", closed.port), "h"));
  refusing->add(new io::TcpAddrConnector(io::IpInfo::fromNumericHost("127.0.0.1", closed.port), "h"));
  Reports f;
  refusing->start(&f);
  ASSERT_TRUE(runUntil(mgr, [&] { return f.count() > 0; }));
  EXPECT_EQ(1u, f.failures.size());
  EXPECT_EQ(ECONNREFUSED, f.errorCode);
}

// ---------------------------------------------------------------------------
// TcpConnector in the event loop

TEST(TcpConnector, NumericHostsConnectWithoutAWorkerThread) {
  // Declared before the connectors so that the loop outlives them; reports from start() are
  // delivered while it runs.
  io::FdSelectManager mgr;
  // (Workers left by earlier tests in this process may go, none may come.)
  int before = countThreads();
  for (const char* host : {"127.0.0.1", "[::1]"}) {
    SCOPED_TRACE(host);
    Listener l(io::stripBrackets(host).c_str());
    if (l.fd < 0) continue;  // no IPv6 here
    io::TcpConnector c(host, l.port);
    EXPECT_STREQ(io::stripBrackets(host).c_str(), c.getHost());
    Reports r;
    c.start(&r);
    EXPECT_EQ(0, r.count()) << "reported from inside start()";
    ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }));
    ASSERT_NE(nullptr, r.io) << r.failures[0];
    EXPECT_EQ(io::IpInfo::fromNumericHost(host, l.port).endpointName(),
              std::string(r.io->resolvedPeerEndpoint().c_str()));
  }
  EXPECT_LE(countThreads(), before);
}

TEST(TcpConnector, NamesAreResolvedOnTheWorkerThenConnected) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.1");
  io::TcpConnector c("localhost", l.port);
  Reports r;
  c.start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }));
  EXPECT_GE(countThreads(worker), 1);
  ASSERT_NE(nullptr, r.io) << r.failures[0];
  // peerEndpoint() keeps the name that was asked for, while resolvedPeerEndpoint() gives the
  // numeric address.
  EXPECT_EQ("localhost::" + std::to_string(l.port), r.io->peerEndpoint().c_str());
}

TEST(TcpConnector, AClosedPortFailsWithTheTcpError) {
  io::FdSelectManager mgr;
  Listener closed("127.0.0.1", false);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    io::TcpConnector c(host, closed.port);
    Reports r;
    c.start(&r);
    ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }));
    EXPECT_EQ(nullptr, r.io);
    EXPECT_EQ(ECONNREFUSED, r.errorCode);
    ASSERT_EQ(1u, r.failures.size());
    // A find() result of 0 means the text begins this way, for example "[System-111] connect" on
    // Linux.
    EXPECT_EQ(0u, r.failures[0].find("[System-" + std::to_string(ECONNREFUSED) + "] connect"))
        << r.failures[0];
  }
}

TEST(TcpConnector, AnUnknownNameFailsWithTheResolversTextAndNoTcpAttempt) {
  io::FdSelectManager mgr;
  std::string want;
  std::vector<io::IpInfo> out;
  try {
    // The expected text is taken from a direct lookup because its wording depends on the system's
    // resolver. The .invalid domain is reserved and does not resolve; if nothing were thrown, want
    // would stay empty and the assertion below would end the test.
    io::ipResolve(out, "nonexistent.invalid", 80, 0);
  } catch (plat::Exception& e) {
    char buf[256];
    want = plat::formatException(buf, e);
  }
  ASSERT_EQ(0u, want.find("[GetAddrInfo] getaddrinfo: '")) << want;

  filetest::LogCapture tcpLog("TcpAddrConnector");
  io::TcpConnector c("nonexistent.invalid", 80);
  Reports r;
  c.start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }, dnsLimitMs));
  EXPECT_EQ(std::vector<std::string>{want}, r.failures);
  // The TCP layer logs under its own name, so no matching line means resolution failed before an
  // address was tried.
  EXPECT_EQ(0, tcpLog.countStartingWith("Trying TCP to"));

  // The synchronous form throws the same.
  try {
    c.connect()->shutdown(false, false);
    FAIL() << "connected";
  } catch (io::GetAddrInfoException& e) {
    char buf[256];
    EXPECT_EQ(want, plat::formatException(buf, e));
  }
  EXPECT_EQ(0, tcpLog.countStartingWith("Trying TCP to"));
}

TEST(TcpConnector, WithdrawnRequestsReportNothing) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.1");
  // Deleted while the name is being resolved.
  Reports gone;
  auto* c = new io::TcpConnector("localhost", l.port);
  c->start(&gone);
  delete c;
  // Started again while resolving: one report only.
  io::TcpConnector twice("localhost", l.port);
  Reports r;
  twice.start(&r);
  // If both starts led to a connection, the second would trip the check in Reports::connected().
  twice.start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.count() > 0; }));
  ASSERT_NE(nullptr, r.io) << r.failures[0];
  // A later request still gets its own answer.
  io::TcpConnector after("localhost", l.port);
  Reports a;
  after.start(&a);
  ASSERT_TRUE(runUntil(mgr, [&] { return a.count() > 0; }));
  EXPECT_NE(nullptr, a.io);
  // Extra turns of the loop let a late report for gone, or a second one for r, arrive before the
  // counts are compared.
  for (int i = 0; i < 5; i++) mgr.wait(0);
  EXPECT_EQ(0, gone.count());
  EXPECT_EQ(1, r.count());
}

TEST(TcpConnector, ConnectsSynchronouslyWithoutALoop) {
  Listener l("127.0.0.1");
  Listener closed("127.0.0.1", false);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    io::TcpConnector c(host, l.port);
    io::Io* io = c.connect();
    ASSERT_NE(nullptr, io);
    // Holds for "localhost" too: the listener is bound to the IPv4 address only, so a ::1 result,
    // if there is one, must give way to 127.0.0.1.
    EXPECT_EQ("127.0.0.1::" + std::to_string(l.port), io->resolvedPeerEndpoint().c_str());
    io->shutdown(false, false);

    io::TcpConnector refused(host, closed.port);
    try {
      // shutdown() is reached only if connect() returns; it disposes of the Io before FAIL() ends
      // the test.
      refused.connect()->shutdown(false, false);
      FAIL() << "connected";
    } catch (plat::SystemException& e) {
      EXPECT_EQ(ECONNREFUSED, e.getErrorCode());
    }
  }
}

TEST(TcpConnector, EndpointNamesAndHostTexts) {
  struct Case {
    const char* text;
    // defaultPort applies when the text names no port. A number after a single colon is added to
    // base, so "example.com:5" gives 5900 + 5 = 5905. The double-colon rows have base 0 and give
    // the port as written.
    int defaultPort, base;
    const char* host;
    int port;
  } cases[] = {
      {"example.com", 443, 0, "example.com", 443},
      {"example.com:5", 5900, 5900, "example.com", 5905},
      {"example.com::8080", 80, 0, "example.com", 8080},
      {"[2001:db8::1]::8443", 443, 0, "2001:db8::1", 8443},
      {"[::1]", 80, 0, "::1", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    io::TcpConnector t(c.text, c.defaultPort, c.base);
    EXPECT_STREQ(c.host, t.getHost());
    EXPECT_EQ(c.port, t.getPort());
  }
  io::TcpConnector bracketed("[::1]", 22);
  EXPECT_STREQ("::1", bracketed.getHost());
  // An unclosed bracket is rejected with and without the base argument, and 70000 is above the
  // highest port, 65535.
  EXPECT_THROW(io::TcpConnector("[::1", 22), io::EndpointInvalid);
  EXPECT_THROW(io::TcpConnector("[::1", 22, 0), io::EndpointInvalid);
  EXPECT_THROW(io::TcpConnector("host::70000", 22, 0), io::EndpointInvalid);
  EXPECT_THROW(io::TcpConnector("", -1, 0), io::EndpointInvalid);
}

TEST(TcpConnector, MethodNames) {
  io::TcpConnector c("example.com", 80);
  EXPECT_STREQ("Direct TCP", c.methodName(false));
  {
    loc::LocaleSetter en("en_US");
    EXPECT_STREQ("Direct TCP", c.methodName(true));
  }
  {
    // The flag selects the translated name: false gives the English text even under a German
    // locale.
    loc::LocaleSetter de("de_DE");
    EXPECT_STREQ("Direct TCP", c.methodName(false));
    EXPECT_STREQ("Direktes TCP", c.methodName(true));
  }
  io::IoConnectorMulti m(10);
  EXPECT_STREQ("<unknown method>", m.methodName(true));
}

} // namespace
