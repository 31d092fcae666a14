// HTTP download: a 256 MiB body over TLS 1.2 (ECDHE-ECDSA with AES-128-GCM
// on both sides) from one loopback server (testdata/http/http_server.py),
// and the same over plain HTTP from a second one (the HTTP layer alone),
// fetched by our HTTP client (maximum body size raised, the body held in
// memory as the package download holds it) and by
// "curl --tlsv1.2 --tls-max 1.2 -o /dev/null". Each download runs in its
// own process, so that each has its own peak memory (ru_maxrss of the
// child, reported as the counter "peak_MiB"); the times include the
// process start, the connection and the handshake. The runs alternate,
// ours then curl's, and each side reports its own times. Before timing,
// one download each checks that both receive the same bytes (SHA-256).

#include "PeerSetup.h"
#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Time.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kBodyBytes = 256 << 20;
const int kRounds = 3;
const char kCipher[] = "ECDHE-ECDSA-AES128-GCM-SHA256";

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(fd);
  return out;
}

// The PKI and the servers, made once for the process.
struct Setup {
  // Declared first: removed after the servers have ended.
  bench::PkiDir pki{"zzhttpb"};
  std::unique_ptr<bench::PeerServer> tls, plain;

  Setup() {
    std::string script = ZZ_SOURCE_DIR "/testdata/http/http_server.py";
    tls = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", script, "--no-digest", "--ciphers", kCipher, "--cert",
                               pki / "leaf.pem", "--key", pki / "leaf.key", "--chain",
                               pki / "int.pem"},
      "PORT ");
    plain = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", script, "--no-digest"}, "PORT ");
  }
  std::string url(bool overTls) const {
    std::string u = overTls ? "https://localhost:" : "http://localhost:";
    u += std::to_string(overTls ? tls->port() : plain->port());
    u += "/file/";
    u += std::to_string(kBodyBytes);
    return u;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

struct Run {
  double seconds = 0;
  double peakMiB = 0;
  std::string result;  // "<bytes> <sha256>" or "<bytes>"
  bool ok = false;
};

// Waits for the child and records its time, peak memory and outcome.
void finishRun(Run& r, pid_t pid, int64_t t0) {
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  r.seconds = (double)(plat::monotonicNow() - t0) / 1e7;
  r.peakMiB = (double)ru.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.result.rfind("error", 0) != 0;
}

struct Done : http::HttpCallback {
  bool done = false;
  std::string error;
  void requestComplete(http::HttpRequest*) override { done = true; }
  void requestFailed(http::HttpRequest*, const plat::Exception& e) override {
    done = true;
    error = e.message;
  }
};

// In the child: one download with our client; prints the result.
[[noreturn]] void oursChild(bool overTls, bool digest, int outFd) {
  os::AppInfo::setApp("ravazidedoraror");
  io::FdSelectManager mgr;
  std::string out;
  {
    http::NativeHttpClient client(setup().pki.trustingFactory());
    auto req = client.createRequest("GET", setup().url(overTls).c_str());
    req->setTimeout(-1);
    req->setMaxBodySize(1073741824);
    Done d;
    req->start(&d);
    while (!d.done) mgr.wait(1000);
    if (!d.error.empty()) {
      out = "error: ";
      out += d.error;
    } else {
      http::ResponseBody b = req->responseBody();
      out = std::to_string(b.length);
      if (digest) {
        crypto::Sha sha(256);
        sha.update((size_t)b.length, b.data);
        unsigned char dg[32];
        sha.final(dg, sizeof(dg));
        out += ' ';
        out += plat::binToHex(sizeof(dg), dg).c_str();
      }
    }
  }
  if (write(outFd, out.data(), out.size()) < 0) _exit(2);
  _exit(0);
}

Run runOurs(bool overTls, bool digest) {
  // The PKI and the servers are made here in the parent: made first in a
  // child, they would never be ended nor removed.
  setup();
  Run r;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) abort();
  int64_t t0 = plat::monotonicNow();
  pid_t pid = fork();
  if (pid == 0) oursChild(overTls, digest, p[1]);
  close(p[1]);
  r.result = readAll(p[0]);
  finishRun(r, pid, t0);
  return r;
}

