// Loopback TCP throughput: bytes received and sent through io::TcpIo in the
// descriptor manager's loop, beside a plain blocking read()/write() pair
// over the same kind of connection in the same run. The far side of every
// case is a thread doing blocking write() or read(). Before timing, one
// smaller transfer checks that every byte arrives unchanged. Counters
// report bytes per second.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int64_t kBytes = 32 << 20;
const int kChunk = 64 << 10;

// A connected loopback TCP pair: fds[0] is the client end.
struct TcpPair {
  int fds[2] = {-1, -1};
  TcpPair() {
    io::IpInfo lo = io::IpInfo::loopback(AF_INET, 0);
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l < 0 || bind(l, lo.sockAddr(), lo.sockAddrLen()) < 0 || listen(l, 1) < 0) abort();
    io::IpInfo addr = io::IpInfo::localOf(l);
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fds[0], addr.sockAddr(), addr.sockAddrLen()) < 0) abort();
    fds[1] = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (fds[1] < 0) abort();
    close(l);
  }
  ~TcpPair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

void blockingWrite(int fd, int64_t total) {
  std::vector<char> buf(kChunk, 'w');
  for (int64_t sent = 0; sent < total;) {
    ssize_t n = write(fd, buf.data(), (size_t)std::min<int64_t>(kChunk, total - sent));
    if (n <= 0) abort();
    sent += n;
  }
}

// Reads total bytes; returns how many were not the writer's byte c.
int64_t blockingRead(int fd, int64_t total, char c = 0) {
  std::vector<char> buf(kChunk);
  int64_t wrong = 0;
  for (int64_t got = 0; got < total;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) abort();
    if (c)
      for (ssize_t i = 0; i < n; i++) wrong += buf[(size_t)i] != c;
    got += n;
  }
  return wrong;
}

const int64_t kCheckBytes = 1 << 20;

// The peer: blocking write() in one thread, blocking read() in another.
void BM_BlockingReadWritePair(benchmark::State& state) {
  TcpPair p;
  {
    std::thread writer(blockingWrite, p.fds[0], kCheckBytes);
    if (blockingRead(p.fds[1], kCheckBytes, 'w') != 0) state.SkipWithError("results differ");
    writer.join();
  }
  for (auto _ : state) {
    std::thread writer(blockingWrite, p.fds[0], kBytes);
    blockingRead(p.fds[1], kBytes);
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_BlockingReadWritePair)->Name("TcpReceive/peer")->UseRealTime();
BENCHMARK(BM_BlockingReadWritePair)->Name("TcpSend/peer")->UseRealTime();

struct Counter : io::IoHandler {
  int64_t got = 0;
  int64_t wrong = 0;
  bool verify = false;
  void readable(io::Io* io) override {
    rdr::InStream* in = io->getInStream();
    while (in->check(1, false) && in->nUnread() > 0) {
      int n = in->nUnread();
      if (verify)
        for (int i = 0; i < n; i++) wrong += in->getPtr()[i] != 'w';
      got += in->advance(n);
      in->checkpoint();
    }
  }
};

// Receiving through TcpIo in the loop; a thread writes with write().
void BM_TcpIoReceiveInLoop(benchmark::State& state) {
  TcpPair p;
  io::FdSelectManager mgr;
  io::TcpIo* tio = new io::TcpIo(p.fds[1], true);
  p.fds[1] = -1;
  Counter c;
  tio->setHandler(&c, true);
  {
    c.verify = true;
    std::thread writer(blockingWrite, p.fds[0], kCheckBytes);
    while (c.got < kCheckBytes) mgr.wait(-1);
    writer.join();
    if (c.got != kCheckBytes || c.wrong != 0) state.SkipWithError("results differ");
    c.verify = false;
  }
  for (auto _ : state) {
    c.got = 0;
    std::thread writer(blockingWrite, p.fds[0], kBytes);
    while (c.got < kBytes) mgr.wait(-1);
    writer.join();
  }
  tio->shutdown(false, false);
  mgr.wait(0);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_TcpIoReceiveInLoop)->Name("TcpReceive/ours")->UseRealTime();

struct Sender : io::IoHandler {
  int64_t left = 0;
  std::vector<char> chunk = std::vector<char>(kChunk, 's');
  void readable(io::Io*) override {}
  void writable(io::Io* io) override {
    if (left <= 0) return;
    int n = (int)std::min<int64_t>(kChunk, left);
    io->getOutStream()->writeBytes(chunk.data(), n);
    left -= n;
    io->getOutStream()->flush();
  }
};

// Sending through TcpIo in the loop; a thread reads with read().
void BM_TcpIoSendInLoop(benchmark::State& state) {
  TcpPair p;
  io::FdSelectManager mgr;
  io::TcpIo* tio = new io::TcpIo(p.fds[0], true);
  p.fds[0] = -1;
  Sender s;
  {
    s.left = kCheckBytes;
    int64_t wrong = -1;
    std::thread reader([&] { wrong = blockingRead(p.fds[1], kCheckBytes, 's'); });
    tio->setHandler(&s, false);
    while (s.left > 0 || tio->getOutStream()->bufferedLength() > 0) mgr.wait(-1);
    reader.join();
    if (wrong != 0) state.SkipWithError("results differ");
  }
  for (auto _ : state) {
    s.left = kBytes;
    std::thread reader([&] { blockingRead(p.fds[1], kBytes); });
    tio->setHandler(&s, false);  // announces writable at once
    while (s.left > 0 || tio->getOutStream()->bufferedLength() > 0) mgr.wait(-1);
    reader.join();
  }
  tio->shutdown(false, false);
  mgr.wait(0);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_TcpIoSendInLoop)->Name("TcpSend/ours")->UseRealTime();

} // namespace
