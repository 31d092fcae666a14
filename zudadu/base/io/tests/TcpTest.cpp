/*
 * Exercises single-address TCP connections, the TcpIo objects they produce, and the address
 * helpers IpInfo and PktInfo. In the connector tests a Listener supplies the port, start() returns
 * without calling back, and runUntil() turns the FdSelectManager loop until Result holds an Io or
 * a failure. Two tests also wrap the accepted descriptor in a TcpIo, so both ends of a connection
 * are checked in one process. The IpInfo test works on address values alone, and the PktInfo test
 * sends a datagram to its own socket.
 */
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/PktInfo.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "IpcTestUtil.h"
#include "TcpTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using ipctest::runUntil;
using tcptest::Listener;

namespace {

// Holds the outcome of one attempt. It does not shut the Io down, so a test that gets a connection
// has to do that itself.
struct Result : io::IoConnected {
  io::Io* io = nullptr;
  int failures = 0;
  int errorCode = 0;
  std::string tag;
  void connected(io::IoConnector*, io::Io* i) override { io = i; }
  void failed(io::IoConnector*, const plat::Exception& e) override {
    failures++;
    // Copied into a string so that it remains usable after the exception is gone.
    tag = e.typeName;
    if (auto* se = dynamic_cast<const plat::SystemException*>(&e)) errorCode = se->getErrorCode();
  }
  bool done() const { return io || failures; }
};

// Collects what arrives and sends nothing back; the tests write both directions themselves.
struct Echo : io::IoHandler {
  std::string got;
  int completes = 0;
  void readable(io::Io* io) override {
    // Drains the stream until check() finds no further byte, so one call can take in several bytes
    // and got builds up across calls.
    rdr::InStream* in = io->getInStream();
    while (in->check(1, false)) got += (char)in->readU8();
  }
  void shutdownComplete(io::Io*) override { completes++; }
};

TEST(TcpAddrConnector, LoopbackConnectionIsSecureTransport) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.1");
  ASSERT_GE(l.fd, 0);
  io::TcpAddrConnector c(io::IpInfo::fromNumericHost("127.0.0.1", l.port), "localhost");
  Result r;
  c.start(&r);
  EXPECT_FALSE(r.done()) << "called back from inside start()";
  ASSERT_TRUE(runUntil(mgr, [&] { return r.done(); }));
  ASSERT_TRUE(r.io) << r.tag;
  EXPECT_TRUE(r.io->isSecureTransport());
  std::string port = std::to_string(l.port);
  EXPECT_EQ("localhost::" + port, r.io->peerEndpoint().c_str());
  EXPECT_EQ("127.0.0.1::" + port, r.io->resolvedPeerEndpoint().c_str());
  EXPECT_STREQ("127.0.0.1", r.io->peerAddress().c_str());
  EXPECT_EQ("localhost::" + port + " (TCP)", r.io->displayName().c_str());

  // The accepted side is a TcpIo too, and the bytes flow both ways.
  int sfd = l.acceptOne();
  ASSERT_GE(sfd, 0);
  io::TcpIo* server = new io::TcpIo(sfd, true);
  EXPECT_TRUE(server->isSecureTransport());
  // The two ends must agree: the client's own address and port are what the server sees as its
  // peer.
  EXPECT_EQ(r.io->myEndpoint().c_str(), std::string(server->resolvedPeerEndpoint().c_str()));
  Echo serverSide, clientSide;
  server->setHandler(&serverSide, true);
  r.io->setHandler(&clientSide, true);
  r.io->getOutStream()->writeBytes("ping", 4);
  r.io->getOutStream()->flush();
  server->getOutStream()->writeBytes("pong", 4);
  server->getOutStream()->flush();
  ASSERT_TRUE(runUntil(mgr, [&] { return serverSide.got == "ping" && clientSide.got == "pong"; }));
  // Only the client passes true as the second argument, and its handler is the one expected to get
  // shutdownComplete(). Both handlers are locals, so the test waits for that call before they go
  // out of scope.
  server->shutdown(true, false);
  r.io->shutdown(false, true);
  ASSERT_TRUE(runUntil(mgr, [&] { return clientSide.completes == 1; }));
}

TEST(TcpAddrConnector, OtherLoopbackNetAddressIsNotSecure) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.2");
  if (l.fd < 0) GTEST_SKIP() << "127.0.0.2 not available";
  // With a null name the connector falls back to the numeric address, which is why the display
  // name below starts with 127.0.0.2.
  io::TcpAddrConnector c(io::IpInfo::fromNumericHost("127.0.0.2", l.port), nullptr);
  Result r;
  c.start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.done(); }));
  ASSERT_TRUE(r.io) << r.tag;
  EXPECT_FALSE(r.io->isSecureTransport());
  EXPECT_EQ("127.0.0.2::" + std::to_string(l.port) + " (TCP)", r.io->displayName().c_str());
  int sfd = l.acceptOne();
  io::TcpIo* server = new io::TcpIo(sfd, true);
  EXPECT_FALSE(server->isSecureTransport());
  server->shutdown(false, false);
  r.io->shutdown(false, false);
}

