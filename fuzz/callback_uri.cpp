// Fuzzes the addresses the browser sign-in hands back: the input (up to a
// NUL) is the argument of "-uri". It goes through the URI handler mode
// (qnSetup::runUriHandler: parse, scheme check, hand-over to a running
// wizard, of which there is none in this process's private /tmp, so every
// address ends in the failure report, written to a muted standard error),
// then through the apply-token page's checks of the callback address
// (qnSetup::checkCallbackUri), with every "@S@" in it replaced by this
// process's sign-in state so that addresses can pass the state check.
// Nothing may crash or leak; an address the page accepts carries the
// state and both tickets.

#include "fuzz/FuzzSupport.h"

#include "libs/qnSetup/ApplyTokenPage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "libs/qnSetup/UriHandler.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool hasValue(const qnSetup::Pkg::Tickets& params, const char* name) {
  auto it = params.find(plat::String(name));
  return it != params.end() && it->second.get() && *it->second.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  fuzzio::keepReports();
  unsetenv("DISPLAY");
  fuzzio::productRoot("fzu");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text((const char*)data, strnlen((const char*)data, size));

  {
    char program[] = "ravazidedoraror";
    char mode[] = "-uri";
    char* argv[] = {program, mode, text.data(), nullptr};
    fuzzio::StderrMuted muted;
    if (qnSetup::runUriHandler(3, argv) != 1) abort();
  }

  std::string withState;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "@S@") == 0) {
      withState += qnSetup::signingInState();
      i += 3;
    } else {
      withState += text[i++];
    }
  }
  try {
    qnSetup::Pkg::Tickets params = qnSetup::checkCallbackUri(withState.c_str());
    if (!hasValue(params, "server") || !hasValue(params, "viewer")) abort();
    if (strcmp(params.find(plat::String("state"))->second.c_str(), qnSetup::signingInState()))
      abort();
  } catch (plat::Exception&) {
  }
  try {
    io::EndpointUri::parseQuery(text.c_str(), true);
  } catch (plat::Exception&) {
  }
  return 0;
}
