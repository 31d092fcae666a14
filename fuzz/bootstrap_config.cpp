// Fuzzes the bootstrap configuration: the bytes as a document, unsigned
// allowed and signature required, against a fixed empty trust manager and
// a fixed source address. Only hosted::HostedException of the bootstrap
// area may come out; a configuration that parses keeps its invariants.

#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

ssl::MbedTlsTrustManager& trust() {
  static std::unique_ptr<ssl::MbedTlsTrustManager> tm = ssl::MbedTlsTrustManager::create();
  return *tm;
}

void run(const uint8_t* data, size_t size, ssl::SslTrustManager* tm, const char* uri, bool require) {
  try {
    hosted::BootstrapConfig c((int)size, data, tm, uri, require);
    if (c.configCount < 1 || c.maxBackoffSecs > 0x7FFFFFFFu || c.discoveryUris.size() > 1) abort();
    if (require && !c.isSigned) abort();
    c.isValidNow();
    hosted::BootstrapConfig copy = c;
    if (copy.bootstrapUris.size() != c.bootstrapUris.size()) abort();
  } catch (const hosted::HostedException& e) {
    if (e.area != hosted::HostedException::AreaBootstrap) abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  run(data, size, nullptr, nullptr, false);
  run(data, size, &trust(), "https://localhost/btp/", true);
  std::string text((const char*)data, size);
  for (bool http : {false, true}) {
    try {
      hosted::BootstrapConfig::checkUri(text.c_str(), http);
    } catch (const plat::Exception&) {
    }
  }
  return 0;
}
