#pragma once
// http::ProxyConfig: a process-wide provider of proxy settings that an
// embedding application may install in place of system discovery.

#include "zudadu/base/plat/String.h"

#include <memory>

namespace http {

class ProxyConfig {
public:
  // The text that asks for system discovery instead of a fixed proxy.
  static constexpr const char* System = "<system>";

  // server: a proxy URL, "<system>", or empty for no proxy.
  ProxyConfig(const char* server, const char* userName, const char* password);
  virtual ~ProxyConfig();

  virtual plat::String proxyServer() const;
  virtual plat::String proxyUserName() const;
  virtual plat::String proxyPassword() const;

  // The process-wide slot; empty at start (this program installs nothing).
  static std::unique_ptr<ProxyConfig>& instance();

private:
  plat::String server_;
  plat::String userName_;
  plat::String password_;
};

} // namespace http
