// TLS download throughput: 64 MiB fetched from one openssl s_server
// ("-HTTP", TLS 1.2, ECDHE-ECDSA with AES-128-GCM) through our TLS
// connector and stream in the descriptor manager's loop, beside curl
// fetching the same file from the same server in the same run and writing
// it to /dev/null (s_server sends the file as it stands, without a
// response head: curl takes it as an HTTP/0.9 answer). Both sides count
// the bytes and keep none. Both times include the connection set-up and
// the handshake; curl's also its process start. Before timing, one
// download of the side checks that it receives the whole file.
//
// curl decrypts with OpenSSL, whose AES-GCM runs on the processor's AES
// and carry-less multiply instructions: many times faster than mbedTLS
// 2.28's, which our TLS engine uses.

#include "PeerSetup.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int64_t kFileBytes = 64 << 20;

// The PKI, the file and the server, made once for the process.
struct Setup {
  bench::PkiDir pki{"zztlsb"};
  std::unique_ptr<bench::PeerServer> server;

  Setup() {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131 + (i >> 9));
    FILE* f = fopen((pki / "big").c_str(), "wb");
    if (!f) abort();
    for (int64_t w = 0; w < kFileBytes; w += (int64_t)block.size())
      fwrite(block.data(), 1, block.size(), f);
    fclose(f);
    server = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1_2",
                               "-HTTP", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256", "-cert",
                               pki / "leaf.pem", "-key", pki / "leaf.key", "-cert_chain",
                               pki / "int.pem"},
      "ACCEPT 127.0.0.1:", pki.path().c_str());
  }
  int port() const { return server->port(); }
};

Setup& setup() {
  static Setup s;
  return s;
}

const char kRequest[] = "GET /big HTTP/1.0\r\n\r\n";

// Ours: connector, request, then every byte counted until the end.
struct Download : io::IoConnected, io::IoHandler {
  io::Io* io = nullptr;
  int64_t bytes = 0;
  bool done = false;
  std::string failure;

  void connected(io::IoConnector*, io::Io* i) override {
    io = i;
    io->setHandler(this, true);
    io->getOutStream()->writeBytes(kRequest, (int)sizeof(kRequest) - 1);
    io->getOutStream()->flush();
  }
  void failed(io::IoConnector*, const plat::Exception& e) override {
    failure = e.message;
    done = true;
  }
  void readable(io::Io*) override {
    rdr::InStream* in = io->getInStream();
    try {
      while (in->check(1, false)) {
        bytes += in->nUnread();
        in->advance(in->nUnread());
        in->checkpoint();
      }
    } catch (rdr::EndOfStream&) {
      done = true;
    } catch (plat::Exception& e) {
      failure = e.message;
      done = true;
    }
  }
};

int64_t downloadOurs(ssl::CustomSslFactory& factory) {
  io::FdSelectManager& mgr = *static_cast<io::FdSelectManager*>(io::FdManager::current());
  Download d;
  auto conn = factory.wrapConnector(
    std::make_unique<io::TcpAddrConnector>(io::IpInfo::fromNumericHost("127.0.0.1", setup().port()),
                                           "localhost"),
    ("localhost::" + std::to_string(setup().port())).c_str());
  conn->start(&d);
  while (!d.done) mgr.wait(100);
  if (d.io) d.io->shutdown(false, false);
  if (!d.failure.empty()) {
    fprintf(stderr, "download failed: %s\n", d.failure.c_str());
    return -1;
  }
  return d.bytes;
}

int64_t downloadPeer() {
  int port = setup().port();
  std::string host = "localhost:" + std::to_string(port);
  int out;
  pid_t pid = bench::spawnPeer({"curl", "-s", "--http0.9", "--tlsv1.2", "--tls-max", "1.2",
                                "--ciphers", "ECDHE-ECDSA-AES128-GCM-SHA256", "--cacert",
                                setup().pki / "root.pem", "--resolve", host + ":127.0.0.1", "-o",
                                "/dev/null", "-w", "%{size_download}", "https://" + host + "/big"},
                               &out);
  std::string said;
  char buf[256];
  for (;;) {
    ssize_t n = read(out, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buf, (size_t)n);
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "curl failed (status %d): %s\n", status, said.c_str());
    return -1;
  }
  return atoll(said.c_str());
}

// Each side checks its own downloads in its own process (bench/run.py runs
// every side alone, so that the process's peak memory is that side's): a
// first download that is not the whole file marks the side "results
// differ".
template <class Download>
void timeDownloads(benchmark::State& state, const char* side, Download download) {
  int64_t first = download();
  if (first != kFileBytes) {
    fprintf(stderr, "bytes: %s %lld, file %lld\n", side, (long long)first, (long long)kFileBytes);
    state.SkipWithError("results differ");
    return;
  }
  for (auto _ : state) {
    if (download() != kFileBytes) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_DownloadOurs(benchmark::State& state) {
  io::FdSelectManager mgr;
  auto f = setup().pki.trustingFactory();
  timeDownloads(state, "ours", [&] { return downloadOurs(*f); });
}

void BM_DownloadPeer(benchmark::State& state) { timeDownloads(state, "peer", downloadPeer); }

BENCHMARK(BM_DownloadOurs)->Name("TlsDownload/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadPeer)->Name("TlsDownload/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
