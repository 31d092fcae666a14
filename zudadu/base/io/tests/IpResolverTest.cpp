/*
 * Tests host name resolution at three levels: the blocking io::ipResolve, the resolvers that pass
 * requests over a message channel, and the pool that hands out resolvers. In the channel tests
 * resolve() writes a request to a socket pair, and either the test itself, with frames built by
 * hand, or a real worker thread sends the result back. Results reach an Answers callback only
 * while the FdSelectManager is being run, so the tests turn the loop before they check. The pool
 * tests mostly use a fake resolver whose load is set by hand, which makes the choosing and reaping
 * rules repeatable.
 */
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpResolver.h"
#include "zudadu/base/io/IpResolverIpc.h"
#include "zudadu/base/io/IpResolverMgr.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/FramedInStream.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "IpcTestUtil.h"

#include <gtest/gtest.h>

#include "ResolverTestUtil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using ipctest::runUntil;
using restest::Answers;
using restest::countThreads;
using restest::dnsLimitMs;
using restest::FakeClock;
using restest::waitThreads;
using restest::worker;

namespace {

// Gives the formatted text of a blocking lookup's failure, or "" when it succeeds. *code is
// written only on failure, so callers preset it. The worker tests use the result as the reference
// for their own failures.
std::string syncFailure(const char* host, int port, int family, int* code = nullptr) {
  std::vector<io::IpInfo> out;
  try {
    io::ipResolve(out, host, port, family);
  } catch (io::GetAddrInfoException& e) {
    if (code) *code = e.code;
    char buf[256];
    return plat::formatException(buf, e);
  }
  return "";
}

// ---------------------------------------------------------------------------
// ipResolve

TEST(IpResolve, ResolvesWithThePortAndKeepsOnlyAcceptedFamilies) {
  struct Case {
    const char* host;
    int port, family;
    std::vector<std::string> want;  // empty: every result of that family
    int wantFamily;
  } cases[] = {
      {"127.0.0.1", 80, 0, {"127.0.0.1::80"}, AF_INET},
      {"::1", 443, 0, {"[::1]::443"}, AF_INET6},
      {"[::1]", 443, AF_INET6, {"[::1]::443"}, AF_INET6},
      {"localhost", 8080, AF_INET, {}, AF_INET},
      {"localhost", 65535, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::vector<io::IpInfo> out = {io::IpInfo::loopback(AF_INET, 1)};
    std::vector<io::IpInfo> got;
    if (strchr(c.host, '[')) {
      // The synchronous call takes host text as getaddrinfo does.
      io::ipResolve(got, "::1", c.port, c.family);
    } else {
      io::ipResolve(got, c.host, c.port, c.family);
    }
    ASSERT_FALSE(got.empty());
    for (const io::IpInfo& a : got) {
      EXPECT_EQ(c.port, a.port());
      // A wantFamily of 0 accepts both families, because what localhost maps to depends on the
      // machine.
      if (c.wantFamily)
        EXPECT_EQ(c.wantFamily, a.family());
      else
        EXPECT_TRUE(a.family() == AF_INET || a.family() == AF_INET6);
    }
    // A numeric host must give exactly one entry, so the whole list is compared.
    if (!c.want.empty()) {
      std::vector<std::string> names;
      for (const io::IpInfo& a : got) names.push_back(a.endpointName());
      EXPECT_EQ(c.want, names);
    }
  }
}

TEST(IpResolve, FailuresAreGetAddrInfoExceptionsAndLeaveTheListEmpty) {
  // The list starts with an entry, so finding it empty at the end shows that the failing call
  // cleared it.
  std::vector<io::IpInfo> out = {io::IpInfo::loopback(AF_INET, 1)};
  try {
    // The .invalid top-level domain is reserved and never resolves.
    io::ipResolve(out, "nonexistent.invalid", 80, 0);
    FAIL() << "resolved";
  } catch (io::GetAddrInfoException& e) {
    EXPECT_STREQ("GetAddrInfo", e.typeName);
    EXPECT_NE(0, e.code);
    // The code itself depends on the machine's resolver setup, so the expected text is built from
    // whichever code came back.
    std::string want = std::string("getaddrinfo: '") + gai_strerror(e.code) + "' (" +
                       std::to_string(e.code) + ")";
    EXPECT_EQ(want, e.message);
  }
  EXPECT_TRUE(out.empty());

  // An address of the other family only.
  int code = 0;
  std::string text = syncFailure("127.0.0.1", 80, AF_INET6, &code);
  EXPECT_EQ(EAI_ADDRFAMILY, code) << text;
}

// ---------------------------------------------------------------------------
// IpResolverIpc over a serving side the test plays.

struct ScriptedResolver : io::IpResolverIpc {
  // Counts attempts, including refused ones, since it is raised before the throw.
  int starts = 0;
  bool refuseStart = false;
  // The test's end of the socket pair, or -1 when there is none. A test that closes it must set it
  // back to -1, or the destructor closes the number a second time.
  int raw = -1;
  ~ScriptedResolver() override {
    if (raw >= 0) close(raw);
  }
  void startServer() override {
    starts++;
    if (refuseStart) throw plat::Exception("no server today");
    // On a restart the previous pair's end is still held here and would otherwise leak.
    if (raw >= 0) close(raw);
    int fds[2];
    os::makeSocketPair(fds);
    raw = fds[1];
    // One end goes to the resolver's channel and the other stays in raw, where the test reads
    // requests and writes results.
    channel.accept(new io::FdIo(fds[0], true));
  }
  void send(const std::vector<uint8_t>& bytes) { ipctest::writeAll(raw, bytes.data(), bytes.size()); }
};

// One framed named message as the channel's peer writes it.
std::vector<uint8_t> frame(const char* name, const std::function<void(rdr::OutStream&)>& body) {
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  out.startMsg();
  out.writeShortString(name);
  body(out);
  out.endMsg();
  // The bytes are copied out because the memory stream ends with this function.
  return std::vector<uint8_t>(mem.data(), mem.data() + mem.length());
}

// A successful result is a status byte 0, a 16-bit count, then for each address a 16-bit length
// and the raw socket address. One IPv4 and one IPv6 address make 1 + 2 + (2 + 16) + (2 + 28) = 51
// bytes of body.
std::vector<uint8_t> resolvedMsg(const std::vector<io::IpInfo>& addrs) {
  return frame("IpResolveResult", [&](rdr::OutStream& o) {
    o.writeU8(0);
    o.writeU16((uint16_t)addrs.size());
    for (auto& a : addrs) {
      o.writeU16((uint16_t)a.sockAddrLen());
      o.writeBytes(a.sockAddr(), (int)a.sockAddrLen());
    }
  });
}

// Status 1 carries only a text, while status 2 puts a getaddrinfo code before it. A negative code
// such as -2 travels as the unsigned 32-bit value 0xFFFFFFFE.
std::vector<uint8_t> failedMsg(int status, int code, const char* text) {
  return frame("IpResolveResult", [&](rdr::OutStream& o) {
    o.writeU8((uint8_t)status);
    if (status == 2) o.writeU32((uint32_t)code);
    o.writeShortString(text);
  });
}

struct Request {
  std::string host;
  uint32_t port, family;
};

// The "IpResolve" messages the resolver has written so far.
std::vector<Request> requests(io::FdSelectManager& mgr, ScriptedResolver& r) {
  std::vector<uint8_t> got;
  // Turns that do not wait let the channel write out what it has queued before the socket is read.
  for (int i = 0; i < 3; i++) mgr.wait(0);
  // Draining removes the bytes, so a later call returns just the requests written since this one.
  ipctest::drainFd(r.raw, got);
  rdr::MemInStream mem(got.data(), (int)got.size());
  rdr::InStreamV4 in(&mem);
  std::vector<Request> out;
  for (;;) try {
    // The end of the buffer may show as false or as EndOfStream, and both finish the list
    // normally. The check stands between messages, so running out inside one reaches the outer
    // catch and fails the test.
    try {
      if (!mem.check(1, false)) break;
    } catch (rdr::EndOfStream&) {
      break;
    }
    in.startMsg(true);
    plat::String name = in.readShortString();
    EXPECT_STREQ("IpResolve", name.c_str());
    Request q;
    q.host = in.readShortString(false).c_str();
    q.port = in.readU32();
    q.family = in.readU32();
    in.skipToEnd();
    in.endMsg();
    out.push_back(q);
  } catch (plat::Exception& e) {
    ADD_FAILURE() << e.message << " after " << got.size() << " bytes";
    break;
  }
  return out;
}

TEST(IpResolverIpc, NumericHostsAreAnsweredLaterWithoutTheServingSide) {
  io::FdSelectManager mgr;
  ScriptedResolver r;
  Answers a;
  // inCall is true just around the resolve() calls, the span in which an answer would come too
  // early.
  a.inCall = true;
  r.resolve(&a, "127.0.0.1", 80, 0);
  // Unlike the blocking call, resolve() takes an IPv6 address with or without brackets.
  r.resolve(&a, "[::1]", 443, 0);
  r.resolve(&a, "::1", 22, AF_INET6);
  a.inCall = false;
  // Numeric requests are not counted as pending, even though their answers are still to come from
  // the loop.
  EXPECT_EQ(0, r.pendingCount());
  ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 3; }));
  std::vector<std::vector<std::string>> want = {
      {"127.0.0.1::80"}, {"[::1]::443"}, {"[::1]::22"}};
  EXPECT_EQ(want, a.resolved);
  EXPECT_EQ(0, r.starts);

  // A numeric address of the other family goes to the serving side.
  r.resolve(&a, "127.0.0.1", 80, AF_INET6);
  // The host is numeric but cannot satisfy AF_INET6, so there is no ready answer and the serving
  // side is started for it.
  EXPECT_EQ(1, r.starts);
  EXPECT_EQ(1, r.pendingCount());
}

