#pragma once
// qnauth::SAuthFlows: the parsed form of an authentication setting such as
// the server's "Authentication": alternative flows, each a sequence of
// methods a connecting user passes one after the other. Passing every
// method of any one flow authenticates; a flow without methods means no
// authentication.
//
// Binary form (big-endian): u16 flow count; per flow a u16 method count;
// per method a u16 kind (its low 16 bits) and the name as a short string
// (u8 length, at most 255 bytes).

#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <vector>

namespace rdr {
class InStream;
class OutStream;
}

namespace qnauth {

struct SAuthMethod {
  uint32_t kind = 0;
  plat::String name;  // may be null
};

using SAuthFlow = std::vector<SAuthMethod>;

class SAuthFlows {
public:
  size_t size() const { return flows.size(); }
  bool empty() const { return flows.empty(); }
  const SAuthFlow& operator[](size_t i) const { return flows[i]; }
  std::vector<SAuthFlow>::const_iterator begin() const { return flows.begin(); }
  std::vector<SAuthFlow>::const_iterator end() const { return flows.end(); }
  void add(SAuthFlow flow) { flows.push_back(std::move(flow)); }
  void clear() { flows.clear(); }

  // Whether some method of some flow has that kind.
  bool hasKind(uint32_t kind) const;
  // Whether some method has exactly that name (bytes; null matches only a
  // method without name).
  bool hasMethod(const char* name) const;
  // Removes every flow that holds a method of one of the kinds; flows
  // without methods stay.
  void removeFlowsWithKinds(const std::vector<uint32_t>& kinds);
  // The step after the user passed one method: flows that begin with it
  // lose that method and stay, all others go. The caller passes a method
  // that begins at least one flow (an empty result is the fatal assertion
  // "!empty()"). Returns the first remaining flow.
  const SAuthFlow& advance(uint32_t kind, const char* name);
  // The distinct method names, ascending by bytes, a missing name first.
  std::vector<plat::String> methodNames() const;
  // The first method's name of each flow whose first method has that kind
  // (-1: any kind), in order, duplicates kept.
  std::vector<plat::String> firstMethodNames(int64_t kind) const;

  void write(rdr::OutStream& out) const;
  // Replaces the flows by those read (names checked as UTF-8 and repaired
  // by the stream). A stream that ends early throws the stream's
  // exception; the flows read until then stay.
  void read(rdr::InStream& in);

private:
  std::vector<SAuthFlow> flows;
};

} // namespace qnauth
