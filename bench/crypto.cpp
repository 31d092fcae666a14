// SHA-256 and HMAC-SHA-256 of short messages (64 bytes, where the per-call
// cost shows) and of 1 MiB (throughput): ours against mbedTLS called
// directly on the same bytes, both HMACs keyed once for all messages. The
// digests are compared before timing.

#include "zudadu/base/crypto/Hmac.h"
#include "zudadu/base/crypto/Sha.h"

#include <benchmark/benchmark.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Hashes and authenticates two fixed messages with the crypto classes and with mbedTLS, and times
// each side. The message buffers are built on first use and shared, so both sides read the same
// bytes. Each small wrapper produces one complete digest, and sameDigests uses the same wrappers
// as the timing loops, so the code that is compared is the code that is timed. Reusable contexts
// are made, and the HMAC ones keyed, before the loop starts.
const std::vector<unsigned char>& message(size_t size) {
  static std::vector<unsigned char> big = [] {
    std::vector<unsigned char> v(1 << 20);
    // i * 167 alone would repeat every 256 bytes; adding i >> 9 shifts the pattern by one every
    // 512 bytes, so byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < v.size(); i++) v[i] = (unsigned char)(i * 167 + (i >> 9));
    return v;
  }();
  // Copied from the start of big, which therefore has to be initialised first.
  static std::vector<unsigned char> small(big.begin(), big.begin() + 64);
  // A size other than 1 MiB gets the 64-byte message. The benchmarks count m.size(), so their rate
  // follows the bytes really hashed.
  return size == big.size() ? big : small;
}

const unsigned char kKey[] = "a 32-byte key for the benchmark!";
// The array also holds the terminating zero, so sizeof(kKey) would be 33 and key the HMAC with one
// byte more.
const size_t kKeyLen = 32;

// Restarting first lets one object serve all iterations, whatever the previous digest left in it.
void shaOurs(crypto::Sha& sha, const std::vector<unsigned char>& m, unsigned char* out) {
  sha.restart();
  sha.update(m.size(), m.data());
  sha.final(out, 32);
}

// The final 0 selects SHA-256 rather than SHA-224. This one-shot call sets up its own context each
// time.
void shaPeer(const std::vector<unsigned char>& m, unsigned char* out) {
  mbedtls_sha256_ret(m.data(), m.size(), out, 0);
}

void hmacOurs(crypto::Hmac& h, const std::vector<unsigned char>& m, unsigned char* out) {
  h.reset();
  h.update(m.size(), m.data());
  h.final(out, 32);
}

// An mbedTLS HMAC context keyed once, like ours.
struct PeerHmac {
  mbedtls_md_context_t ctx;
  PeerHmac() {
    mbedtls_md_init(&ctx);
    // The 1 asks for the HMAC buffers; without them mbedtls_md_hmac_starts would refuse the
    // context.
    mbedtls_md_setup(&ctx, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
    mbedtls_md_hmac_starts(&ctx, kKey, kKeyLen);
  }
  ~PeerHmac() { mbedtls_md_free(&ctx); }
};

// The reset goes back to the keyed state, ready for a new message without passing the key again.
void hmacPeer(PeerHmac& h, const std::vector<unsigned char>& m, unsigned char* out) {
  mbedtls_md_hmac_reset(&h.ctx);
  mbedtls_md_hmac_update(&h.ctx, m.data(), m.size());
  mbedtls_md_hmac_finish(&h.ctx, out);
}

// Both the hash and the HMAC pair have to match, so a difference in either one skips all the
// benchmarks of that size.
bool sameDigests(size_t size) {
  const std::vector<unsigned char>& m = message(size);
  unsigned char a[32], b[32], c[32], d[32];
  crypto::Sha sha(256);
  shaOurs(sha, m, a);
  shaPeer(m, b);
  crypto::Hmac h(256, kKeyLen, kKey);
  hmacOurs(h, m, c);
  PeerHmac ph;
  hmacPeer(ph, m, d);
  return !memcmp(a, b, 32) && !memcmp(c, d, 32);
}

void BM_ShaOurs(benchmark::State& state) {
  const std::vector<unsigned char>& m = message((size_t)state.range(0));
  if (!sameDigests(m.size())) state.SkipWithError("results differ");
  crypto::Sha sha(256);
  unsigned char out[32];
  for (auto _ : state) {
    shaOurs(sha, m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size());
}

void BM_ShaPeer(benchmark::State& state) {
  const std::vector<unsigned char>& m = message((size_t)state.range(0));
  if (!sameDigests(m.size())) state.SkipWithError("results differ");
  unsigned char out[32];
  for (auto _ : state) {
    shaPeer(m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size());
}

void BM_HmacOurs(benchmark::State& state) {
  const std::vector<unsigned char>& m = message((size_t)state.range(0));
  if (!sameDigests(m.size())) state.SkipWithError("results differ");
  crypto::Hmac h(256, kKeyLen, kKey);
  unsigned char out[32];
  for (auto _ : state) {
    hmacOurs(h, m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size());
}

void BM_HmacPeer(benchmark::State& state) {
  const std::vector<unsigned char>& m = message((size_t)state.range(0));
  if (!sameDigests(m.size())) state.SkipWithError("results differ");
  PeerHmac h;
  unsigned char out[32];
  for (auto _ : state) {
    hmacPeer(h, m, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)m.size());
}

BENCHMARK(BM_ShaOurs)->Name("Sha256/64B/ours")->Arg(64);
BENCHMARK(BM_ShaPeer)->Name("Sha256/64B/peer")->Arg(64);
BENCHMARK(BM_ShaOurs)->Name("Sha256/1MiB/ours")->Arg(1 << 20);
BENCHMARK(BM_ShaPeer)->Name("Sha256/1MiB/peer")->Arg(1 << 20);
BENCHMARK(BM_HmacOurs)->Name("HmacSha256/64B/ours")->Arg(64);
BENCHMARK(BM_HmacPeer)->Name("HmacSha256/64B/peer")->Arg(64);
BENCHMARK(BM_HmacOurs)->Name("HmacSha256/1MiB/ours")->Arg(1 << 20);
BENCHMARK(BM_HmacPeer)->Name("HmacSha256/1MiB/peer")->Arg(1 << 20);

} // namespace