TEST(IpResolverIpc, RequestsTravelAsWrittenWithLongNamesCut) {
  io::FdSelectManager mgr;
  ScriptedResolver r;
  Answers a;
  std::string longName(300, 'a');
  r.resolve(&a, "example.com", 8443, 0);
  r.resolve(&a, longName.c_str(), 1, AF_INET6);
  // The second request uses the serving side that the first one started.
  EXPECT_EQ(1, r.starts);
  EXPECT_EQ(2, r.pendingCount());
  std::vector<Request> q = requests(mgr, r);
  ASSERT_EQ(2u, q.size());
  EXPECT_EQ("example.com", q[0].host);
  EXPECT_EQ(8443u, q[0].port);
  EXPECT_EQ(0u, q[0].family);
  // Of the 300 characters 255 arrive; the cut name is still sent rather than refused.
  EXPECT_EQ(std::string(255, 'a'), q[1].host);
  EXPECT_EQ(1u, q[1].port);
  EXPECT_EQ((uint32_t)AF_INET6, q[1].family);
}

TEST(IpResolverIpc, AnswersMatchRequestsInOrderAndCancelledOnesAreConsumed) {
  io::FdSelectManager mgr;
  ScriptedResolver r;
  Answers first, second, third, fourth;
  r.resolve(&first, "one.example", 1, 0);
  r.resolve(&second, "two.example", 2, 0);
  r.resolve(&third, "three.example", 3, 0);
  r.resolve(&fourth, "four.example", 4, 0);
  r.cancel(&second);
  // Cancelling keeps the request's place in the queue. Results carry no request id and are matched
  // by position, so dropping the place would hand the second result to the third request.
  EXPECT_EQ(4, r.pendingCount());

  io::IpInfo v4 = io::IpInfo::fromNumericHost("192.0.2.7", 1);
  io::IpInfo v6 = io::IpInfo::fromNumericHost("2001:db8::7", 1);
  r.send(resolvedMsg({v4, v6}));
  r.send(resolvedMsg({v4}));  // the cancelled request's answer
  r.send(failedMsg(1, 0, "worker says no"));
  r.send(failedMsg(2, EAI_NONAME, "getaddrinfo: 'Name or service not known' (-2)"));
  ASSERT_TRUE(runUntil(mgr, [&] { return fourth.answers() == 1; }));

  std::vector<std::vector<std::string>> want = {{"192.0.2.7::1", "[2001:db8::7]::1"}};
  EXPECT_EQ(want, first.resolved);
  EXPECT_EQ(0, second.answers());
  // Status 1 surfaces as an IpResolve failure with the peer's text; status 2 surfaces as a
  // GetAddrInfo failure that also reports its code.
  EXPECT_EQ(std::vector<std::string>{"[IpResolve] worker says no"}, third.failures);
  EXPECT_EQ(std::vector<std::string>{"[GetAddrInfo] getaddrinfo: 'Name or service not known' (-2)"},
            fourth.failures);
  EXPECT_EQ(std::vector<int>{EAI_NONAME}, fourth.codes);
  EXPECT_EQ(0, r.pendingCount());

  // A failure that leaves nothing pending lets the serving side go; the
  // next request starts it again.
  std::vector<uint8_t> rest;
  // drainFd returns false at end of stream, so this waits until the resolver has closed its side.
  ASSERT_TRUE(runUntil(mgr, [&] { return !ipctest::drainFd(r.raw, rest); }));
  EXPECT_FALSE(r.getChannel()->isOpen());
  r.resolve(&first, "again.example", 5, 0);
  EXPECT_EQ(2, r.starts);
  EXPECT_EQ(1u, requests(mgr, r).size());
}

