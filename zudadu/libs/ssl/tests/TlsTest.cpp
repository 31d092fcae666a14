// The TLS engine, stream and connector against real peers on loopback:
// openssl s_server and testdata/ssl/tls_server.py.

#include "Pki.h"
#include "TlsPeer.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/io/tests/TunnelTestUtil.h"
#include "zudadu/base/io/tests/TcpTestUtil.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"
#include "zudadu/libs/ssl/SslConnector.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslIo.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsEngine.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <mbedtls/ssl_ciphersuites.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>

using ipctest::runUntil;
using ssltest::pkiDir;
using ssltest::readPki;

namespace {

const int limitMs = 60000;

using tunneltest::Outcome;

// The owner of an established stream: keeps what arrives (or only counts
// it), and how the stream ended.
struct Owner : io::IoHandler {
  std::string got;
  bool keep = true;
  uint64_t count = 0;
  std::function<void(const uint8_t*, int)> check;
  bool ended = false;          // end of stream
  std::string error;           // or a failure
  int closedCalls = 0;
  bool shutdownAtEnd = false;  // from inside this handler
  std::function<void()> onWritable;

  void readable(io::Io* io) override {
    rdr::InStream* in = io->getInStream();
    try {
      while (in->check(1, false)) {
        int n = in->nUnread();
        if (keep) got.append((const char*)in->getPtr(), (size_t)n);
        if (check) check(in->getPtr(), n);
        count += (uint64_t)n;
        in->advance(n);
        in->checkpoint();
      }
      return;
    } catch (rdr::EndOfStream&) {
      ended = true;
    } catch (plat::Exception& e) {
      error = e.message;
    }
    if (shutdownAtEnd) io->shutdown(true, true);
  }
  void writable(io::Io*) override {
    if (onWritable) onWritable();
  }
  void shutdownComplete(io::Io*) override { closedCalls++; }
};

void send(io::Io* io, const std::string& text) {
  io->getOutStream()->writeBytes(text.data(), (int)text.size());
  io->getOutStream()->flush();
}

class TlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE("/nonexistent", pkiDir());
    factory = std::make_unique<ssl::CustomSslFactory>();
    std::string root = readPki("root.pem");
    factory->addPemCertificates(root.size(), root.data(), false);
  }
  void TearDown() override {
    plat::Configuration::global()->set("TlsProfile", "Normal", 10);
  }

  std::unique_ptr<io::IoConnector> tcpTo(int port) {
    return std::make_unique<io::TcpAddrConnector>(io::IpInfo::fromNumericHost("127.0.0.1", port),
                                                  "127.0.0.1");
  }
  // Connects through the factory (host null: no server name).
  void connect(int port, const char* host) {
    std::string h = host ? std::string(host) + "::" + std::to_string(port) : std::string();
    conn = factory->wrapConnector(tcpTo(port), host ? h.c_str() : nullptr);
    out = std::make_unique<Outcome>();
    conn->start(out.get());
    ASSERT_TRUE(runUntil(mgr, [&] { return out->done(); }, limitMs));
    EXPECT_EQ(1, out->reports);
  }
  // Runs the loop until the owner has what it waits for.
  bool runFor(const std::function<bool()>& cond) { return runUntil(mgr, cond, limitMs); }

  io::FdSelectManager mgr;
  std::unique_ptr<ssl::CustomSslFactory> factory;
  std::unique_ptr<io::IoConnector> conn;
  std::unique_ptr<Outcome> out;
};

