#pragma once
// The HTTP client tests' peer (testdata/http/http_server.py over the test
// PKI) and a callback that records what a request reported.

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/libs/ssl/tests/Pki.h"
#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httptest {

// The scripted server; TLS with the "localhost" leaf unless plain.
inline std::unique_ptr<ssltest::PeerProcess> startHttpServer(bool tls = true,
                                                             const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"python3", ZZ_SOURCE_DIR "/testdata/http/http_server.py"};
  if (tls) {
    const std::string& dir = ssltest::pkiDir();
    argv.insert(argv.end(), {"--cert", dir + "/leaf.pem", "--key", dir + "/leaf.key", "--chain",
                             dir + "/int.pem"});
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto p = std::make_unique<ssltest::PeerProcess>(argv);
  p->port = atoi(p->waitLine("PORT ").c_str());
  EXPECT_GT(p->port, 0) << p->allOutput();
  return p;
}

// How often a line equal to text was printed so far.
inline int countLines(ssltest::PeerProcess& p, const std::string& text) {
  std::string all = p.allOutput();
  int n = 0;
  size_t pos = 0;
  std::string needle = text + "\n";
  while ((pos = all.find(needle, pos)) != std::string::npos) {
    if (pos == 0 || all[pos - 1] == '\n') n++;
    pos += needle.size();
  }
  return n;
}

// How many lines begin with prefix so far.
inline int countPrefix(ssltest::PeerProcess& p, const std::string& prefix) {
  std::string all = "\n" + p.allOutput();
  int n = 0;
  for (size_t pos = 0; (pos = all.find("\n" + prefix, pos)) != std::string::npos; pos++) n++;
  return n;
}

struct Recorder : http::HttpCallback {
  int complete = 0;
  int failed = 0;
  int successCalls = 0;
  std::string error;
  std::string errorType;
  int errorStatus = 0;  // from an http::HttpError
  std::string proxyKind;  // from an io::ProxyError
  bool acceptAll = false;
  int64_t progressAtCheck = -2;
  std::function<void(http::HttpRequest*)> onDone;

  bool isSuccess(http::HttpRequest* r, int status) override {
    successCalls++;
    int64_t total = 0;
    progressAtCheck = r->progress(&total);
    return acceptAll || http::HttpCallback::isSuccess(r, status);
  }
  void requestComplete(http::HttpRequest* r) override {
    complete++;
    if (onDone) onDone(r);
  }
  void requestFailed(http::HttpRequest* r, const plat::Exception& e) override;
  bool done() const { return complete + failed > 0; }
};

} // namespace httptest
