// HTTP download: a 256 MiB body over TLS 1.2 (ECDHE-ECDSA with AES-128-GCM
// on both sides) from one loopback server (testdata/http/http_server.py),
// and the same over plain HTTP from a second one (the HTTP layer alone).
// Our HTTP client (maximum body size raised) keeps the body in memory, as
// the package download holds it; its peer is "curl --tlsv1.2 --tls-max 1.2"
// writing the body to a file on tmpfs (/dev/shm), so that both sides keep
// every byte. The TLS download has a second peer, the floor this TLS
// library allows: mbedTLS's own AES-GCM decryption of the same body, in
// records of 16 KiB as a TLS 1.2 server sends them, from memory straight
// into a fresh buffer of the body's size, with large pages as ours takes
// (HttpDownloadFloor: ours / floor).
//
// Every run is a process of its own (ours and the floor forked, curl
// spawned), so that each has its own peak memory (ru_maxrss of the child,
// the counter "peak_MiB", and its CPU time, "cpu_s"); the times run from
// the fork to the child's end and include, for the downloads, the process
// start, the connection and the handshake. A benchmark process runs only
// its own side (bench/run.py interleaves the sides' processes), so that the
// peak memory of the process (bench/run.py's memory column) is that side's
// alone. Before timing, one run of the side checks that it gives the bytes
// the server sends (length and SHA-256 of the server's pattern): both sides
// of a pair meet the same check without one running in the other's
// process.

#include "PatternBody.h"
#include "PeerSetup.h"
#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Time.h"

#include <benchmark/benchmark.h>
#include <mbedtls/gcm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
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

using bench::digestOf;
using bench::digestOfFile;

// The floor's input: TLS 1.2 AES-128-GCM records of the body, made once.
// The server's body bytes repeat every 256 bytes (http_server.py: byte i is
// (i * 7 + 3) & 255), so every 16 KiB record carries the same plaintext and
// a ring of records, each sealed under its own sequence number, stands for
// the whole body; the check compares the decrypted body with the server's.
struct FloorRecords {
  static const int Plain = 16384;
  static const int Ring = 64;
  unsigned char key[16];
  unsigned char salt[4];
  std::vector<unsigned char> cipher;  // Ring records of Plain bytes
  unsigned char tags[Ring][16];

  FloorRecords() : cipher((size_t)Plain * Ring) {
    for (int i = 0; i < 16; i++) key[i] = (unsigned char)(i * 29 + 1);
    for (int i = 0; i < 4; i++) salt[i] = (unsigned char)(i * 13 + 5);
    std::vector<unsigned char> plain(Plain);
    for (int i = 0; i < Plain; i++) plain[i] = (unsigned char)((i * 7 + 3) & 255);
    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    if (mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key, 128) != 0) abort();
    for (int k = 0; k < Ring; k++) {
      unsigned char nonce[12], aad[13];
      header(k, nonce, aad);
      if (mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, Plain, nonce, sizeof nonce, aad,
                                    sizeof aad, plain.data(), &cipher[(size_t)k * Plain], 16,
                                    tags[k]) != 0)
        abort();
    }
    mbedtls_gcm_free(&gcm);
  }

  // A TLS 1.2 GCM record's nonce (implicit salt, explicit sequence) and
  // additional data (sequence, type 23, version 3.3, length).
  void header(uint64_t seq, unsigned char nonce[12], unsigned char aad[13]) const {
    memcpy(nonce, salt, 4);
    for (int i = 0; i < 8; i++) nonce[4 + i] = aad[i] = (unsigned char)(seq >> (56 - 8 * i));
    aad[8] = 23;
    aad[9] = 3;
    aad[10] = 3;
    aad[11] = (unsigned char)(Plain >> 8);
    aad[12] = (unsigned char)Plain;
  }
};

// The PKI, the servers and the floor's records, made once for the process
// (in the parent: made first in a child, the servers would never be ended
// nor the PKI removed).
struct Setup {
  // Declared first: removed after the servers have ended.
  bench::PkiDir pki{"zzhttpb"};
  std::unique_ptr<bench::PeerServer> tls, plain;
  FloorRecords floor;
  std::string outFile;  // curl's output file on tmpfs