TEST_F(TlsTest, HandshakeAndEchoAgainstOpensslServer) {
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2", "-rev"});
  connect(server->port, "localhost");
  ASSERT_NE(nullptr, out->io) << out->failure;
  io::Io* io = out->take();
  EXPECT_TRUE(io->isSecureTransport());
  EXPECT_NE(nullptr, dynamic_cast<ssl::SslIo*>(io));
  EXPECT_EQ("127.0.0.1::" + std::to_string(server->port), std::string(io->peerEndpoint().c_str()));
  EXPECT_EQ("127.0.0.1", std::string(io->peerAddress().c_str()));
  Owner owner;
  io->setHandler(&owner, true);
  send(io, "hello world\nsecond line\n");
  ASSERT_TRUE(runFor([&] { return owner.got.size() >= 24 || !owner.error.empty(); }))
    << owner.got;
  EXPECT_EQ("dlrow olleh\nenil dnoces\n", owner.got);
  // Unsent plaintext goes out before close_notify; the owner hears the end
  // once.
  send(io, "x\n");
  io->shutdown(true, true);
  ASSERT_TRUE(runFor([&] { return owner.closedCalls > 0; }));
  for (int i = 0; i < 5; i++) mgr.wait(10);
  EXPECT_EQ(1, owner.closedCalls);
}

TEST_F(TlsTest, ServerNameIsTheHostPartOrNoneForANumericHost) {
  auto server = ssltest::startPythonServer(pkiDir(), "leaf", {"--mode", "echo"});
  struct Case {
    const char* host;
    const char* sni;
  } cases[] = {{"localhost", "localhost"}, {nullptr, "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(null)");
    connect(server->port, c.host);
    ASSERT_NE(nullptr, out->io) << out->failure;
    EXPECT_EQ(c.sni, server->waitLine("SNI "));
    io::Io* io = out->take();
    Owner owner;
    io->setHandler(&owner, true);
    send(io, "ping");
    ASSERT_TRUE(runFor([&] { return owner.got.size() >= 4; }));
    EXPECT_EQ("ping", owner.got);
    io->shutdown(true, false);
  }
}