TEST(IpResolverIpc, AResultWithoutARequestIsIgnored) {
  io::FdSelectManager mgr;
  ScriptedResolver r;
  Answers a;
  r.resolve(&a, "one.example", 1, 0);
  r.send(resolvedMsg({io::IpInfo::loopback(AF_INET, 1)}));
  // The single request was used up by the first result, so this one and the failure after it match
  // nothing. Even the stray failure must leave the channel open, unlike a failure that answers the
  // last pending request.
  r.send(resolvedMsg({io::IpInfo::loopback(AF_INET, 2)}));
  r.send(failedMsg(1, 0, "stray"));
  ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 1; }));
  // Extra turns give the stray messages time to be read before the count is checked again.
  for (int i = 0; i < 5; i++) mgr.wait(0);
  EXPECT_EQ(1, a.answers());
  EXPECT_TRUE(r.getChannel()->isOpen());
  r.resolve(&a, "two.example", 2, 0);
  r.send(resolvedMsg({io::IpInfo::loopback(AF_INET6, 3)}));
  ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 2; }));
  // The request named port 2 but the result holds port 3: the port reported is the one inside the
  // returned address.
  EXPECT_EQ("[::1]::3", a.resolved.back()[0]);
}

TEST(IpResolverIpc, MalformedResultsAndALostPeerFailEveryPendingRequest) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: the peer closes
  } cases[] = {
      {"bad length", frame("IpResolveResult", [](rdr::OutStream& o) {
         o.writeU8(0);
         o.writeU16(1);
         // 20 bytes is the size of neither an IPv4 (16) nor an IPv6 (28) socket address.
         o.writeU16(20);
         for (int i = 0; i < 20; i++) o.writeU8(0);
       })},
      {"family of the other length", frame("IpResolveResult", [](rdr::OutStream& o) {
         io::IpInfo v4 = io::IpInfo::loopback(AF_INET, 1);
         std::vector<uint8_t> b((const uint8_t*)v4.sockAddr(),
                                (const uint8_t*)v4.sockAddr() + 16);
         // An IPv4 address padded from 16 to 28 bytes: the length alone would pass for IPv6, but
         // the family inside disagrees with it.
         b.resize(28, 0);
         o.writeU8(0);
         o.writeU16(1);
         o.writeU16(28);
         o.writeBytes(b.data(), 28);
       })},
      {"no addresses", frame("IpResolveResult", [](rdr::OutStream& o) {
         o.writeU8(0);
         // A success must bring at least one address, so a count of 0 is treated as malformed.
         o.writeU16(0);
       })},
      {"bad status", frame("IpResolveResult", [](rdr::OutStream& o) { o.writeU8(7); })},
      {"peer gone", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io::FdSelectManager mgr;
    ScriptedResolver r;
    Answers a, b;
    r.resolve(&a, "one.example", 1, 0);
    r.resolve(&b, "two.example", 2, 0);
    if (c.bytes.empty()) {
      close(r.raw);
      // Keeps the destructor from closing the number again, when it may already belong to another
      // descriptor.
      r.raw = -1;
    } else {
      r.send(c.bytes);
    }
    // Two requests wait but only one event occurs; it has to fail both, with the same text.
    ASSERT_TRUE(runUntil(mgr, [&] { return b.answers() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"[IpResolve] Comms failure to IpResolveServer"}, a.failures);
    EXPECT_EQ(a.failures, b.failures);
    EXPECT_EQ(0, r.pendingCount());
    EXPECT_FALSE(r.getChannel()->isOpen());
  }
}

TEST(IpResolverIpc, AServingSideThatCannotStartFailsRequestsLater) {
  io::FdSelectManager mgr;
  ScriptedResolver r;
  r.refuseStart = true;
  filetest::LogCapture log("IpResolverIpc");
  Answers a, b;
  a.inCall = b.inCall = true;
  r.resolve(&a, "one.example", 1, 0);
  // While the failure is due, requests only queue up.
  r.resolve(&b, "two.example", 2, 0);
  a.inCall = b.inCall = false;
  // The second request made no start attempt of its own; it waits for the failure already due.
  EXPECT_EQ(1, r.starts);
  EXPECT_EQ(2, r.pendingCount());
  ASSERT_TRUE(runUntil(mgr, [&] { return b.answers() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"[IpResolve] Comms failure to IpResolveServer"}, a.failures);
  EXPECT_EQ(a.failures, b.failures);
  // The text of the exception thrown by startServer() ends up in the log, while the callbacks get
  // only the general failure.
  EXPECT_EQ(1, log.countStartingWith("Failed to launch IpResolveServer: no server today"));

  // Once it can start, requests go through.
  r.refuseStart = false;
  r.resolve(&a, "three.example", 3, 0);
  EXPECT_EQ(2, r.starts);
  EXPECT_EQ(1u, requests(mgr, r).size());
}

TEST(IpResolverIpc, DestroyingTellsEveryWaitingCallbackAndNothingElse) {
  io::FdSelectManager mgr;
  Answers a, b, c, numeric;
  {
    ScriptedResolver r;
    r.resolve(&a, "one.example", 1, 0);
    r.resolve(&b, "two.example", 2, 0);
    r.resolve(&c, "three.example", 3, 0);
    r.resolve(&numeric, "127.0.0.1", 4, 0);
    r.cancel(&c);
    // This result already lies in the socket when the resolver is destroyed, but no loop turn has
    // read it, so it must not be delivered.
    r.send(resolvedMsg({io::IpInfo::loopback(AF_INET, 1)}));
  }
  // Turning the loop after the destruction shows that nothing left behind, such as the due numeric
  // answer, still reaches a callback.
  for (int i = 0; i < 5; i++) mgr.wait(0);
  for (Answers* x : {&a, &b, &numeric}) {
    EXPECT_EQ(1, x->deleted);
    EXPECT_EQ(0, x->answers());
  }
  // A cancelled callback is not told of the end, so its owner may drop it after cancel().
  EXPECT_EQ(0, c.deleted);
}

// ---------------------------------------------------------------------------
// IpResolverViaThread: the real worker.

TEST(IpResolverViaThread, NumericHostsStartNoThread) {
  io::FdSelectManager mgr;
  int before = countThreads();
  io::IpResolverViaThread r;
  Answers a;
  r.resolve(&a, "127.0.0.1", 80, 0);
  r.resolve(&a, "[::1]", 80, 0);
  ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 2; }));
  // Neither creating the resolver nor answering numeric hosts brought up a worker.
  EXPECT_EQ(before, countThreads());
}

