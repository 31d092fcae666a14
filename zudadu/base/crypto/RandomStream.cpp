/*
 * Produces random bytes from a single HMAC-SHA-256 generator whose state, K and V, is shared by
 * the whole process. The RandomStream constructor takes the lock, seeds the state if needed and
 * fills the buffer; the destructor gives the lock back, so refill runs with it held. mbedTlsRandom
 * adapts the stream to the callback form that mbedTLS expects.
 */
#include "zudadu/base/crypto/RandomStream.h"

#include "zudadu/base/crypto/Hmac.h"
#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace crypto {

namespace {

struct DrbgState {
  bool seeded = false;
  unsigned char V[32];
  unsigned char K[32];
};

DrbgState drbg;

plat::Mutex& drbgLock() {
  static plat::Mutex m;  // recursive; destroyed at process exit
  return m;
}

// HMAC-SHA-256 over up to three joined pieces. out may be the same buffer as a, as it is when V is
// replaced by its own HMAC, because it is written only after all input is absorbed.
void hmacInto(const unsigned char key[32], unsigned char out[32], const void* a, size_t alen,
              const void* b = nullptr, size_t blen = 0, const void* c = nullptr,
              size_t clen = 0) {
  Hmac h(256, 32, key);
  h.update(alen, a);
  if (blen) h.update(blen, b);
  if (clen) h.update(clen, c);
  h.final(out, 32);
}

// HMAC-DRBG update (NIST SP 800-90A) with optional 32-byte input.
void drbgUpdate(const unsigned char* input) {
  unsigned char sep = 0;
  unsigned char k[32];
  hmacInto(drbg.K, k, drbg.V, 32, &sep, 1, input, input ? 32 : 0);
  memcpy(drbg.K, k, 32);
  hmacInto(drbg.K, drbg.V, drbg.V, 32);
  // The second pass, with separator byte 1, runs only when there is input; without it K and V each
  // change once.
  if (input) {
    sep = 1;
    hmacInto(drbg.K, k, drbg.V, 32, &sep, 1, input, 32);
    memcpy(drbg.K, k, 32);
    hmacInto(drbg.K, drbg.V, drbg.V, 32);
  }
  plat::secureZero(k, sizeof(k));
}

// Called with the lock held.
void drbgSetUp() {
  if (drbg.seeded) return;
  memset(drbg.V, 1, 32);
  memset(drbg.K, 0, 32);
  unsigned char seed[32];
  try {
    os::getEntropy(seed, sizeof(seed));
    drbgUpdate(seed);
  } catch (...) {
    plat::secureZero(seed, sizeof(seed));
    throw;
  }
  plat::secureZero(seed, sizeof(seed));
  // Set last, so a failed entropy call leaves the generator unseeded and the next attempt starts
  // again from the fixed K and V.
  drbg.seeded = true;
}

} // namespace

RandomStream::RandomStream() {
  rewindable = false;
  ptr = end = checkpointPtr = buf;
  drbgLock().lock();
  try {
    drbgSetUp();
    refill(16);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the lock has to be released here.
    drbgLock().unlock();
    throw;
  }
}

RandomStream::~RandomStream() {
  plat::secureZero(buf, sizeof(buf));
  drbgLock().unlock();
}

// Each refill advances V, hands out its first 16 bytes and then changes both K and V, so the state
// left behind is no longer the one that produced the output. Bytes still unread in the buffer are
// dropped.
bool RandomStream::refill(int itemSize) {
  if (itemSize > 16) throw plat::Exception("item size too large");
  ptr = checkpointPtr = buf;
  drbgSetUp();
  hmacInto(drbg.K, drbg.V, drbg.V, 32);
  memcpy(buf, drbg.V, 16);
  drbgUpdate(nullptr);
  end = buf + 16;
  return true;
}

int mbedTlsRandom(void* context, unsigned char* output, size_t length) {
  size_t done = 0;
  if (context) {
    rdr::InStream* in = (rdr::InStream*)context;
    try {
      while (done < length) {
        if (in->nUnread() == 0) in->check(1);
        size_t c = (size_t)in->nUnread();
        if (c > length - done) c = length - done;
        memcpy(output + done, in->getPtr(), c);
        in->advance((int)c);
        done += c;
      }
    } catch (rdr::EndOfStream&) {
    } catch (plat::Exception&) {
      return -0x003C;
    }
  }
  if (done < length) {
    try {
      RandomStream rs;
      while (done < length) {
        size_t c = length - done;
        // readBytes takes an int, so a very large request is split into pieces of at most
        // 0x40000000 bytes.
        if (c > 0x40000000) c = 0x40000000;
        rs.readBytes(output + done, (int)c);
        done += c;
      }
    } catch (plat::Exception&) {
      return -0x003C;
    }
  }
  return 0;
}

} // namespace crypto
