/*
 * Turns encoded bytes and value trees into plain strings, so tests can compare them with EXPECT_EQ
 * and get readable failures. encodeHex passes a tree through encodeBed and then hex, while
 * decodeHex goes the other way through unhex and decodeBed. dump walks a tree recursively and
 * appends to a single output string, using hex for keys, strings and binary data. The functions
 * keep no state between calls.
 */
#pragma once
// Helpers of the BED tests: hex bytes, decoding from hex, encoding to hex,
// expecting a failure with a given message, and a canonical one-line dump
// of a tree (the same form scripts/cloud/bed.py writes) for comparing trees.

#include "libs/hosted/Bed.h"
#include "libs/hosted/BedCodec.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bedtest {

// Pairs up digits and skips other characters, even inside a pair, so "4 5" gives 0x45. An unpaired
// last digit is dropped. A 0x prefix is not understood: its 0 counts as a digit, so "0x45" gives
// 0x04.
inline std::vector<unsigned char> unhex(const std::string& hex) {
  std::vector<unsigned char> out;
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back((unsigned char)(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

inline std::string hex(const unsigned char* p, size_t n, const char* sep = " ") {
  std::string s;
  // Two digits and the terminating NUL need three bytes.
  char b[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof(b), "%02X", p[i]);
    if (i) s += sep;
    s += b;
  }
  return s;
}

inline std::string encodeHex(const hosted::BedValue& v) {
  plat::MBuf<unsigned char> b = hosted::encodeBed(v);
  return hex(b.data(), (size_t)b.length());
}

inline hosted::BedRef decodeHex(const std::string& h, bool requireMap = false,
                                const char* contentType = nullptr) {
  std::vector<unsigned char> b = unhex(h);
  return hosted::decodeBed(b.data(), (int)b.size(), contentType, requireMap);
}

// The message of the plat::Exception f throws ("" when it throws none).
template <typename F>
std::string failure(F&& f) {
  // Other exception types pass through to the test framework. An exception with an empty message
  // looks the same as no exception.
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.message;
  }
  return "";
}

// int:N bool:B time:T str:HEX bin:HEX {HEX=v,...} [v,...] raw:HEX u7[v,...]
inline void dump(const hosted::BedValue& cv, std::string& out) {
  // The cast only gives access to the non-const interface; the walk changes nothing.
  hosted::BedValue& v = const_cast<hosted::BedValue&>(cv);
  auto bytes = [&](const void* p, size_t n) { out += hex((const unsigned char*)p, n, ""); };
  if (auto* u = dynamic_cast<hosted::BedUnknown*>(&v)) {
    // A raw element is printed as its whole stored bytes, header included, so a different width of
    // the length field shows up in the comparison.
    if (u->isRaw()) {
      out += "raw:";
      bytes(u->raw.data(), (size_t)u->raw.length());
      return;
    }
    out += "u" + std::to_string(u->type) + "[";
    for (size_t i = 0; i < u->children.size(); i++) {
      if (i) out += ",";
      dump(*u->children[i], out);
    }
    out += "]";
    return;
  }
  if (auto* m = dynamic_cast<hosted::BedMap*>(&v)) {
    out += "{";
    bool first = true;
    // Entries are printed in iteration order, without sorting, so two maps with the same entries
    // in a different order give different dumps.
    for (const hosted::BedMapEntry& e : *m) {
      if (!first) out += ",";
      first = false;
      // Hex keeps commas, braces or line breaks in a key from being confused with the dump's own
      // punctuation.
      bytes(e.key.c_str(), strlen(e.key.c_str()));
      out += "=";
      dump(*e.value, out);
    }
    out += "}";
  } else if (auto* s = dynamic_cast<hosted::BedSeq*>(&v)) {
    out += "[";
    for (size_t i = 0; i < s->size(); i++) {
      if (i) out += ",";
      dump(*s->elements[i], out);
    }
    out += "]";
  } else if (auto* i = dynamic_cast<hosted::BedInt*>(&v)) {
    out += "int:" + std::to_string(i->value);
  } else if (auto* b = dynamic_cast<hosted::BedBool*>(&v)) {
    out += b->value ? "bool:1" : "bool:0";
  } else if (auto* t = dynamic_cast<hosted::BedTime*>(&v)) {
    out += "time:" + std::to_string(t->value);
  } else if (auto* st = dynamic_cast<hosted::BedString*>(&v)) {
    out += "str:";
    // strlen stops at the first NUL, so anything after one would not appear in the dump.
    bytes(st->value.c_str(), strlen(st->value.c_str()));
  } else if (auto* o = dynamic_cast<hosted::BedOpaque*>(&v)) {
    out += "bin:";
    bytes(o->data.data(), (size_t)o->data.length());
  }
}

inline std::string dump(const hosted::BedValue& v) {
  std::string s;
  dump(v, s);
  return s;
}

} // namespace bedtest