TEST(IpResolverViaThread, ResolvesOnItsWorkerAndFailsAsTheSynchronousCallDoes) {
  io::FdSelectManager mgr;
  // Workers of other resolvers in this process may exist already.
  int base = countThreads(worker);
  io::IpResolverViaThread r;
  Answers ok, bad, afterBad, mismatched;
  ok.inCall = true;
  r.resolve(&ok, "localhost", 8080, 0);
  ok.inCall = false;
  r.resolve(&bad, "nonexistent.invalid", 80, 0);
  r.resolve(&afterBad, "localhost", 8081, AF_INET);
  EXPECT_EQ(3, r.pendingCount());
  EXPECT_TRUE(waitThreads(worker, base + 1));
  // Answers come in request order, so the last one implies the other two. The longer limit allows
  // for a real DNS lookup of the name that fails.
  ASSERT_TRUE(runUntil(mgr, [&] { return afterBad.answers() == 1; }, dnsLimitMs));

  ASSERT_EQ(1u, ok.resolved.size()) << (ok.failures.empty() ? "" : ok.failures[0]);
  std::vector<io::IpInfo> sync;
  // The blocking call serves as the reference, for the order of the addresses too.
  io::ipResolve(sync, "localhost", 8080, 0);
  std::vector<std::string> want;
  for (auto& s : sync) want.push_back(s.endpointName());
  EXPECT_EQ(want, ok.resolved[0]);

  int code = 0;
  std::string text = syncFailure("nonexistent.invalid", 80, 0, &code);
  EXPECT_EQ(std::vector<std::string>{text}, bad.failures);
  EXPECT_EQ(std::vector<int>{code}, bad.codes);
  ASSERT_EQ(1u, afterBad.resolved.size());
  EXPECT_EQ(0, r.pendingCount());
  // A success leaves the worker running.
  EXPECT_EQ(base + 1, countThreads(worker));

  // A failure with nothing else pending ends the worker; the next request
  // starts a new one.
  r.resolve(&mismatched, "127.0.0.1", 80, AF_INET6);
  ASSERT_TRUE(runUntil(mgr, [&] { return mismatched.answers() == 1; }));
  EXPECT_EQ(std::vector<int>{EAI_ADDRFAMILY}, mismatched.codes);
  EXPECT_TRUE(waitThreads(worker, base));
  r.resolve(&ok, "localhost", 80, 0);
  EXPECT_TRUE(waitThreads(worker, base + 1));
  ASSERT_TRUE(runUntil(mgr, [&] { return ok.resolved.size() == 2; }));
}

