/*
 * Converts between bytes and lower-case hex text, two digits to a byte with the high half first.
 */
#pragma once
// Hex helpers for the crypto tests.

#include <cstddef>
#include <string>
#include <vector>

namespace cryptotest {

inline std::vector<unsigned char> unhex(const std::string& s) {
  std::vector<unsigned char> v;
  // Testing i + 1 keeps the empty string from underflowing and drops an odd last digit: "abc"
  // gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    v.push_back((unsigned char)std::stoi(s.substr(i, 2), nullptr, 16));
  return v;
}

inline std::string hex(const unsigned char* p, std::size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

inline std::string hex(const std::vector<unsigned char>& v) { return hex(v.data(), v.size()); }

} // namespace cryptotest