  Setup() {
    std::string script = ZZ_SOURCE_DIR "/testdata/http/http_server.py";
    tls = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", script, "--no-digest", "--ciphers", kCipher, "--cert",
                               pki / "leaf.pem", "--key", pki / "leaf.key", "--chain",
                               pki / "int.pem"},
      "PORT ");
    plain = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", script, "--no-digest"}, "PORT ");
    outFile = "/dev/shm/zzhttpb." + std::to_string(getpid());
  }
  ~Setup() { unlink(outFile.c_str()); }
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
  double cpuSeconds = 0;
  std::string result;  // "<bytes> <sha256>" or "<bytes>"
  bool ok = false;
};

// Waits for the child and records its time, peak memory, CPU time and
// outcome.
void finishRun(Run& r, pid_t pid, int64_t t0) {
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  r.seconds = (double)(plat::monotonicNow() - t0) / 1e7;
  r.peakMiB = (double)ru.ru_maxrss / 1024.0;
  r.cpuSeconds = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.result.rfind("error", 0) != 0;
}

// Runs child(digest, fd) in a forked process that prints its result on fd.
template <class Child>
Run runForked(Child child, bool digest) {
  setup();
  Run r;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) abort();
  int64_t t0 = plat::monotonicNow();
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    close(p[0]);
    std::string out = child(digest);
    if (write(p[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(p[1]);
  r.result = readAll(p[0]);
  finishRun(r, pid, t0);
  return r;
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

// In the child: one download with our client.
std::string oursChild(bool overTls, bool digest) {
  os::AppInfo::setApp("ravazidedoraror");
  io::FdSelectManager mgr;
  http::NativeHttpClient client(setup().pki.trustingFactory());
  auto req = client.createRequest("GET", setup().url(overTls).c_str());
  req->setTimeout(-1);
  req->setMaxBodySize(1073741824);
  Done d;
  req->start(&d);
  while (!d.done) mgr.wait(1000);
  if (!d.error.empty()) return "error: " + d.error;
  http::ResponseBody b = req->responseBody();
  return digest ? digestOf(b.data, (size_t)b.length) : std::to_string(b.length);
}

// In the child: the floor, every record of the body decrypted and
// authenticated into a fresh buffer of the body's size.
std::string floorChild(bool digest) {
  const FloorRecords& f = setup().floor;
  mbedtls_gcm_context gcm;
  mbedtls_gcm_init(&gcm);
  if (mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, f.key, 128) != 0) return "error: key";
  // A fresh buffer as ours takes one: on a large-page boundary, with large
  // pages asked for (4 KiB pages would add a fault per page, which no
  // implementation has to pay).
  void* block = nullptr;
  if (posix_memalign(&block, 2u << 20, (size_t)kBodyBytes) != 0) return "error: memory";
  madvise(block, (size_t)kBodyBytes, MADV_HUGEPAGE);
  unsigned char* body = (unsigned char*)block;
  for (int k = 0; k * FloorRecords::Plain < kBodyBytes; k++) {
    int slot = k % FloorRecords::Ring;
    unsigned char nonce[12], aad[13];
    f.header((uint64_t)slot, nonce, aad);
    if (mbedtls_gcm_auth_decrypt(&gcm, FloorRecords::Plain, nonce, sizeof nonce, aad, sizeof aad,
                                 f.tags[slot], 16, &f.cipher[(size_t)slot * FloorRecords::Plain],
                                 body + (size_t)k * FloorRecords::Plain) != 0)
      return "error: record " + std::to_string(k) + " not authentic";
  }
  mbedtls_gcm_free(&gcm);
  std::string out = digest ? digestOf(body, (size_t)kBodyBytes) : std::to_string(kBodyBytes);
  free(body);
  return out;
}

Run runOurs(bool overTls, bool digest) {
  return runForked([overTls](bool d) { return oursChild(overTls, d); }, digest);
}

Run runFloor(bool digest) { return runForked(floorChild, digest); }

Run runCurl(bool overTls, bool digest) {
  Run r;
  const std::string& file = setup().outFile;
  unlink(file.c_str());
  std::vector<std::string> argv = {"curl", "-s"};
  if (overTls)
    argv.insert(argv.end(), {"--tlsv1.2", "--tls-max", "1.2", "--ciphers", kCipher, "--cacert",
                             setup().pki / "root.pem"});
  argv.insert(argv.end(), {"-o", file, "-w", "%{http_code} %{size_download}", setup().url(overTls)});
  int out;
  int64_t t0 = plat::monotonicNow();
  pid_t pid = bench::spawnPeer(argv, &out);
  std::string w = readAll(out);
  finishRun(r, pid, t0);
  if (w.compare(0, 4, "200 ") != 0) {
    r.result = "error: " + w;
    r.ok = false;
  } else if (digest) {
    r.result = digestOfFile(file);
  } else {
    r.result.assign(w, 4, std::string::npos);
  }
  unlink(file.c_str());
  return r;
}

enum Side { Ours, Curl, Floor };

Run runSide(Side side, bool overTls, bool digest) {
  switch (side) {
  case Ours: return runOurs(overTls, digest);
  case Curl: return runCurl(overTls, digest);
  default: return runFloor(digest);
  }
}

const char* sideName(Side s) { return s == Ours ? "ours" : s == Curl ? "curl" : "floor"; }

// The timed runs of one side, after one run has shown that it gives the
// server's bytes.
struct Rounds {
  bool same = false;
  std::vector<Run> runs;
};

Rounds makeRounds(const char* name, Side side, bool overTls) {
  Rounds x;
  static const std::string expected = bench::patternDigest((size_t)kBodyBytes);
  Run a = runSide(side, overTls, true);
  x.same = a.ok && a.result == expected;
  if (!x.same) {
    fprintf(stderr, "%s: result: %s \"%s\", expected \"%s\"\n", name, sideName(side),
            a.result.c_str(), expected.c_str());
    return x;
  }
  for (int i = 0; i < kRounds; i++) x.runs.push_back(runSide(side, overTls, false));
  double t = 0, cpu = 0, peak = 0;
  for (const Run& r : x.runs) {
    t += r.seconds;
    cpu += r.cpuSeconds;
    peak = std::max(peak, r.peakMiB);
  }
  double mib = (double)kBodyBytes / 1048576.0 * kRounds;
  fprintf(stderr, "%s, %s: %.0f MiB/s, CPU %.2f s per run, peak memory %.1f MiB (body %d MiB)\n",
          name, sideName(side), mib / t, cpu / kRounds, peak, kBodyBytes >> 20);
  return x;
}

void report(benchmark::State& state, const char* name, Side side, bool overTls) {
  static std::map<std::string, Rounds> done;
  std::string key = std::string(name) + "/" + sideName(side);
  auto it = done.find(key);
  if (it == done.end()) it = done.emplace(key, makeRounds(name, side, overTls)).first;
  const Rounds& rs = it->second;
  if (!rs.same) {
    state.SkipWithError("results differ");
    return;
  }
  size_t i = 0;
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    const Run& r = rs.runs[i++ % rs.runs.size()];
    if (!r.ok) {
      std::string why = "run failed: ";
      why += r.result;
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakMiB);
    cpu += r.cpuSeconds;
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kBodyBytes);
  state.counters["peak_MiB"] = peak;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_Ours(benchmark::State& s) { report(s, "HttpDownload", Ours, true); }
void BM_Peer(benchmark::State& s) { report(s, "HttpDownload", Curl, true); }
void BM_FloorOurs(benchmark::State& s) { report(s, "HttpDownloadFloor", Ours, true); }
void BM_Floor(benchmark::State& s) { report(s, "HttpDownloadFloor", Floor, true); }
void BM_PlainOurs(benchmark::State& s) { report(s, "HttpDownloadPlain", Ours, false); }
void BM_PlainPeer(benchmark::State& s) { report(s, "HttpDownloadPlain", Curl, false); }

#define DOWNLOAD(fn, name) \
  BENCHMARK(fn)->Name(name)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond)
DOWNLOAD(BM_Ours, "HttpDownload/ours");
DOWNLOAD(BM_Peer, "HttpDownload/peer");
DOWNLOAD(BM_FloorOurs, "HttpDownloadFloor/ours");
DOWNLOAD(BM_Floor, "HttpDownloadFloor/peer");
DOWNLOAD(BM_PlainOurs, "HttpDownloadPlain/ours");
DOWNLOAD(BM_PlainPeer, "HttpDownloadPlain/peer");

} // namespace