// The count includes the descriptor opendir itself uses, so results are only meaningful compared
// with each other.
int countFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

TEST(IpResolverViaThread, AWorkerThatCannotStartFailsTheRequestAndTheNextStartsAgain) {
  io::FdSelectManager mgr;
  int fdsBefore = countFds();
  {
    io::IpResolverViaThread r;
    Answers a, b;
    // Makes thread creation report EAGAIN, as when the system is out of threads.
    plat::setThreadCreateFnForTest([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
      return EAGAIN;
    });
    r.resolve(&a, "localhost", 1, 0);
    // Restoring the real function before the loop runs shows that the thread is created inside
    // resolve(), not on a later turn.
    plat::setThreadCreateFnForTest(nullptr);
    ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"[IpResolve] Comms failure to IpResolveServer"}, a.failures);
    r.resolve(&b, "localhost", 2, 0);
    ASSERT_TRUE(runUntil(mgr, [&] { return b.answers() == 1; }));
    EXPECT_EQ(1u, b.resolved.size());
  }
  for (int i = 0; i < 3; i++) mgr.wait(0);
  // The failed start must give back its descriptors as well, so the count returns to where it
  // began.
  EXPECT_EQ(fdsBefore, countFds());
}

TEST(IpResolverViaThread, DestroyingJoinsTheWorker) {
  io::FdSelectManager mgr;
  int fdsBefore = countFds();
  int before = countThreads();
  Answers idle, busy;
  {
    io::IpResolverViaThread r;
    r.resolve(&idle, "localhost", 1, 0);
    ASSERT_TRUE(runUntil(mgr, [&] { return idle.answers() == 1; }));
    // The idle worker outlives its answered request, so the destructor has a live thread to end.
    EXPECT_EQ(before + 1, countThreads());
  }
  EXPECT_TRUE(waitThreads(nullptr, before));
  {
    // With a request still pending: the callback hears of the end.
    io::IpResolverViaThread r;
    // The scope ends without a loop turn, so even a finished lookup cannot be delivered and the
    // callback hears only of the deletion.
    r.resolve(&busy, "localhost", 2, 0);
  }
  EXPECT_TRUE(waitThreads(nullptr, before));
  EXPECT_EQ(1, busy.deleted);
  for (int i = 0; i < 5; i++) mgr.wait(0);
  EXPECT_EQ(0, busy.answers());
  EXPECT_EQ(fdsBefore, countFds());
}

