// The download benchmarks' check of a body: "<bytes> <sha256>" of what a
// side kept, against that of the pattern testdata/http/http_server.py
// sends for /file/<n> (byte i is (i * 7 + 3) & 255).
#pragma once

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/plat/Hex.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

inline std::string digestText(crypto::Sha& sha, size_t len) {
  unsigned char dg[32];
  sha.final(dg, sizeof(dg));
  std::string out = std::to_string(len);
  out += ' ';
  out += plat::binToHex(sizeof(dg), dg).c_str();
  return out;
}

// Of a block in memory.
inline std::string digestOf(const void* data, size_t len) {
  crypto::Sha sha(256);
  sha.update(len, data);
  return digestText(sha, len);
}

// Of a file, read a piece at a time.
inline std::string digestOfFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "error: cannot open " + path;
  crypto::Sha sha(256);
  std::vector<char> buf(1 << 20);
  size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sha.update((size_t)n, buf.data());
    total += (size_t)n;
  }
  close(fd);
  return digestText(sha, total);
}

// Of the server's pattern body of bytes bytes, fed a block at a time.
inline std::string patternDigest(size_t bytes) {
  std::vector<unsigned char> block(1 << 20);
  for (size_t i = 0; i < block.size(); i++) block[i] = (unsigned char)((i * 7 + 3) & 255);
  crypto::Sha sha(256);
  for (size_t done = 0; done < bytes; done += block.size())
    sha.update(std::min(block.size(), bytes - done), block.data());
  return digestText(sha, bytes);
}

}  // namespace bench
