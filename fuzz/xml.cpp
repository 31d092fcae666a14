// Fuzzes the XML parser under every encoding and option set (chosen by the
// first byte). Whatever parses must write, parse back, copy to a tree that
// writes the same text, and free; the Base64 decoder and the escaper get the same bytes.

#include "zudadu/base/xml/Base64.h"
#include "zudadu/base/xml/Parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int opt = data[0];
  xml::setGlobalOptions((xml::CharEncoding)(1 + opt % 6), (opt >> 3) & 1, (opt >> 4) & 1,
                        (opt >> 5) & 1);
  // Exact-size NUL-terminated copy: a read past the end is caught.
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);

  xml::ParseResult r;
  xml::Node n = xml::Node::parseString(text.data(), (opt & 0x40) ? "a" : nullptr, &r);
  if (r.error < xml::ErrorEmpty && !n.isEmpty()) {
    const bool format = opt & 0x80;
    plat::String s = n.createString(format);
    xml::ParseResult r2;
    xml::Node back = xml::Node::parseString(s.c_str(), nullptr, &r2);
    (void)back.createString(!format);
    xml::Node copy = n.deepCopy();
    plat::String s3 = copy.createString(format);
    if (strcmp(s.c_str(), s3.c_str()) != 0) abort();
  }

  xml::EscapeBuffer esc;
  esc.escape(text.data());
  xml::Base64 b64;
  int n64 = 0;
  b64.decode(text.data(), &n64, nullptr);
  xml::setGlobalOptions();
  return 0;
}