TEST_F(TlsTest, HandshakeAndVerificationFailures) {
  struct Case {
    const char* name;
    const char* cert;
    std::vector<std::string> serverArgs;
    const char* profile;
    std::string failure;  // exact, or a prefix ending in ": "
  } cases[] = {
    {"High against AES-128 only", "leaf", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"},
     "High", "ssl_handshake: "},
    {"TLS 1.1 only", "leaf", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "Normal",
     "ssl_handshake: "},
    {"another name", "cn-other-dns", {"-tls1_2"}, "Normal", "X.509 Error: Invalid certificate"},
    {"no extended key usage", "leaf-noeku", {"-tls1_2"}, "Normal",
     "X.509 Error: Certificate usage not correct: missing serverAuth ext usage"},
    {"client authentication only", "leaf-clientonly", {"-tls1_2"}, "Normal", "ssl_handshake: "},
    {"name differs in case, no usage", "leaf-upper-noeku", {"-tls1_2"}, "Normal",
     "SSL Error: SSL certificate does not match intended host"},
    {"expired", "leaf-expired", {"-tls1_2"}, "Normal", "X.509 Error: Certificate expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Configuration::global()->set("TlsProfile", c.profile, 10);
    auto server = ssltest::startOpensslServer(pkiDir(), c.cert, c.serverArgs);
    connect(server->port, "localhost");
    EXPECT_EQ(nullptr, out->io);
    if (c.failure.size() > 2 && c.failure.compare(c.failure.size() - 2, 2, ": ") == 0)
      EXPECT_EQ(0u, out->failure.rfind(c.failure, 0)) << out->failure;
    else
      EXPECT_EQ(c.failure, out->failure);
  }
  // "High" with a server that offers AES-256 works.
  plat::Configuration::global()->set("TlsProfile", "High", 10);
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2"});
  connect(server->port, "localhost");
  EXPECT_NE(nullptr, out->io) << out->failure;
}

// A server whose intermediate constrains names: a leaf inside the
// constraints connects, one outside them or in an excluded subtree is
// refused, whether the constraint is marked critical or not. A leaf whose
// only alternative name is an IP address, under a CA that constrains DNS
// names only, connects by that address (the server is always 127.0.0.1).
// Without a DNS alternative name the common name is judged whenever a host
// could match it: "localhost", a name with "_", and one beside IP, e-mail
// and URI names are refused under a CA for example.test; a common name
// that is an address is not judged. (The host check itself runs on the
// peer's address.)
TEST_F(TlsTest, NameConstraintsOfTheServersChain) {
  struct Case {
    const char* cert;
    const char* failure;  // null: connects
    const char* chain;    // null: both "nc-int" and "nc-int-crit"
    const char* host;     // null: none, as for a numeric address
  } cases[] = {
    {"nc-ok", nullptr, nullptr, "localhost"},
    {"nc-outside",
     "X.509 Error: Invalid certificate: Name evil.example not permitted by CN=Zz Test "
     "Constrained,O=Zz Test",
     nullptr, "localhost"},
    {"nc-excluded",
     "X.509 Error: Invalid certificate: Name x.bad.permitted.test excluded by CN=Zz Test "
     "Constrained,O=Zz Test",
     nullptr, "localhost"},
    {"nc-dns-ipleaf", nullptr, "nc-dns-int", nullptr},
    {"nc-ex-localhost",
     "X.509 Error: Invalid certificate: Name localhost not permitted by CN=Zz Test Example "
     "Constrained,O=Zz Test",
     "nc-ex-int", "localhost"},
    {"nc-ex-localhost",
     "X.509 Error: Invalid certificate: Name localhost excluded by CN=Zz Test Example "
     "Constrained,O=Zz Test",
     "nc-ex-excl-int", "localhost"},
    {"nc-ex-underscore",
     "X.509 Error: Invalid certificate: Name x_y.victim.test not permitted by CN=Zz Test "
     "Example Constrained,O=Zz Test",
     "nc-ex-int", "x_y.victim.test"},
    {"nc-ex-otherforms",
     "X.509 Error: Invalid certificate: Name www.victim.test not permitted by CN=Zz Test "
     "Example Constrained,O=Zz Test",
     "nc-ex-int", nullptr},
    // By host name mbedTLS's own check, which skips the common name beside
    // alternative names, refuses it first.
    {"nc-ex-otherforms", "X.509 Error: Invalid certificate", "nc-ex-int", "www.victim.test"},
    {"nc-ex-ipcn", nullptr, "nc-ex-int", nullptr},
    // A sub-CA below the constrained intermediate is bound by its
    // constraints too: its own alternative names inside, outside,
    // excluded, an address outside (the leaf's names all inside). Its
    // common name is not judged; nor is a self-issued sub-CA.
    {"nc-sub-in-leaf", nullptr, "nc-sub-in-chain", "localhost"},
    {"nc-sub-out-leaf",
     "X.509 Error: Invalid certificate: Name ca.evil.example of CN=Zz Test Sub Outside,O=Zz "
     "Test not permitted by CN=Zz Test Constrained,O=Zz Test",
     "nc-sub-out-chain", "localhost"},
    {"nc-sub-excl-leaf",
     "X.509 Error: Invalid certificate: Name ca.bad.permitted.test of CN=Zz Test Sub "
     "Excluded,O=Zz Test excluded by CN=Zz Test Constrained,O=Zz Test",
     "nc-sub-excl-chain", "localhost"},
    {"nc-sub-ip-leaf",
     "X.509 Error: Invalid certificate: Name 10.0.0.1 of CN=Zz Test Sub Address,O=Zz Test not "
     "permitted by CN=Zz Test Constrained,O=Zz Test",
     "nc-sub-ip-chain", nullptr},
    {"nc-sub-cn-leaf", nullptr, "nc-sub-cn-chain", "localhost"},
    {"nc-sub-self-leaf", nullptr, "nc-sub-self-chain", "localhost"},
  };
  for (const Case& c : cases) {
    for (const char* chain : {"nc-int", "nc-int-crit"}) {
      if (c.chain && chain != std::string("nc-int")) continue;
      if (c.chain) chain = c.chain;
      SCOPED_TRACE(std::string(chain) + " " + c.cert);
      auto server = ssltest::startOpensslServer(pkiDir(), c.cert, {"-tls1_2"}, nullptr, chain);
      connect(server->port, c.host);
      if (c.failure) {
        EXPECT_EQ(nullptr, out->io);
        EXPECT_EQ(c.failure, out->failure);
      } else {
        EXPECT_NE(nullptr, out->io) << out->failure;
      }
      out->reset();
      // The sub-CA chains: openssl verify comes to the same verdict.
      if (std::string(chain).rfind("nc-sub-", 0) == 0) {
        std::string cmd = "openssl verify -CAfile '" + pkiDir() + "/root.pem' -untrusted '" +
                          pkiDir() + "/" + chain + ".pem' '" + pkiDir() + "/" + c.cert +
                          ".pem' >/dev/null 2>&1";
        EXPECT_EQ(c.failure == nullptr, std::system(cmd.c_str()) == 0) << cmd;
      }
    }
  }
}

TEST_F(TlsTest, UntrustedChainAndEmptyStore) {
  factory = std::make_unique<ssl::CustomSslFactory>();
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2"});
  connect(server->port, "localhost");
  EXPECT_EQ("X.509 Error: Unknown issuer or bad signature", out->failure);
}

TEST_F(TlsTest, ServerCertificateThatMbedTlsSetsAsideIsRefused) {
  // mbedTLS keeps an empty certificate in the chain for one whose signature
  // algorithm it does not know, and verifies that.
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf-ed25519-signed", {"-tls1_2"});
  connect(server->port, "localhost");
  EXPECT_EQ(nullptr, out->io);
  EXPECT_EQ(0u, out->failure.rfind("X.509 Error: ", 0)) << out->failure;
  // Should mbedTLS hand such an empty certificate to the verification
  // callback, it is an invalid certificate, not a fatal error.
  mbedtls_x509_crt empty;
  mbedtls_x509_crt_init(&empty);
  uint32_t flags = 0;
  ssl::MbedTlsTrustManager* tm = factory->getTrustManager();
  EXPECT_NE(0, ssl::MbedTlsTrustManager::verifyCallback(tm, &empty, 0, &flags));
  std::string text;
  try {
    tm->throwCallbackError();
  } catch (ssl::SslException& e) {
    text = e.message;
  }
  EXPECT_EQ(0u, text.rfind("X.509 Error: Invalid certificate: ", 0)) << text;
  mbedtls_x509_crt_free(&empty);
}

TEST_F(TlsTest, EndOfTheServersDataWithAndWithoutCloseNotify) {
  struct Case {
    const char* close;
    bool ended;
    const char* error;
  } cases[] = {{"notify", true, ""}, {"abrupt", false, "SSL Error: Underlying stream truncated"}};
  const int body = 100000;
  // An owner that reads as data arrives meets the end while decrypting on
  // the transport's notification; one that reads only after the server has
  // gone meets it while decrypting into the room it makes.
  for (bool late : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.close) + (late ? ", read late" : ""));
    auto server = ssltest::startPythonServer(
      pkiDir(), "leaf", {"--mode", "reply", "--bytes", std::to_string(body), "--close", c.close});
    connect(server->port, "localhost");
    ASSERT_NE(nullptr, out->io) << out->failure;
    io::Io* io = out->take();
    Owner owner;
    struct Idle : io::IoHandler {
      void readable(io::Io*) override {}
    } idle;
    owner.shutdownAtEnd = late;
    io->setHandler(late ? static_cast<io::IoHandler*>(&idle) : &owner, true);
    send(io, "GET\n");
    if (late) {
      // On loopback the bytes and the end are in our receive queue once
      // the server has closed.
      bool closed = false;
      ASSERT_TRUE(runFor([&] { return closed || (closed = server->waitLine("CLOSED", 0) == ""); }));
      io->setHandler(&owner, true);
    }
    ASSERT_TRUE(runFor([&] { return owner.ended || !owner.error.empty(); }));
    EXPECT_EQ((size_t)body, owner.got.size());
    EXPECT_EQ(c.ended, owner.ended);
    EXPECT_EQ(c.error, owner.error);
    for (int i = 0; i < body; i++)
      if ((uint8_t)owner.got[(size_t)i] != (uint8_t)(i & 255)) {
        ADD_FAILURE() << "byte " << i;
        break;
      }
    if (!late) io->shutdown(true, true);
    ASSERT_TRUE(runFor([&] { return owner.closedCalls > 0; }));
    EXPECT_EQ(1, owner.closedCalls);
  }
}