TEST(TcpAddrConnector, RefusedConnectReportsFailureLater) {
  io::FdSelectManager mgr;
  Listener closed("127.0.0.1", false);  // bound, never listening: refuses
  ASSERT_GE(closed.fd, 0);
  int port = closed.port;
  io::TcpAddrConnector c(io::IpInfo::fromNumericHost("127.0.0.1", port), nullptr);
  Result r;
  c.start(&r);
  EXPECT_FALSE(r.done()) << "called back from inside start()";
  ASSERT_TRUE(runUntil(mgr, [&] { return r.done(); }));
  EXPECT_EQ(nullptr, r.io);
  EXPECT_EQ(1, r.failures);
  EXPECT_EQ(ECONNREFUSED, r.errorCode);
  EXPECT_EQ("System-" + std::to_string(ECONNREFUSED), r.tag);
  // Nothing more arrives.
  for (int i = 0; i < 3; i++) mgr.wait(0);
  EXPECT_EQ(1, r.failures);
}

TEST(TcpAddrConnector, DestroyedBeforeRunNeverCallsBack) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.1");
  Result r;
  {
    // The inner block destroys the connector before the loop has run once. Result outlives it, so
    // a callback that still came would be recorded and fail the check.
    io::TcpAddrConnector c(io::IpInfo::fromNumericHost("127.0.0.1", l.port), nullptr);
    c.start(&r);
  }
  for (int i = 0; i < 3; i++) mgr.wait(0);
  EXPECT_FALSE(r.done());
}

TEST(TcpAddrConnector, SynchronousConnect) {
  io::FdSelectManager mgr;
  Listener l("127.0.0.1");
  io::TcpAddrConnector c(io::IpInfo::fromNumericHost("127.0.0.1", l.port), "localhost");
  io::Io* io = c.connect();
  EXPECT_TRUE(io->isSecureTransport());
  io->getOutStream()->writeBytes("x", 1);
  // The loop is never run in this test, so the byte read from the raw descriptor shows that
  // flush() alone sends it.
  io->getOutStream()->flush();
  int sfd = l.acceptOne();
  char ch = 0;
  EXPECT_EQ(1, read(sfd, &ch, 1));
  EXPECT_EQ('x', ch);
  close(sfd);
  io->shutdown(false, false);

  Listener refused("127.0.0.1", false);
  io::TcpAddrConnector bad(io::IpInfo::fromNumericHost("127.0.0.1", refused.port), nullptr);
  try {
    bad.connect();
    ADD_FAILURE() << "connected to a closed port";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ECONNREFUSED, e.getErrorCode());
  }
}

TEST(TcpAddrConnector, Ipv6Loopback) {
  io::FdSelectManager mgr;
  Listener l("::1");
  if (l.fd < 0) GTEST_SKIP() << "no IPv6 loopback";
  io::TcpAddrConnector c(io::IpInfo::fromNumericHost("[::1]", l.port), nullptr);
  Result r;
  c.start(&r);
  ASSERT_TRUE(runUntil(mgr, [&] { return r.done(); }));
  ASSERT_TRUE(r.io);
  EXPECT_TRUE(r.io->isSecureTransport());
  // The endpoint form puts brackets around an IPv6 address, while the display name shows it
  // without them.
  EXPECT_EQ("[::1]::" + std::to_string(l.port), r.io->peerEndpoint().c_str());
  EXPECT_EQ("::1::" + std::to_string(l.port) + " (TCP)", r.io->displayName().c_str());
  r.io->shutdown(false, false);
}

