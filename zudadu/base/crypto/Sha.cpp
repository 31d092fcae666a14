/*
 * Gives SHA-1 and the SHA-2 sizes one interface over the mbedTLS contexts, choosing the context by
 * digestBits_ in each operation. A new object is ready for update; after final it needs restart or
 * copyFrom before the next message. A hash in progress can also be written to a stream and resumed
 * later in an object of the same digest size. Contexts and temporary state buffers are wiped after
 * use because they can hold message or key bytes.
 */
#include "zudadu/base/crypto/Sha.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include <cstring>

namespace crypto {

// One block sized for the largest of the three contexts.
struct Sha::Context {
  union {
    mbedtls_sha1_context sha1;
    mbedtls_sha256_context sha256;
    mbedtls_sha512_context sha512;
  };
};

// SHA-1 has to be asked for: 160 is accepted only with the flag set, while for the other sizes the
// flag makes no difference. The check comes before the context is allocated.
Sha::Sha(int digestBits, bool allowSha1ForLegacyCode) : digestBits_(digestBits), ctx_(nullptr) {
  PLAT_ASSERT((digestBits == 160 && allowSha1ForLegacyCode) || digestBits == 224 ||
              digestBits == 256 || digestBits == 384 || digestBits == 512);
  ctx_ = new Context;
  // restart sets up only the union member in use, whereas copyFrom copies the whole union, so the
  // remaining bytes are given a defined value here.
  plat::secureZero(ctx_, sizeof(Context));
  restart();
}

Sha::~Sha() {
  plat::secureZero(ctx_, sizeof(Context));
  delete ctx_;
}

// Duplicates a hash in progress, including a partly filled block; Hmac uses it to resume from its
// saved pad states. The sizes must match because digestBits_ decides which union member is read,
// and it is not copied.
void Sha::copyFrom(const Sha& other) {
  PLAT_ASSERT_TEXT(digestBits_ == other.digestBits_, "digestBits == other.digestBits");
  // The mbedTLS hash contexts are plain data.
  if (this != &other) memcpy(ctx_, other.ctx_, sizeof(Context));
}

// Drops whatever was hashed so far and begins an empty message. SHA-224 and SHA-384 share a
// context type with SHA-256 and SHA-512, and the last argument selects the shorter variant.
void Sha::restart() {
  int rv;
  switch (digestBits_) {
  case 160:
    mbedtls_sha1_init(&ctx_->sha1);
    rv = mbedtls_sha1_starts_ret(&ctx_->sha1);
    break;
  case 224:
  case 256:
    mbedtls_sha256_init(&ctx_->sha256);
    rv = mbedtls_sha256_starts_ret(&ctx_->sha256, digestBits_ == 224);
    break;
  default:
    mbedtls_sha512_init(&ctx_->sha512);
    rv = mbedtls_sha512_starts_ret(&ctx_->sha512, digestBits_ == 384);
    break;
  }
  PLAT_ASSERT(!rv);
}

void Sha::update(std::size_t length, const void* data) {
  // Returns before data is looked at, so a null pointer is acceptable with a zero length, as for
  // an empty salt or key.
  if (length == 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int rv;
  switch (digestBits_) {
  case 160: rv = mbedtls_sha1_update_ret(&ctx_->sha1, p, length); break;
  case 224:
  case 256: rv = mbedtls_sha256_update_ret(&ctx_->sha256, p, length); break;
  default: rv = mbedtls_sha512_update_ret(&ctx_->sha512, p, length); break;
  }
  PLAT_ASSERT(!rv);
}

// bufSize is only a lower bound: exactly digestBits_/8 bytes are written, 28 for SHA-224 and 64
// for SHA-512, and the rest of a larger buffer is left alone.
void Sha::final(void* out, std::size_t bufSize) {
  PLAT_ASSERT_TEXT(bufSize >= (std::size_t)digestBits_ / 8, "bufSize >= digestBits/8");
  unsigned char* p = static_cast<unsigned char*>(out);
  int rv;
  switch (digestBits_) {
  case 160: rv = mbedtls_sha1_finish_ret(&ctx_->sha1, p); break;
  case 224:
  case 256: rv = mbedtls_sha256_finish_ret(&ctx_->sha256, p); break;
  default: rv = mbedtls_sha512_finish_ret(&ctx_->sha512, p); break;
  }
  PLAT_ASSERT(!rv);
}

namespace {

// Saved state sizes: totals, chaining state, block buffer, size flag.
constexpr int kSha1StateBytes = 8 + 20 + 64;
// This comes to 105 bytes, against 92 for SHA-1, which has no flag, and 209 for the SHA-512
// family.
constexpr int kSha256StateBytes = 8 + 32 + 64 + 1;
constexpr int kSha512StateBytes = 16 + 64 + 128 + 1;
// The SHA-512 state is the largest, so one buffer of this size can hold the state of any supported
// digest.
constexpr int kMaxStateBytes = kSha512StateBytes;

// Sizes that share a context type also share a state size, so the length alone cannot tell SHA-224
// from SHA-256.
int stateBytes(int digestBits) {
  switch (digestBits) {
  case 160: return kSha1StateBytes;
  case 224:
  case 256: return kSha256StateBytes;
  case 384:
  case 512: return kSha512StateBytes;
  default: return 0;
  }
}

// Appends n raw bytes at *p.
void put(unsigned char*& p, const void* src, std::size_t n) {
  memcpy(p, src, n);
  p += n;
}

// The counterpart of put. Both move the cursor on, so fields must be read in the order in which
// they were written.
void get(const unsigned char*& p, void* dst, std::size_t n) {
  memcpy(dst, p, n);
  p += n;
}

} // namespace

// Writes the context field by field, so struct padding stays out of the stream. The words are
// copied in the machine's own byte order, so a state can be resumed only on a machine with the
// same order.
void Sha::saveState(rdr::OutStream& out) const {
  unsigned char buf[kMaxStateBytes];
  unsigned char* p = buf;
  switch (digestBits_) {
  case 160: {
    const mbedtls_sha1_context& c = ctx_->sha1;
    put(p, c.total, sizeof(c.total));
    put(p, c.state, sizeof(c.state));
    put(p, c.buffer, sizeof(c.buffer));
    break;
  }
  case 224:
  case 256: {
    const mbedtls_sha256_context& c = ctx_->sha256;
    put(p, c.total, sizeof(c.total));
    put(p, c.state, sizeof(c.state));
    put(p, c.buffer, sizeof(c.buffer));
    *p++ = (unsigned char)c.is224;
    break;
  }
  case 384:
  case 512: {
    const mbedtls_sha512_context& c = ctx_->sha512;
    put(p, c.total, sizeof(c.total));
    put(p, c.state, sizeof(c.state));
    put(p, c.buffer, sizeof(c.buffer));
    *p++ = (unsigned char)c.is384;
    break;
  }
  default:
    return;
  }
  // Checks that the field sizes of the mbedTLS context add up to the fixed state size before
  // anything reaches the stream, because the reader relies on that length.
  PLAT_ASSERT(p - buf == stateBytes(digestBits_));
  out.writeBytes(buf, (int)(p - buf));
  // The block buffer part can contain raw message bytes, or key pad bytes under Hmac.
  plat::secureZero(buf, sizeof(buf));
}

void Sha::restoreState(rdr::InStream& in) {
  const int n = stateBytes(digestBits_);
  if (n == 0) return;
  unsigned char buf[kMaxStateBytes];
  // Everything is read before anything changes: a short stream throws
  // with the object untouched.
  in.readBytes(buf, n);
  try {
    // A state for another digest size throws here, so the copy has to be wiped on that path as
    // well.
    restoreStateBytes(buf, n);
  } catch (...) {
    plat::secureZero(buf, sizeof(buf));
    throw;
  }
  plat::secureZero(buf, sizeof(buf));
}

// Lets Hmac read the digest state and its two pads in a single step, before changing anything.
int Sha::stateSize() const {
  return stateBytes(digestBits_);
}

// Does all its checks before the first copy into the context, so a refused state leaves the hash
// as it was. Hmac::restoreState depends on this.
void Sha::restoreStateBytes(const unsigned char* buf, int n) {
  PLAT_ASSERT(n == stateBytes(digestBits_));
  const unsigned char* p = buf;
  // The size flag must agree with this object's size, or finishing would
  // write a digest of the other length.
  const unsigned char flag = buf[n - 1];
  bool flagOk = true;
  // A SHA-1 state has no flag; its last byte is block data and may have any value.
  if (digestBits_ != 160) {
    const bool small = digestBits_ == 224 || digestBits_ == 384;
    // A 256-bit object expects 0 and a 224-bit one expects 1, so a SHA-224 state is refused by a
    // SHA-256 object although both are 105 bytes long.
    flagOk = flag == (small ? 1 : 0);
  }
  if (!flagOk)
    throw plat::Exception("Sha::restoreState: state is for another digest size");
  switch (digestBits_) {
  case 160: {
    mbedtls_sha1_context& c = ctx_->sha1;
    get(p, c.total, sizeof(c.total));
    get(p, c.state, sizeof(c.state));
    get(p, c.buffer, sizeof(c.buffer));
    break;
  }
  case 224:
  case 256: {
    mbedtls_sha256_context& c = ctx_->sha256;
    get(p, c.total, sizeof(c.total));
    get(p, c.state, sizeof(c.state));
    get(p, c.buffer, sizeof(c.buffer));
    c.is224 = *p++;
    break;
  }
  default: {
    mbedtls_sha512_context& c = ctx_->sha512;
    get(p, c.total, sizeof(c.total));
    get(p, c.state, sizeof(c.state));
    get(p, c.buffer, sizeof(c.buffer));
    c.is384 = *p++;
    break;
  }
  }
}

} // namespace crypto