TEST_F(TlsTest, ReadSomeDecryptsStraightIntoTheReadersBuffer) {
  const int body = 300000;
  // A reader that only takes big pieces by readSome, and one that takes a
  // few bytes through the pipe after every piece that came straight from
  // the engine (more than one pipe buffer): the rest of that piece's last
  // record is still in the engine then. A server that keeps the connection
  // open sends nothing more to wake the reader for those bytes.
  for (bool mixed : {false, true})
  for (const char* close : {"notify", "abrupt", "keep"}) {
    SCOPED_TRACE(std::string(close) + (mixed ? ", mixed" : ""));
    auto server = ssltest::startPythonServer(
      pkiDir(), "leaf", {"--mode", "reply", "--bytes", std::to_string(body), "--close", close});
    connect(server->port, "localhost");
    ASSERT_NE(nullptr, out->io) << out->failure;
    io::Io* io = out->take();
    struct Reader : io::IoHandler {
      bool mixed = false;
      bool small = false;
      std::string got;
      int biggest = 0;
      bool ended = false;
      std::string error;
      int closedCalls = 0;
      void readable(io::Io* from) override {
        rdr::InStream* in = from->getInStream();
        try {
          for (;;) {
            if (small) {
              small = false;
              if (!in->check(1, false)) return;
              int n = std::min(in->nUnread(), 7);
              got.append((const char*)in->getPtr(), (size_t)n);
              in->advance(n);
              in->checkpoint();
              continue;
            }
            char buf[40000];  // not a whole number of records
            int n = in->readSome(buf, (int)sizeof buf);
            if (n == 0) return;
            got.append(buf, (size_t)n);
            biggest = std::max(biggest, n);
            small = mixed && n > (int)ssl::SslIo::PipeBufSize;
          }
        } catch (rdr::EndOfStream&) {
          ended = true;
        } catch (plat::Exception& e) {
          error = e.message;
        }
      }
      void shutdownComplete(io::Io*) override { closedCalls++; }
    } reader;
    reader.mixed = mixed;
    io->setHandler(&reader, true);
    send(io, "GET\n");
    bool keep = !strcmp(close, "keep");
    ASSERT_TRUE(runFor([&] {
      return reader.ended || !reader.error.empty() || (keep && reader.got.size() >= (size_t)body);
    })) << reader.got.size();
    ASSERT_EQ((size_t)body, reader.got.size());
    for (int i = 0; i < body; i++)
      if ((uint8_t)reader.got[(size_t)i] != (uint8_t)(i & 255)) {
        ADD_FAILURE() << "byte " << i;
        break;
      }
    EXPECT_EQ(!strcmp(close, "notify"), reader.ended);
    EXPECT_EQ(!strcmp(close, "abrupt") ? "SSL Error: Underlying stream truncated" : "",
              reader.error);
    // More than the pipe can ever hold came in one piece.
    EXPECT_GT(reader.biggest, (int)ssl::SslIo::PipeLimit + (int)ssl::SslIo::PipeBufSize);
    io->shutdown(true, true);
    ASSERT_TRUE(runFor([&] { return reader.closedCalls > 0; }));
  }
}