TEST(IpInfo, AddressesAndTexts) {
  io::IpInfo v4 = io::IpInfo::fromNumericHost("192.0.2.9", 80);
  EXPECT_EQ(AF_INET, v4.family());
  EXPECT_EQ(80, v4.port());
  EXPECT_STREQ("192.0.2.9", v4.getAddress());
  EXPECT_STREQ("192.0.2.9::80", v4.endpointName());
  EXPECT_STREQ("host::80 (TCP)", v4.description("host", "TCP").c_str());
  EXPECT_EQ((std::vector<uint8_t>{192, 0, 2, 9}), v4.binAddr());

  io::IpInfo v6 = io::IpInfo::fromNumericHost("[fe80::1]", 443);
  EXPECT_EQ(AF_INET6, v6.family());
  EXPECT_STREQ("[fe80::1]::443", v6.endpointName());
  EXPECT_TRUE(v6.isLinkLocal());
  EXPECT_FALSE(v6.isLoopback());

  struct {
    const char* text;
    bool any, loop, link;
  } cases[] = {
    {"0.0.0.0", true, false, false},   {"::", true, false, false},
    {"127.0.0.1", false, true, false}, {"127.0.0.2", false, false, false},
    {"::1", false, true, false},       {"169.254.3.4", false, false, true},
    {"169.255.0.1", false, false, false}, {"febf::1", false, false, true},
    {"fec0::1", false, false, false},
  };
  for (auto& c : cases) {
    io::IpInfo a = io::IpInfo::fromNumericHost(c.text, 1);
    EXPECT_EQ(c.any, a.isAny()) << c.text;
    EXPECT_EQ(c.loop, a.isLoopback()) << c.text;
    EXPECT_EQ(c.link, a.isLinkLocal()) << c.text;
  }
  EXPECT_TRUE(io::IpInfo::loopback(AF_INET6, 5).isLoopback());
  EXPECT_TRUE(io::IpInfo::any(AF_INET, 5).isAny());

  const uint8_t raw[4] = {192, 0, 2, 9};
  io::IpInfo same = io::IpInfo::fromBinAddr(raw, 4, 81);
  // Same four bytes but port 81 against 80: sameAddress() ignores the port and
  // sameAddressAndPort() does not. The IPv4-mapped IPv6 form below counts as a different address.
  EXPECT_TRUE(same.sameAddress(v4));
  EXPECT_FALSE(same.sameAddressAndPort(v4));
  EXPECT_FALSE(v4.sameAddress(io::IpInfo::fromNumericHost("::ffff:192.0.2.9", 80)));
  std::vector<io::IpInfo> a{same, v6}, b{io::IpInfo::fromNumericHost("fe80::1", 443)};
  EXPECT_TRUE(io::IpInfo::listsShareAddress(a, b));
  std::vector<io::IpInfo> c{v4};
  EXPECT_FALSE(io::IpInfo::listsShareAddress(a, c));

  try {
    io::IpInfo::fromNumericHost("not-an-address", 1);
    ADD_FAILURE();
  } catch (io::GetAddrInfoException& e) {
    EXPECT_STREQ("GetAddrInfo", e.typeName);
    // 14 is the length of the prefix being compared, including the opening quote.
    EXPECT_EQ(0, strncmp(e.message, "getaddrinfo: '", 14)) << e.message;
  }
}

TEST(PktInfo, ReadsDatagramDestination) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Port 0 lets the kernel choose a free port; localOf() reads the real one back before sending.
  io::IpInfo lo = io::IpInfo::loopback(AF_INET, 0);
  ASSERT_EQ(0, bind(fd, lo.sockAddr(), lo.sockAddrLen()));
  EXPECT_FALSE(io::PktInfo::isEnabled(fd, AF_INET));
  io::PktInfo::setEnabled(fd, AF_INET, true);
  EXPECT_TRUE(io::PktInfo::isEnabled(fd, AF_INET));
  // On 64-bit Linux a control message has a 16-byte header and its data is padded to 8 bytes: 12
  // bytes of in_pktinfo take 16 + 16 = 32, and 20 bytes of in6_pktinfo take 16 + 24 = 40.
  EXPECT_EQ(32u, io::PktInfo::controlSpace(AF_INET));
  EXPECT_EQ(40u, io::PktInfo::controlSpace(AF_INET6));

  io::IpInfo dest = io::IpInfo::localOf(fd);
  ASSERT_EQ(1, sendto(fd, "d", 1, 0, dest.sockAddr(), dest.sockAddrLen()));
  char data[4];
  // The kernel writes a cmsghdr at the start of this buffer, so it needs that type's alignment.
  alignas(cmsghdr) char control[64];
  iovec iov{data, sizeof(data)};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = io::PktInfo::controlSpace(AF_INET);
  ASSERT_EQ(1, recvmsg(fd, &msg, 0));
  io::PktInfo pi(AF_INET);
  ASSERT_TRUE(pi.extract(&msg));
  EXPECT_GT(pi.getIfIndex(), 0);
  // Packet info carries an address and an interface but no port, so the port is passed in
  // separately.
  io::IpInfo got = io::IpInfo::fromPktInfo(pi, 9);
  EXPECT_STREQ("127.0.0.1", got.getAddress());
  io::PktInfo other(AF_INET);
  EXPECT_NE(pi, other);
  // A message without control data has nothing to extract, which is reported as false rather than
  // thrown.
  msghdr empty{};
  EXPECT_FALSE(other.extract(&empty));
  close(fd);
}

} // namespace
