#pragma once
// crypto::RandomStream: the program's source of cryptographic random bytes,
// an rdr::InStream over one process-wide HMAC-DRBG (HMAC-SHA-256), seeded
// once per process with 32 bytes of system entropy. A live stream holds the
// generator's process-wide recursive lock: construct it, read what is
// needed and destroy it at once. Another thread's constructor blocks
// meanwhile; the same thread may hold several streams.

#include "zudadu/base/rdr/InStream.h"

#include <cstddef>

namespace crypto {

class RandomStream : public rdr::InStream {
public:
  // Seeds the generator on first use (an entropy failure propagates and a
  // later stream tries again), takes the lock and fills the buffer.
  RandomStream();
  // Wipes the buffer and releases the lock.
  ~RandomStream() override;

  int pos() override { return 0; }
  bool atEnd() override { return false; }

protected:
  // The next 16 bytes; an item above 16 bytes throws "item size too large".
  bool refill(int itemSize) override;

private:
  unsigned char buf[16];
};

// The random callback for mbedTLS. A context, when given, is an
// rdr::InStream whose bytes are used first (up to its end); the rest comes
// from a RandomStream. Any plat::Exception gives -0x003C.
int mbedTlsRandom(void* context, unsigned char* output, size_t length);

} // namespace crypto