// ------------------------------------------------------------ connector

// An inner connector that only records whether it was started.
struct SpyConnector : io::IoConnector {
  int* started;
  explicit SpyConnector(int* s) : started(s) {}
  void start(io::IoConnected*) override { (*started)++; }
};

struct Later : plat::Timer::Callback {
  bool fired = false;
  plat::Timer t{this};
  bool timerExpired(plat::Timer*) override {
    fired = true;
    return false;
  }
};

TEST_F(TlsTest, CancelBeforeTheStartTimerReportsNothing) {
  int started = 0;
  auto c = factory->wrapConnector(std::make_unique<SpyConnector>(&started), "localhost::1");
  Outcome o;
  c->start(&o);
  static_cast<io::IoConnectorBase*>(c.get())->cancel();
  Later later;
  later.t.start(50);
  ASSERT_TRUE(runFor([&] { return later.fired; }));
  EXPECT_EQ(0, started);
  EXPECT_EQ(0, o.reports);
}

TEST_F(TlsTest, CancelDuringTheHandshakeReleasesTheTransport) {
  tcptest::Listener listener("127.0.0.1");
  ASSERT_GE(listener.fd, 0);
  ASSERT_EQ(0, fcntl(listener.fd, F_SETFL, O_NONBLOCK));
  conn = factory->wrapConnector(tcpTo(listener.port), "localhost::1");
  Outcome o;
  conn->start(&o);
  // The server never answers: accept, then wait for the ClientHello.
  int peer = -1;
  ASSERT_TRUE(runFor([&] {
    if (peer < 0) peer = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    char b[512];
    return peer >= 0 && recv(peer, b, sizeof(b), MSG_PEEK | MSG_DONTWAIT) > 0;
  }));
  static_cast<io::IoConnectorBase*>(conn.get())->cancel();
  // The transport closes; nothing is reported.
  ASSERT_TRUE(runFor([&] {
    char b[4096];
    ssize_t n = recv(peer, b, sizeof(b), MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }));
  EXPECT_EQ(0, o.reports);
  close(peer);
}

TEST_F(TlsTest, DeletingTheConnectorInsideItsReports) {
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2", "-rev"});
  auto bad = ssltest::startOpensslServer(pkiDir(), "cn-other-dns", {"-tls1_2"});
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    std::string host = "localhost::" + std::to_string(fail ? bad->port : server->port);
    io::IoConnector* c = factory->wrapConnector(tcpTo(fail ? bad->port : server->port),
                                                host.c_str()).release();
    Outcome o;
    o.onReport = [&] {
      delete c;
      c = nullptr;
    };
    c->start(&o);
    ASSERT_TRUE(runFor([&] { return o.done(); }));
    EXPECT_EQ(nullptr, c);
    if (fail) {
      EXPECT_EQ("X.509 Error: Invalid certificate", o.failure);
      for (int i = 0; i < 5; i++) mgr.wait(10);
      continue;
    }
    ASSERT_NE(nullptr, o.io) << o.failure;
    io::Io* io = o.take();
    Owner owner;
    io->setHandler(&owner, true);
    send(io, "abc\n");
    ASSERT_TRUE(runFor([&] { return owner.got.size() >= 4; }));
    EXPECT_EQ("cba\n", owner.got);
    io->shutdown(false, false);
  }
}