// ---------------------------------------------------------------------------
// IpResolverMgr

struct FakeResolver : io::IpResolver {
  // The load the pool sees. resolve() only raises it, so a fake stays busy until the test lowers
  // it.
  int pending = 0;
  // Counts destructions across all fakes of a test; the counter must outlive the pool.
  int* destroyed;
  explicit FakeResolver(int* d) : destroyed(d) {}
  ~FakeResolver() override { ++*destroyed; }
  void resolve(Callback*, const char*, int, int) override { pending++; }
  void cancel(Callback*) override {}
  int pendingCount() override { return pending; }
};


TEST(IpResolverMgr, PrefersIdleThenNewThenLeastLoaded) {
  io::FdSelectManager mgr;
  int destroyed = 0;
  io::IpResolverMgr pool([&] { return std::make_unique<FakeResolver>(&destroyed); });
  auto fake = [&](io::IpResolver* r) { return static_cast<FakeResolver*>(r); };

  io::IpResolver* r1 = pool.choose();
  EXPECT_EQ(1, pool.resolverCount());
  EXPECT_EQ(r1, pool.choose()) << "an idle resolver is reused";
  fake(r1)->pending = 2;
  io::IpResolver* r2 = pool.choose();
  EXPECT_NE(r1, r2);
  fake(r2)->pending = 1;
  io::IpResolver* r3 = pool.choose();
  EXPECT_EQ(3, pool.resolverCount());
  // The loads are now 2, 1 and 1. Three is the ceiling, so the next choice adds none and takes r2,
  // the first with load 1.
  fake(r3)->pending = 1;
  // Three, all busy: the least loaded, the first of equals.
  EXPECT_EQ(r2, pool.choose());
  EXPECT_EQ(3, pool.resolverCount());
  fake(r3)->pending = 0;
  EXPECT_EQ(r3, pool.choose());
  EXPECT_EQ(0, destroyed);
}

