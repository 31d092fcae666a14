// Password hashing: PBKDF2-HMAC-SHA-512 of 64 bytes at the default 20,000
// rounds (the cost of every new server password and of every check),
// measured against OpenSSL's PKCS5_PBKDF2_HMAC on the same input.

#include "zudadu/base/crypto/PasswordHash.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned char salt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const char password[] = "correct horse battery staple";
const int rounds = 20000;

void peerDerive(unsigned char out[64]) {
  PKCS5_PBKDF2_HMAC(password, (int)strlen(password), salt, sizeof(salt), rounds, EVP_sha512(),
                    64, out);
}

// Both sides must derive the same key before anything is timed.
void checkSame() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  crypto::Pbkdf2 ours(password, sizeof(salt), salt, rounds, 64, 512);
  unsigned char peer[64];
  peerDerive(peer);
  if (ours.getKey().length() != 64 || memcmp(ours.getKey().data(), peer, 64) != 0) {
    fprintf(stderr, "pbkdf2: ours and the peer differ\n");
    abort();
  }
}

void BM_ours(benchmark::State& state) {
  checkSame();
  for (auto _ : state) {
    crypto::Pbkdf2 p(password, sizeof(salt), salt, rounds, 64, 512);
    benchmark::DoNotOptimize(p.getKey().data());
  }
}

void BM_peer(benchmark::State& state) {
  checkSame();
  unsigned char out[64];
  for (auto _ : state) {
    peerDerive(out);
    benchmark::DoNotOptimize(out);
  }
}

} // namespace

BENCHMARK(BM_ours)->Name("Pbkdf2Sha512/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer)->Name("Pbkdf2Sha512/peer")->Unit(benchmark::kMillisecond);