TEST_F(TlsTest, InnerFailureAndBadHostArePassedOn) {
  tcptest::Listener closed("127.0.0.1", false);  // bound, not listening
  ASSERT_GE(closed.fd, 0);
  Outcome plain;
  auto direct = tcpTo(closed.port);
  direct->start(&plain);
  ASSERT_TRUE(runFor([&] { return plain.done(); }));
  connect(closed.port, "localhost");
  EXPECT_EQ(plain.failure, out->failure);
  EXPECT_FALSE(out->failure.empty());

  // A host text without a port fails when the stream is built; the
  // connection is released and the failure reported.
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2"});
  conn = factory->wrapConnector(tcpTo(server->port), "localhost");
  out = std::make_unique<Outcome>();
  conn->start(out.get());
  ASSERT_TRUE(runFor([&] { return out->done(); }));
  EXPECT_EQ(nullptr, out->io);
  EXPECT_FALSE(out->failure.empty());
}

TEST_F(TlsTest, ConnectorOverAConnectedIo) {
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2", "-rev"});
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  io::IpInfo addr = io::IpInfo::fromNumericHost("127.0.0.1", server->port);
  ASSERT_EQ(0, ::connect(fd, addr.sockAddr(), addr.sockAddrLen()));
  // A plain descriptor connection: no "secureTransport" of its own, and
  // its peer endpoint is empty, so the host-name check has nothing to
  // match; the check-free verifier stands in.
  struct AcceptAll : ssl::SslVerifier {
    int calls = 0;
    void verify(const ssl::SslCertChain& chain, const char*) override {
      calls++;
      EXPECT_EQ(2u + 1u, chain.size());  // leaf, intermediate, root
    }
  } acceptAll;
  io::FdIo* fdio = new io::FdIo(fd, true);
  EXPECT_FALSE(fdio->isSecureTransport());
  conn = std::make_unique<ssl::SslConnector>(fdio, &acceptAll, factory->getTrustManager(),
                                             "localhost::1", nullptr);
  out = std::make_unique<Outcome>();
  conn->start(out.get());
  ASSERT_TRUE(runFor([&] { return out->done(); }));
  ASSERT_NE(nullptr, out->io) << out->failure;
  EXPECT_EQ(1, acceptAll.calls);
  io::Io* io = out->take();
  EXPECT_TRUE(io->isSecureTransport());
  Owner owner;
  io->setHandler(&owner, true);
  send(io, "xyz\n");
  ASSERT_TRUE(runFor([&] { return owner.got.size() >= 4; }));
  EXPECT_EQ("zyx\n", owner.got);
  io->shutdown(true, false);
}

