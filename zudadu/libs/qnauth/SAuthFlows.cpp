/*
 * Keeps alternative sequences of authentication methods in one vector and queries, narrows and
 * serializes it. read replaces the list that the other methods work on, and advance takes one
 * passed method off it, so a caller repeats advance until the flow it returns is empty. write and
 * read share one field order, so a change to either needs the same change in the other.
 */
#include "zudadu/libs/qnauth/SAuthFlows.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <algorithm>
#include <cstring>

namespace qnauth {

namespace {

// Null and the empty string are different names here: null equals only null. The early return also
// keeps null away from strcmp.
bool sameName(const plat::String& a, const char* b) {
  if (a.isNull() || !b) return a.isNull() && !b;
  return strcmp(a.get(), b) == 0;
}

} // namespace

bool SAuthFlows::hasKind(uint32_t kind) const {
  for (const SAuthFlow& f : flows)
    for (const SAuthMethod& m : f)
      if (m.kind == kind) return true;
  return false;
}

bool SAuthFlows::hasMethod(const char* name) const {
  for (const SAuthFlow& f : flows)
    for (const SAuthMethod& m : f)
      if (sameName(m.name, name)) return true;
  return false;
}

void SAuthFlows::removeFlowsWithKinds(const std::vector<uint32_t>& kinds) {
  auto holds = [&](const SAuthFlow& f) {
    for (const SAuthMethod& m : f)
      if (std::find(kinds.begin(), kinds.end(), m.kind) != kinds.end()) return true;
    return false;
  };
  flows.erase(std::remove_if(flows.begin(), flows.end(), holds), flows.end());
}

const SAuthFlow& SAuthFlows::advance(uint32_t kind, const char* name) {
  std::vector<SAuthFlow> kept;
  for (SAuthFlow& f : flows) {
    if (f.empty() || f.front().kind != kind || !sameName(f.front().name, name)) continue;
    f.erase(f.begin());
    kept.push_back(std::move(f));
  }
  flows.swap(kept);
  // front() on an empty vector is undefined, so the check comes first. The returned reference
  // points into flows and lasts only until the list next changes.
  PLAT_ASSERT_TEXT(!flows.empty(), "!empty()");
  return flows.front();
}

std::vector<plat::String> SAuthFlows::methodNames() const {
  std::vector<plat::String> names;
  for (const SAuthFlow& f : flows)
    for (const SAuthMethod& m : f) names.push_back(m.name);
  auto less = [](const plat::String& a, const plat::String& b) {
    return plat::strCmpNullSafe(a.get(), b.get()) < 0;
  };
  std::sort(names.begin(), names.end(), less);
  // unique drops only neighbours, hence the sort before it, and both must use the same ordering:
  // two names are equal when neither is less.
  names.erase(std::unique(names.begin(), names.end(),
                          [&](const plat::String& a, const plat::String& b) {
                            return !less(a, b) && !less(b, a);
                          }),
              names.end());
  return names;
}

std::vector<plat::String> SAuthFlows::firstMethodNames(int64_t kind) const {
  std::vector<plat::String> names;
  for (const SAuthFlow& f : flows)
    if (!f.empty() && (kind == -1 || f.front().kind == (uint32_t)kind))
      names.push_back(f.front().name);
  return names;
}

void SAuthFlows::write(rdr::OutStream& out) const {
  // Counts travel as 16 bits; without the check 65536 flows would be written as a count of 0.
  PLAT_ASSERT_TEXT(flows.size() < 65536, "size() < 65536");
  out.writeU16((uint16_t)flows.size());
  for (const SAuthFlow& f : flows) {
    PLAT_ASSERT_TEXT(f.size() < 65536, "i.size() < 65536");
    out.writeU16((uint16_t)f.size());
    for (const SAuthMethod& m : f) {
      out.writeU16((uint16_t)m.kind);
      out.writeShortString(m.name.c_str());
    }
  }
}

void SAuthFlows::read(rdr::InStream& in) {
  flows.clear();
  unsigned count = in.readU16();
  for (unsigned i = 0; i < count; i++) {
    unsigned methods = in.readU16();
    SAuthFlow f;
    for (unsigned j = 0; j < methods; j++) {
      SAuthMethod m;
      m.kind = in.readU16();
      m.name = in.readShortString(true);
      f.push_back(std::move(m));
    }
    // A flow joins the list only once its methods are all read, so an exception leaves no
    // half-read flow behind.
    flows.push_back(std::move(f));
  }
}

} // namespace qnauth
