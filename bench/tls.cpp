// TLS download throughput: 64 MiB fetched from one openssl s_server
// ("-HTTP", TLS 1.2, ECDHE-ECDSA with AES-128-GCM) through our TLS
// connector and stream in the descriptor manager's loop, beside
// openssl s_client fetching the same file from the same server in the same
// run. Both times include the connection set-up and the handshake. Before
// timing, one download each checks that both receive the whole file.

#include "PeerPort.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/TcpAddrConnector.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int64_t kFileBytes = 64 << 20;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs argv with its output on a pipe; returns the pid and the read end.
pid_t spawn(std::vector<std::string> argv, int stdinFd, int* outFd, const char* cwd) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) abort();
  std::vector<char*> av;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (stdinFd >= 0) dup2(stdinFd, 0);
    dup2(p[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    if (cwd && chdir(cwd) != 0) _exit(126);
    execvp(av[0], av.data());
    _exit(127);
  }
  close(p[1]);
  *outFd = p[0];
  return pid;
}

// The PKI, the file and the server, made once for the process.
struct Setup {
  std::string dir;
  pid_t server = -1;
  int serverOut = -1;
  int port = 0;
  std::thread drain;

  Setup() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zztlsbXXXXXX";
    if (!mkdtemp(&templ[0])) abort();
    dir = templ;
    std::string cmd = "python3 '" ZZ_SOURCE_DIR "/testdata/ssl/make_pki.py' '" + dir + "'";
    if (system(cmd.c_str()) != 0) abort();
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = (char)(i * 131 + (i >> 9));
    FILE* f = fopen((dir + "/big").c_str(), "wb");
    if (!f) abort();
    for (int64_t w = 0; w < kFileBytes; w += (int64_t)block.size())
      fwrite(block.data(), 1, block.size(), f);
    fclose(f);
    server = spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1_2", "-HTTP",
                    "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256", "-cert", dir + "/leaf.pem",
                    "-key", dir + "/leaf.key", "-cert_chain", dir + "/int.pem"},
                   -1, &serverOut, dir.c_str());
    // The first line naming the port, then the rest drained in a thread.
    port = bench::readPeerPort(serverOut, "ACCEPT 127.0.0.1:");
    drain = bench::drainPeerOutput(serverOut);
  }
  ~Setup() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (drain.joinable()) drain.join();
    close(serverOut);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }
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
    std::make_unique<io::TcpAddrConnector>(io::IpInfo::fromNumericHost("127.0.0.1", setup().port),
                                           "localhost"),
    ("localhost::" + std::to_string(setup().port)).c_str());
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
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) abort();
  if (write(in[1], kRequest, sizeof(kRequest) - 1) != (ssize_t)sizeof(kRequest) - 1) abort();
  int out;
  pid_t pid = spawn({"openssl", "s_client", "-quiet", "-connect",
                     "127.0.0.1:" + std::to_string(setup().port), "-servername", "localhost",
                     "-CAfile", setup().dir + "/root.pem", "-verify_return_error"},
                    in[0], &out, nullptr);
  close(in[0]);
  std::vector<char> buf(1 << 16);
  int64_t bytes = 0;
  for (;;) {
    ssize_t n = read(out, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
  }
  close(out);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return bytes;
}

std::unique_ptr<ssl::CustomSslFactory> makeFactory() {
  auto f = std::make_unique<ssl::CustomSslFactory>();
  std::string root = readFile(setup().dir + "/root.pem");
  f->addPemCertificates(root.size(), root.data(), false);
  return f;
}

bool sameResult() {
  static int verdict = -1;
  if (verdict < 0) {
    io::FdSelectManager mgr;
    auto f = makeFactory();
    int64_t ours = downloadOurs(*f);
    int64_t peer = downloadPeer();
    verdict = ours == kFileBytes && peer == kFileBytes;
    if (!verdict)
      fprintf(stderr, "bytes: ours %lld, peer %lld, file %lld\n", (long long)ours,
              (long long)peer, (long long)kFileBytes);
  }
  return verdict == 1;
}

void BM_DownloadOurs(benchmark::State& state) {
  if (!sameResult()) {
    state.SkipWithError("results differ");
    return;
  }
  io::FdSelectManager mgr;
  auto f = makeFactory();
  for (auto _ : state) {
    int64_t n = downloadOurs(*f);
    if (n != kFileBytes) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_DownloadPeer(benchmark::State& state) {
  if (!sameResult()) {
    state.SkipWithError("results differ");
    return;
  }
  for (auto _ : state) {
    int64_t n = downloadPeer();
    if (n != kFileBytes) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_DownloadOurs)->Name("TlsDownload/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadPeer)->Name("TlsDownload/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