// 50 MB each way through an echo server: the writer follows the
// transport's drain notifications, so memory stays flat.
long rssKb() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, rss = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

uint8_t patternAt(uint64_t i) { return (uint8_t)(i * 131 + (i >> 16)); }

TEST_F(TlsTest, FiftyMegabytesEachWayWithFlatMemory) {
  auto server = ssltest::startPythonServer(pkiDir(), "leaf", {"--mode", "echo"});
  connect(server->port, "localhost");
  ASSERT_NE(nullptr, out->io) << out->failure;
  io::Io* io = out->take();
  const uint64_t total = 50ull << 20;
  const int chunk = 65536;
  std::vector<uint8_t> buf(chunk);
  uint64_t written = 0;
  Owner owner;
  owner.keep = false;
  uint64_t checked = 0;
  bool mismatch = false;
  owner.check = [&](const uint8_t* p, int n) {
    for (int i = 0; i < n && !mismatch; i++)
      if (p[i] != patternAt(checked + (uint64_t)i)) mismatch = true;
    checked += (uint64_t)n;
  };
  auto writeMore = [&] {
    if (written >= total) return;
    int n = (int)std::min<uint64_t>(chunk, total - written);
    for (int i = 0; i < n; i++) buf[(size_t)i] = patternAt(written + (uint64_t)i);
    io->getOutStream()->writeBytes(buf.data(), n);
    io->getOutStream()->flush();
    written += (uint64_t)n;
  };
  owner.onWritable = writeMore;
  io->setHandler(&owner, true);
  // Warm up, then measure from there.
  writeMore();
  ASSERT_TRUE(runFor([&] { return owner.count >= (4u << 20) || !owner.error.empty(); }));
  long before = rssKb();
  // A loaded machine slows the Python echo to a crawl: only a stall (no
  // byte back for the usual limit) fails.
  while (owner.count < total && owner.error.empty()) {
    uint64_t got = owner.count;
    ASSERT_TRUE(runFor([&] { return owner.count > got || !owner.error.empty(); })) << owner.count;
  }
  long after = rssKb();
  EXPECT_EQ("", owner.error);
  EXPECT_EQ(total, owner.count);
  EXPECT_FALSE(mismatch);
  EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
  io->shutdown(true, true);
  ASSERT_TRUE(runFor([&] { return owner.closedCalls > 0; }));
}

// ---------------------------------------------------------------- engine

