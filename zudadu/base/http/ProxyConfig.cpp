/*
 * Holds one fixed set of proxy settings and the process-wide slot for a provider. The slot is
 * created on first use, and replacing its content deletes the previous provider.
 */
#include "zudadu/base/http/ProxyConfig.h"

namespace http {

ProxyConfig::ProxyConfig(const char* server, const char* userName, const char* password)
  : server_(server), userName_(userName), password_(password) {}

ProxyConfig::~ProxyConfig() = default;

plat::String ProxyConfig::proxyServer() const { return server_; }
plat::String ProxyConfig::proxyUserName() const { return userName_; }
plat::String ProxyConfig::proxyPassword() const { return password_; }

std::unique_ptr<ProxyConfig>& ProxyConfig::instance() {
  static std::unique_ptr<ProxyConfig> slot;
  return slot;
}

} // namespace http
