#pragma once
// http::NativeHttpSslFactory: how the HTTP client turns the plain
// connector it made for an "https" origin into a TLS connector. A factory
// fixes the trust store and the checks for every connection it makes, and
// must outlive them.

#include "zudadu/base/io/IoConnector.h"

#include <memory>

namespace http {

class NativeHttpSslFactory {
public:
  virtual ~NativeHttpSslFactory();
  // A new TLS connector over inner (taken over). hostName: the server's
  // host followed by ":" or "::" and its port, passed on unchanged, or null
  // for a numeric host.
  virtual std::unique_ptr<io::IoConnector> wrapConnector(std::unique_ptr<io::IoConnector> inner,
                                                         const char* hostName) = 0;
};

} // namespace http
