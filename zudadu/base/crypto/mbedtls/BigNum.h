#pragma once
// Byte forms of mbedTLS big numbers (unsigned, big-endian):
//
//   fixed    exactly n bytes, left-padded with zeros
//   variable u16 length L, then L bytes as in the fixed form
//
// The readers gather a number across calls from a stream that may deliver
// it piecewise: each returns true when the number is complete and false
// while the stream has no more bytes yet, keeping partial input in the
// rdr::ByteReader; call again with the same number and reader once more
// bytes have arrived. A number that is already non-zero counts as read, so
// a caller reading several numbers in a row simply repeats the sequence.

#include "zudadu/base/plat/Exception.h"

#include <mbedtls/bignum.h>

namespace rdr {
class ByteReader;
class InStream;
class OutStream;
}

namespace crypto {

// A number that does not fit its form or is not a valid value; message
// only, empty type tag.
class BigNumOverflow : public plat::Exception {
public:
  explicit BigNumOverflow(const char* text) : plat::Exception(text) {}
  ~BigNumOverflow() override;
};

// A scratch big number that is wiped and freed with the scope.
struct Mpi {
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
  mbedtls_mpi v;
};

// Fixed form of n bytes. A zero value (or n < 1) fails with
// "bigNumReadF invalid bytes". On success the stream is checkpointed and
// the reader cleared.
bool bigNumReadF(rdr::InStream& in, mbedtls_mpi& number, int n, rdr::ByteReader& reader);
// Variable form; a length above maxLen fails with "bigNumReadV overflow".
bool bigNumReadV(rdr::InStream& in, mbedtls_mpi& number, rdr::ByteReader& reader, int maxLen);
// Writes exactly n bytes; a number that needs more fails with
// "bigNumWriteF overflow" and writes nothing.
void bigNumWriteF(rdr::OutStream& out, const mbedtls_mpi& number, int n);
// L = max(min(maxLen, size of the number), minLen); writes u16 L, then the
// number as bigNumWriteF with L (a number longer than maxLen thus fails
// after the length was written).
void bigNumWriteV(rdr::OutStream& out, const mbedtls_mpi& number, int maxLen, int minLen);

// Whether n bytes can be had from the stream without waiting (they stay
// unread). A stream that would block gives false.
bool haveBytes(rdr::InStream& in, int n);

} // namespace crypto