TEST(IpResolverMgr, ReapsIdleResolversAMinuteAfterTheLastRequest) {
  FakeClock clock;
  io::FdSelectManager mgr;
  int destroyed = 0;
  io::IpResolverMgr pool([&] { return std::make_unique<FakeResolver>(&destroyed); });
  auto fake = [&](io::IpResolver* r) { return static_cast<FakeResolver*>(r); };
  io::IpResolver* r1 = pool.choose();
  fake(r1)->pending = 1;
  io::IpResolver* r2 = pool.choose();
  fake(r2)->pending = 1;
  io::IpResolver* r3 = pool.choose();
  fake(r3)->pending = 1;
  ASSERT_EQ(3, pool.resolverCount());

  // Every request postpones reaping.
  clock.advanceMs(59000);
  mgr.wait(0);
  // With all three busy this adds no resolver, but it counts as a request at 59 s and moves the
  // reaping from 60 s to 119 s.
  pool.choose();
  clock.advanceMs(59000);
  mgr.wait(0);
  EXPECT_EQ(3, pool.resolverCount());

  // Only the oldest is idle: it goes, the busy ones stay.
  fake(r1)->pending = 0;
  // The clock reaches 119 s, a minute after the request at 59 s. Without the postponement the
  // earlier pass would have found all three busy, and r1 would not go now.
  clock.advanceMs(1000);
  mgr.wait(0);
  ASSERT_EQ(2, pool.resolverCount());
  EXPECT_EQ(r2, pool.resolverAt(0));
  EXPECT_EQ(r3, pool.resolverAt(1));
  EXPECT_EQ(1, destroyed);

  // A minute later, with all idle, the oldest goes, one remains and
  // reaping stops.
  fake(r2)->pending = 0;
  fake(r3)->pending = 0;
  // The next pass is due at 179 s; this stops at 178 s, so both resolvers are still there.
  clock.advanceMs(59000);
  mgr.wait(0);
  EXPECT_EQ(2, pool.resolverCount());
  // At 179 s both are idle, yet one pass takes only r2.
  clock.advanceMs(1000);
  mgr.wait(0);
  ASSERT_EQ(1, pool.resolverCount());
  EXPECT_EQ(r3, pool.resolverAt(0));
  clock.advanceMs(600000);
  mgr.wait(0);
  EXPECT_EQ(1, pool.resolverCount());
  EXPECT_EQ(2, destroyed);
}

