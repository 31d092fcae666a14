/*
 * Moves unsigned big numbers between streams and mbedTLS integers. Both readers end in one shared
 * step, which takes the block gathered by the ByteReader, converts it, clears the reader and
 * checkpoints the stream. The variable form first consumes a two-byte length and hands it to the
 * reader, so a resumed call finds the reader busy and goes straight to the block. The variable
 * writer only chooses a length and leaves the number itself to the fixed writer.
 */
#include "zudadu/base/crypto/mbedtls/BigNum.h"

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/rdr/ByteReader.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

namespace crypto {

BigNumOverflow::~BigNumOverflow() = default;

// True does not promise n buffered bytes: once a check adds nothing the loop stops, and the
// caller's own read has to fetch the rest.
bool haveBytes(rdr::InStream& in, int n) {
  while (in.nUnread() < n) {
    int before = in.nUnread();
    if (!in.check(n, false)) return false;
    // A stream that cannot hold more leaves the rest to a blocking read.
    if (in.nUnread() <= before) break;
  }
  return true;
}

namespace {

// Gathers the pending block of the reader and converts it.
bool finishRead(rdr::InStream& in, mbedtls_mpi& number, rdr::ByteReader& reader) {
  int len = reader.pendingLength();
  const uint8_t* p = reader.read(false);
  if (!p) return false;
  int ret = mbedtls_mpi_read_binary(&number, p, (size_t)len);
  reader.clear();
  // Zero cannot be accepted, because a non-zero number is the mark of one already read. Setting it
  // back to zero keeps a failed conversion from counting as read.
  if (ret != 0 || mbedtls_mpi_cmp_int(&number, 0) == 0) {
    mbedtls_mpi_lset(&number, 0);
    throw BigNumOverflow("bigNumReadF invalid bytes");
  }
  in.checkpoint();
  return true;
}

} // namespace

bool bigNumReadF(rdr::InStream& in, mbedtls_mpi& number, int n, rdr::ByteReader& reader) {
  if (mbedtls_mpi_cmp_int(&number, 0) != 0) return true;
  if (n < 1) throw BigNumOverflow("bigNumReadF invalid bytes");
  reader.init(&in, n);
  return finishRead(in, number, reader);
}

bool bigNumReadV(rdr::InStream& in, mbedtls_mpi& number, rdr::ByteReader& reader, int maxLen) {
  if (mbedtls_mpi_cmp_int(&number, 0) != 0) return true;
  if (reader.idle()) {
    if (!haveBytes(in, 2)) return false;
    int len = in.readU16();
    if (len > maxLen) throw BigNumOverflow("bigNumReadV overflow");
    // From here the length lives in the reader, so the stream must not rewind to before it.
    in.checkpoint();
    if (len < 1) throw BigNumOverflow("bigNumReadF invalid bytes");
    reader.init(&in, len);
  }
  return finishRead(in, number, reader);
}

void bigNumWriteF(rdr::OutStream& out, const mbedtls_mpi& number, int n) {
  if (n < 0 || mbedtls_mpi_size(&number) > (size_t)n) throw BigNumOverflow("bigNumWriteF overflow");
  // With n zero only the number zero passes the size test above.
  if (n == 0) return;
  plat::MBuf<unsigned char> buf;
  buf.setSecure(true);
  buf.assign(n, nullptr);
  if (mbedtls_mpi_write_binary(&number, buf.data(), (size_t)n) != 0)
    throw BigNumOverflow("bigNumWriteF overflow");
  out.writeBytes(buf.data(), n);
}

void bigNumWriteV(rdr::OutStream& out, const mbedtls_mpi& number, int maxLen, int minLen) {
  int size = (int)mbedtls_mpi_size(&number);
  // The value 65537 takes 3 bytes: with maxLen 256 and minLen 0, L is 3; with minLen 8, L is 8 and
  // five zero bytes come first.
  int len = size < maxLen ? size : maxLen;
  if (len < minLen) len = minLen;
  if (len < 0) len = 0;
  if (len > 0xFFFF) throw BigNumOverflow("bigNumWriteF overflow");
  out.writeU16((uint16_t)len);
  bigNumWriteF(out, number, len);
}

} // namespace crypto
