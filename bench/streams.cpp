// Stream throughput over 1 MiB: big-endian u32 reads and writes through the
// memory streams, and payload written through the V4 framed writer, each
// beside a plain loop that loads or stores the same big-endian bytes (and,
// for the framed writer, the same two-byte frame headers) into the same
// kind of buffer. Counters report bytes per second.

#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const int kBytes = 1 << 20;
const int kFrame = rdr::OutStreamV4::MaxFrame;

std::vector<uint8_t> makeData() {
  std::vector<uint8_t> v(kBytes);
  for (int i = 0; i < kBytes; i++) v[i] = (uint8_t)(i * 131);
  return v;
}

// ---- u32 reads

uint32_t sumOurs(const std::vector<uint8_t>& src) {
  rdr::MemInStream in(src.data(), kBytes);
  uint32_t sum = 0;
  for (int i = 0; i < kBytes / 4; i++) sum += in.readU32();
  return sum;
}

uint32_t sumPeer(const std::vector<uint8_t>& src) {
  const uint8_t* p = src.data();
  uint32_t sum = 0;
  for (int i = 0; i < kBytes / 4; i++, p += 4)
    sum += (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  return sum;
}

template <uint32_t (*Sum)(const std::vector<uint8_t>&)>
void BM_ReadU32(benchmark::State& state) {
  std::vector<uint8_t> src = makeData();
  if (sumOurs(src) != sumPeer(src)) state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(Sum(src));
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_ReadU32<sumOurs>)->Name("ReadU32/ours");
BENCHMARK(BM_ReadU32<sumPeer>)->Name("ReadU32/peer");

// ---- u32 writes

void writeOurs(rdr::MemOutStream& mem) {
  mem.clear();
  for (int i = 0; i < kBytes / 4; i++) mem.writeU32((uint32_t)i * 2654435761u);
}

void storeBE32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}

void writePeer(std::vector<uint8_t>& buf) {
  uint8_t* p = buf.data();
  for (int i = 0; i < kBytes / 4; i++, p += 4) storeBE32(p, (uint32_t)i * 2654435761u);
}

bool sameU32Writes() {
  rdr::MemOutStream mem(kBytes);
  std::vector<uint8_t> buf(kBytes);
  writeOurs(mem);
  writePeer(buf);
  return mem.length() == kBytes && memcmp(mem.data(), buf.data(), kBytes) == 0;
}

void BM_WriteU32Ours(benchmark::State& state) {
  if (!sameU32Writes()) state.SkipWithError("results differ");
  rdr::MemOutStream mem(kBytes);
  for (auto _ : state) {
    writeOurs(mem);
    benchmark::DoNotOptimize(mem.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_WriteU32Ours)->Name("WriteU32/ours");

void BM_WriteU32Peer(benchmark::State& state) {
  if (!sameU32Writes()) state.SkipWithError("results differ");
  std::vector<uint8_t> buf(kBytes);
  for (auto _ : state) {
    writePeer(buf);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_WriteU32Peer)->Name("WriteU32/peer");

// ---- framed writing: payload in chunks, or u32 values

const size_t kFramedSize = kBytes + (kBytes / kFrame + 2) * 2;

// The writer under test, fed chunk bytes at a time (chunk 0: u32 values).
void framedOurs(rdr::MemOutStream& mem, const std::vector<uint8_t>& src, int chunk) {
  mem.clear();
  rdr::OutStreamV4 out(&mem);
  out.startMsg();
  if (chunk > 0) {
    for (int off = 0; off < kBytes; off += chunk) out.writeBytes(src.data() + off, chunk);
  } else {
    for (int i = 0; i < kBytes / 4; i++) out.writeU32((uint32_t)i);
  }
  out.endMsg(false);
}

// The same frames by hand: a big-endian u16 header (bit 15 on the last
// frame) before each run of up to kFrame payload bytes; a u32 value is
// never split between frames.
size_t framedPeer(uint8_t* dst, const std::vector<uint8_t>& src, int chunk) {
  uint8_t* o = dst;
  uint8_t* hdr = o;
  o += 2;
  int inFrame = 0;
  auto endFrame = [&](bool last) {
    unsigned h = (unsigned)inFrame | (last ? 0x8000u : 0);
    hdr[0] = (uint8_t)(h >> 8);
    hdr[1] = (uint8_t)h;
  };
  auto put = [&](const uint8_t* p, int n) {
    while (n > 0) {
      if (inFrame == kFrame) {
        endFrame(false);
        hdr = o;
        o += 2;
        inFrame = 0;
      }
      int k = n < kFrame - inFrame ? n : kFrame - inFrame;
      memcpy(o, p, (size_t)k);
      o += k;
      p += k;
      n -= k;
      inFrame += k;
    }
  };
  if (chunk > 0) {
    for (int off = 0; off < kBytes; off += chunk) put(src.data() + off, chunk);
  } else {
    for (int i = 0; i < kBytes / 4; i++) {
      if (inFrame > kFrame - 4) {
        endFrame(false);
        hdr = o;
        o += 2;
        inFrame = 0;
      }
      storeBE32(o, (uint32_t)i);
      o += 4;
      inFrame += 4;
    }
  }
  endFrame(true);
  return (size_t)(o - dst);
}

bool sameFrames(const std::vector<uint8_t>& src, int chunk) {
  rdr::MemOutStream mem((int)kFramedSize);
  framedOurs(mem, src, chunk);
  std::vector<uint8_t> buf(kFramedSize);
  size_t n = framedPeer(buf.data(), src, chunk);
  return (size_t)mem.length() == n && memcmp(mem.data(), buf.data(), n) == 0;
}

void BM_FramedOurs(benchmark::State& state) {
  std::vector<uint8_t> src = makeData();
  const int chunk = (int)state.range(0);
  if (!sameFrames(src, chunk)) state.SkipWithError("results differ");
  rdr::MemOutStream mem((int)kFramedSize);
  for (auto _ : state) {
    framedOurs(mem, src, chunk);
    benchmark::DoNotOptimize(mem.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

void BM_FramedPeer(benchmark::State& state) {
  std::vector<uint8_t> src = makeData();
  const int chunk = (int)state.range(0);
  if (!sameFrames(src, chunk)) state.SkipWithError("results differ");
  std::vector<uint8_t> buf(kFramedSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(framedPeer(buf.data(), src, chunk));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

// Chunk sizes: 64 and 4096 bytes of payload, 0 for u32 values.
BENCHMARK(BM_FramedOurs)->Name("FramedWrite/chunk64/ours")->Arg(64);
BENCHMARK(BM_FramedPeer)->Name("FramedWrite/chunk64/peer")->Arg(64);
BENCHMARK(BM_FramedOurs)->Name("FramedWrite/chunk4096/ours")->Arg(4096);
BENCHMARK(BM_FramedPeer)->Name("FramedWrite/chunk4096/peer")->Arg(4096);
BENCHMARK(BM_FramedOurs)->Name("FramedWrite/u32/ours")->Arg(0);
BENCHMARK(BM_FramedPeer)->Name("FramedWrite/u32/peer")->Arg(0);

} // namespace