TEST(IpResolverMgr, RealResolversAreAddedWhileOthersAreBusy) {
  io::FdSelectManager mgr;
  int base = countThreads(worker);
  io::IpResolverMgr pool;
  Answers a, b;
  io::IpResolver* r1 = pool.choose();
  r1->resolve(&a, "localhost", 1, 0);
  // No loop turn has run since the request, so r1 still counts as busy and the pool makes a second
  // resolver.
  io::IpResolver* r2 = pool.choose();
  EXPECT_NE(r1, r2);
  r2->resolve(&b, "localhost", 2, 0);
  EXPECT_TRUE(waitThreads(worker, base + 2));
  ASSERT_TRUE(runUntil(mgr, [&] { return a.answers() == 1 && b.answers() == 1; }));
  // Both are idle again, and the first in the pool is preferred.
  EXPECT_EQ(r1, pool.choose());
}

TEST(IpResolverMgr, ResolversOfAnEndedLoopAreReplaced) {
  int destroyed = 0;
  // Held by pointer because the pool is created inside the first loop's scope and has to outlive
  // it.
  io::IpResolverMgr* pool = nullptr;
  Answers a;
  {
    io::FdSelectManager first;
    pool = new io::IpResolverMgr([&] { return std::make_unique<FakeResolver>(&destroyed); });
    // The fake stays at load 1, which makes the next choose() create a second resolver.
    pool->choose()->resolve(&a, "x", 1, 0);
    pool->choose();
    EXPECT_EQ(2, pool->resolverCount());
  }
  io::FdSelectManager second;
  // The first choice under the new loop destroys both old resolvers and makes one fresh one,
  // although one of the old ones was idle.
  pool->choose();
  EXPECT_EQ(2, destroyed);
  EXPECT_EQ(1, pool->resolverCount());
  delete pool;
  EXPECT_EQ(3, destroyed);
}

} // namespace
