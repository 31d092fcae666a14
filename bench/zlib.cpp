// Inflating about 4 MB of gzip-compressed log-like text: our stream
// (rdr::ZlibInStream over a memory stream, taking what each refill brings)
// against plain zlib inflate into one buffer. Both outputs are compared with the
// original text before timing.

#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/ZlibInStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Inflates one gzip-compressed text with two implementations and reports the speed of each. The
// text and its compressed form are built once, on first use, and shared by all later calls. Both
// inflate functions fill a caller's buffer and return the byte count, so one benchmark template
// can check and time either.
const std::string& original() {
  static const std::string s = [] {
    std::string t;
    // Stops after the first line that reaches 4 MiB, so the text ends with a whole line. All
    // fields derive from i, which makes every run produce the same bytes: i = 3 took 3 * 37 % 1000
    // = 111 ms.
    for (int i = 0; t.size() < (4u << 20); i++) {
      t += "2024-05-0" + std::to_string(i % 9 + 1) + "T12:" + std::to_string(10 + i % 50) +
           ":00.123Z host prog[" + std::to_string(1000 + i % 7) + "]: Source" +
           std::to_string(i % 13) + ": request " + std::to_string(i) + " took " +
           std::to_string(i * 37 % 1000) + " ms\n";
    }
    return t;
  }();
  return s;
}

const std::vector<unsigned char>& gzipped() {
  static const std::vector<unsigned char> v = [] {
    const std::string& in = original();
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Asked after deflateInit2, so the bound fits these settings and the single Z_FINISH call
    // below has room to complete. The vector is then cut to the bytes produced.
    std::vector<unsigned char> out(deflateBound(&zs, in.size()));
    zs.next_in = (Bytef*)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  }();
  return v;
}

// Reads the whole text through our inflating stream.
size_t inflateOurs(std::vector<unsigned char>& out) {
  const std::vector<unsigned char>& gz = gzipped();
  rdr::MemInStream mem(gz.data(), (int)gz.size());
  rdr::ZlibInStream z(0, true);
  z.setUnderlying(&mem);
  size_t total = original().size(), got = 0;
  while (got < total && z.check(1)) {
    // The cap at total - got keeps the copy inside out, which must hold at least original().size()
    // bytes. If check(1) fails early, the short count tells the caller.
    int n = (int)std::min<size_t>((size_t)z.nUnread(), total - got);
    memcpy(out.data() + got, z.getPtr(), (size_t)n);
    z.advance(n);
    z.checkpoint();  // what was taken need not be kept
    got += (size_t)n;
  }
  return got;
}

size_t inflatePeer(std::vector<unsigned char>& out) {
  const std::vector<unsigned char>& gz = gzipped();
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = (Bytef*)gz.data();
  zs.avail_in = (uInt)gz.size();
  zs.next_out = out.data();
  zs.avail_out = (uInt)out.size();
  int r = inflate(&zs, Z_FINISH);
  // Anything but a complete stream counts as zero bytes, so a partial result fails the length test
  // in sameText.
  size_t n = r == Z_STREAM_END ? zs.total_out : 0;
  inflateEnd(&zs);
  return n;
}

// Lengths are tested first, so memcmp only looks at buffers that were completely filled.
bool sameText() {
  const std::string& t = original();
  std::vector<unsigned char> a(t.size()), b(t.size());
  return inflateOurs(a) == t.size() && inflatePeer(b) == t.size() && !memcmp(a.data(), t.data(), t.size()) &&
         !memcmp(b.data(), t.data(), t.size());
}

template <size_t (*Inflate)(std::vector<unsigned char>&)>
void BM_Inflate(benchmark::State& state) {
  if (!sameText()) state.SkipWithError("results differ");
  // Allocated once outside the loop and overwritten on each pass, so its allocation is not timed.
  std::vector<unsigned char> out(original().size());
  for (auto _ : state) benchmark::DoNotOptimize(Inflate(out));
  // Counts inflated bytes, not compressed input, so the rate is output speed.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)original().size());
}
BENCHMARK(BM_Inflate<inflateOurs>)->Name("GzipInflate/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate<inflatePeer>)->Name("GzipInflate/peer")->Unit(benchmark::kMillisecond);

} // namespace