Run runCurl(bool overTls, bool digest) {
  Run r;
  std::vector<std::string> argv = {"curl", "-s"};
  if (overTls)
    argv.insert(argv.end(), {"--tlsv1.2", "--tls-max", "1.2", "--ciphers", kCipher, "--cacert",
                             setup().pki / "root.pem"});
  argv.insert(argv.end(), {"-o", digest ? "-" : "/dev/null", "-w",
                           digest ? "" : "%{http_code} %{size_download}", setup().url(overTls)});
  int out;
  int64_t t0 = plat::monotonicNow();
  pid_t pid = bench::spawnPeer(argv, &out);
  if (digest) {
    crypto::Sha sha(256);
    std::vector<char> buf(1 << 20);
    int64_t bytes = 0;
    for (;;) {
      ssize_t n = read(out, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sha.update((size_t)n, buf.data());
      bytes += n;
    }
    close(out);
    unsigned char dg[32];
    sha.final(dg, sizeof(dg));
    r.result = std::to_string(bytes);
    r.result += ' ';
    r.result += plat::binToHex(sizeof(dg), dg).c_str();
  } else {
    std::string w = readAll(out);
    if (w.compare(0, 4, "200 ") == 0) {
      r.result.assign(w, 4, std::string::npos);
    } else {
      r.result = "error: ";
      r.result += w;
    }
  }
  finishRun(r, pid, t0);
  return r;
}

// The alternating rounds, run once; each benchmark then reports its side.
struct Rounds {
  bool same = false;
  std::vector<Run> ours, peer;
};

Rounds makeRounds(bool overTls) {
    Rounds x;
    Run a = runOurs(overTls, true);
    Run b = runCurl(overTls, true);
    x.same = a.ok && b.ok && a.result == b.result &&
             a.result.rfind(std::to_string(kBodyBytes) + " ", 0) == 0;
    if (!x.same) {
      fprintf(stderr, "results: ours \"%s\", curl \"%s\"\n", a.result.c_str(), b.result.c_str());
      return x;
    }
    for (int i = 0; i < kRounds; i++) {
      x.ours.push_back(runOurs(overTls, false));
      x.peer.push_back(runCurl(overTls, false));
    }
    double to = 0, tp = 0, mo = 0, mp = 0;
    for (int i = 0; i < kRounds; i++) {
      to += x.ours[i].seconds;
      tp += x.peer[i].seconds;
      mo = std::max(mo, x.ours[i].peakMiB);
      mp = std::max(mp, x.peer[i].peakMiB);
    }
    double mib = (double)kBodyBytes / 1048576.0 * kRounds;
    fprintf(stderr,
            "%s: ours %.0f MiB/s, curl %.0f MiB/s, throughput ratio ours/curl %.2f; "
            "peak memory ours %.0f MiB, curl %.0f MiB\n",
            overTls ? "HttpDownload" : "HttpDownloadPlain", mib / to, mib / tp, tp / to, mo, mp);
    return x;
}

const Rounds& rounds(bool overTls) {
  if (overTls) {
    static Rounds tls = makeRounds(true);
    return tls;
  }
  static Rounds plain = makeRounds(false);
  return plain;
}

void report(benchmark::State& state, const Rounds& rs, bool ours) {
  const std::vector<Run>& runs = ours ? rs.ours : rs.peer;
  if (!rs.same) {
    state.SkipWithError("results differ");
    return;
  }
  size_t i = 0;
  double peak = 0;
  for (auto _ : state) {
    const Run& r = runs[i++ % runs.size()];
    if (!r.ok) {
      std::string why = "download failed: ";
      why += r.result;
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakMiB);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kBodyBytes);
  state.counters["peak_MiB"] = peak;
}

void BM_Ours(benchmark::State& state) { report(state, rounds(true), true); }
void BM_Peer(benchmark::State& state) { report(state, rounds(true), false); }
void BM_PlainOurs(benchmark::State& state) { report(state, rounds(false), true); }
void BM_PlainPeer(benchmark::State& state) { report(state, rounds(false), false); }

BENCHMARK(BM_Ours)->Name("HttpDownload/ours")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer)->Name("HttpDownload/peer")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOurs)->Name("HttpDownloadPlain/ours")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPeer)->Name("HttpDownloadPlain/peer")->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
