// Stream throughput: big-endian u32 reads from a memory stream and payload
// written through the V4 framed writer, each beside a memcpy of the same
// bytes in the same run. Counters report bytes per second.

#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const int kBytes = 1 << 20;

std::vector<uint8_t> makeData() {
  std::vector<uint8_t> v(kBytes);
  for (int i = 0; i < kBytes; i++) v[i] = (uint8_t)(i * 131);
  return v;
}

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> src = makeData(), dst(kBytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), kBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_MemcpyBaseline);

void BM_MemInStreamReadU32(benchmark::State& state) {
  std::vector<uint8_t> src = makeData();
  for (auto _ : state) {
    rdr::MemInStream in(src.data(), kBytes);
    uint32_t sum = 0;
    for (int i = 0; i < kBytes / 4; i++) sum += in.readU32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_MemInStreamReadU32);

void BM_FramedWriterV4(benchmark::State& state) {
  std::vector<uint8_t> src = makeData();
  const int chunk = (int)state.range(0);
  rdr::MemOutStream mem(kBytes + kBytes / 1000 + 64);
  for (auto _ : state) {
    mem.clear();
    rdr::OutStreamV4 out(&mem);
    out.startMsg();
    for (int off = 0; off < kBytes; off += chunk) out.writeBytes(src.data() + off, chunk);
    out.endMsg(false);
    benchmark::DoNotOptimize(mem.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_FramedWriterV4)->Arg(64)->Arg(4096);

void BM_FramedWriterV4U32(benchmark::State& state) {
  rdr::MemOutStream mem(kBytes + kBytes / 1000 + 64);
  for (auto _ : state) {
    mem.clear();
    rdr::OutStreamV4 out(&mem);
    out.startMsg();
    for (int i = 0; i < kBytes / 4; i++) out.writeU32((uint32_t)i);
    out.endMsg(false);
    benchmark::DoNotOptimize(mem.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}
BENCHMARK(BM_FramedWriterV4U32);

} // namespace