TEST(TlsEngine, SuiteListsAreTheNamedSuitesInOrder) {
  const char* high[] = {
    "TLS-ECDHE-ECDSA-WITH-AES-256-CCM",        "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384",
    "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384",   "TLS-ECDH-ECDSA-WITH-AES-256-GCM-SHA384",
    "TLS-ECDH-RSA-WITH-AES-256-GCM-SHA384",    "TLS-RSA-WITH-AES-256-CCM",
    "TLS-RSA-WITH-AES-256-GCM-SHA384"};
  const char* normal[] = {
    "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256",
    "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256", "TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256",
    "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384",
    "TLS-ECDH-ECDSA-WITH-AES-128-GCM-SHA256",  "TLS-ECDH-RSA-WITH-AES-128-GCM-SHA256",
    "TLS-ECDH-ECDSA-WITH-AES-256-GCM-SHA384",  "TLS-ECDH-RSA-WITH-AES-256-GCM-SHA384",
    "TLS-RSA-WITH-AES-128-GCM-SHA256",         "TLS-RSA-WITH-AES-256-GCM-SHA384",
    "TLS-ECDHE-ECDSA-WITH-AES-128-CCM",        "TLS-RSA-WITH-AES-128-CCM",
    "TLS-ECDHE-ECDSA-WITH-AES-256-CCM",        "TLS-RSA-WITH-AES-256-CCM",
    "TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA256", "TLS-ECDHE-RSA-WITH-AES-128-CBC-SHA256",
    "TLS-ECDHE-ECDSA-WITH-AES-256-CBC-SHA384", "TLS-ECDHE-RSA-WITH-AES-256-CBC-SHA384",
    "TLS-ECDH-ECDSA-WITH-AES-128-CBC-SHA256",  "TLS-ECDH-RSA-WITH-AES-128-CBC-SHA256",
    "TLS-ECDH-ECDSA-WITH-AES-256-CBC-SHA384",  "TLS-ECDH-RSA-WITH-AES-256-CBC-SHA384",
    "TLS-RSA-WITH-AES-128-CBC-SHA256",         "TLS-RSA-WITH-AES-256-CBC-SHA256",
    "TLS-ECDHE-ECDSA-WITH-AES-128-CBC-SHA",    "TLS-ECDH-ECDSA-WITH-AES-128-CBC-SHA",
    "TLS-RSA-WITH-AES-128-CBC-SHA",            "TLS-ECDHE-ECDSA-WITH-3DES-EDE-CBC-SHA",
    "TLS-ECDH-ECDSA-WITH-3DES-EDE-CBC-SHA",    "TLS-RSA-WITH-3DES-EDE-CBC-SHA"};
  ASSERT_EQ(7, ssl::sslHighSuiteCount);
  ASSERT_EQ(32, ssl::sslNormalSuiteCount);
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(high[i], mbedtls_ssl_get_ciphersuite_name(ssl::sslHighSuites[i]));
  for (int i = 0; i < 32; i++)
    EXPECT_STREQ(normal[i], mbedtls_ssl_get_ciphersuite_name(ssl::sslNormalSuites[i]));
}

TEST(TlsEngine, HostTextMustCarryAPort) {
  auto tm = ssl::MbedTlsTrustManager::create();
  const int v[] = {ssl::SslTls12};
  for (const char* host : {"localhost", "localhost:0", "localhost::70000"}) {
    SCOPED_TRACE(host);
    EXPECT_THROW(ssl::MbedTlsEngine(tm.get(), ssl::sslNormalSuites, ssl::sslNormalSuiteCount, v,
                                    1, host, nullptr),
                 io::EndpointInvalid);
  }
  for (const char* host : {"localhost::443", "example.test:1", "[::1]::443"}) {
    SCOPED_TRACE(host);
    EXPECT_NO_THROW(ssl::MbedTlsEngine(tm.get(), ssl::sslNormalSuites, ssl::sslNormalSuiteCount,
                                       v, 1, host, nullptr));
  }
}

TEST_F(TlsTest, TlsLoggingPassesMbedTlsLinesAndTheResultIsLogged) {
  auto server = ssltest::startOpensslServer(pkiDir(), "leaf", {"-tls1_2"});
  plat::Configuration::global()->set("_TlsLogging", "4", 10);
  ssltest::LogCapture log("SslEngine");
  connect(server->port, "localhost");
  plat::Configuration::global()->set("_TlsLogging", "0", 10);
  ASSERT_NE(nullptr, out->io) << out->failure;
  bool debugLine = false, established = false;
  for (const std::string& l : log.lines) {
    if (l.rfind("100 DEBUG<", 0) == 0) debugLine = true;
    if (l == "100 Established TLS 1.2 connection using TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256")
      established = true;
    EXPECT_NE('\n', l.back()) << l;
  }
  EXPECT_TRUE(debugLine);
  EXPECT_TRUE(established);
}

} // namespace
