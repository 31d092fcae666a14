// Fuzzes the readers of the server's access settings: the binary form of
// authentication flows (as a peer sends it), security-type list texts and
// "Authentication" texts. The first byte picks the reader; the rest is the
// input. Nothing may crash or leak; flows that read must write back bytes
// that read to the same flows; every parsed security type must be one of
// the table; a flow text written from parsed flows must parse to itself.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/fb/SecTypes.h"
#include "zudadu/libs/qnauth/SAuthFlows.h"
#include "zudadu/libs/svr/SAuthentication.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string written(const qnauth::SAuthFlows& flows) {
  rdr::MemOutStream out;
  flows.write(out);
  return std::string((const char*)out.data(), (size_t)out.length());
}

void flowsBinary(const uint8_t* d, size_t n) {
  qnauth::SAuthFlows flows;
  rdr::MemInStream in(d, (int)n);
  try {
    flows.read(in);
  } catch (plat::Exception&) {
    return;
  }
  std::string once = written(flows);
  qnauth::SAuthFlows again;
  rdr::MemInStream in2(once.data(), (int)once.size());
  again.read(in2);
  if (written(again) != once) abort();
}

void secTypeText(const std::string& text) {
  fb::SecTypeList types;
  fb::secTypes::parseSecTypes(text.c_str(), types);
  for (uint32_t t : types)
    if (fb::secTypes::secTypeName(t).c_str()[0] == '[') abort();
}

void authText(const std::string& text) {
  static bool registered = false;
  if (!registered) {
    svr::SAuthentication::registerMethod("ZizAuth", 1, true);
    svr::SAuthentication::registerMethod("SystemAuth", 1, true);
    svr::SAuthentication::registerMethod("Radius", 2, true);
    registered = true;
  }
  qnauth::SAuthFlows flows = svr::SAuthentication::parseFlows(text.c_str(), false);
  plat::String once = svr::SAuthentication::flowsToText(flows);
  plat::String twice =
    svr::SAuthentication::flowsToText(svr::SAuthentication::parseFlows(once.c_str(), true));
  if (strcmp(once.c_str(), twice.c_str()) != 0) abort();
  svr::SAuthentication::singleMethods(text.c_str());
  fb::SecTypeList types;
  for (const char* enc : {"AlwaysMaximum", "PreferOn", "PreferOff"})
    svr::SAuthentication::computeSecTypes("<auto>", enc, text.c_str(), types);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t* d = data + 1;
  size_t n = size - 1;
  std::string text((const char*)d, strnlen((const char*)d, n));
  switch (data[0] % 3) {
  case 0: flowsBinary(d, n); break;
  case 1: secTypeText(text); break;
  default: authText(text); break;
  }
  return 0;
}
