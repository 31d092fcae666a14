#pragma once
// The fake cloud of the cloud client tests (testdata/cloud/fakecloud.py) on
// loopback: HTTPS with a fixture certificate and plain HTTP, answering
// from a scenario the test rewrites, and the requests it logged.

#include "libs/hosted/tests/CloudFixtures.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cloudtest {

// One request as the server logged it (fields of the JSON line).
struct Seen {
  std::string line;
  std::string field(const std::string& name) const {
    std::string key = "\"" + name + "\": \"";
    size_t p = line.find(key);
    if (p == std::string::npos) return "<none>";
    p += key.size();
    return line.substr(p, line.find('"', p) - p);
  }
  std::string header(const std::string& name) const {
    std::string key = "[\"" + name + "\", \"";
    size_t p = line.find(key);
    if (p == std::string::npos) return "<none>";
    p += key.size();
    return line.substr(p, line.find('"', p) - p);
  }
  // The request body, decoded from the JSON line.
  std::string body() const {
    plat::JsonRef v = plat::JsonValue::parseHttpBody(line.data(), line.size(), nullptr);
    return v->asObject().get("body")->asString().c_str();
  }
  bool hasClient() const { return line.find("\"client\": null") == std::string::npos; }
};

class FakeCloud {
public:
  // cert and key: fixture names; the client CA is the vendor CA.
  FakeCloud(const std::string& dir, const std::string& cert, const std::string& key)
    : scenario(dir + "/scenario.json"), log(dir + "/requests.log") {
    std::ofstream(scenario) << "{}";
    proc = std::make_unique<ssltest::PeerProcess>(std::vector<std::string>{
      "python3", ZZ_SOURCE_DIR "/testdata/cloud/fakecloud.py", "--scenario", scenario, "--log",
      log, "--cert", fixturePath(cert), "--key", fixturePath(key), "--client-ca",
      fixturePath("vendor-ca.pem")});
    tlsPort = atoi(proc->waitLine("PORT ").c_str());
    plainPort = atoi(proc->waitLine("PLAIN ").c_str());
    EXPECT_GT(tlsPort, 0) << proc->allOutput();
    EXPECT_GT(plainPort, 0) << proc->allOutput();
  }
  // entries: JSON members "\"GET /x\": {...}".
  void answer(const std::string& entries) { std::ofstream(scenario) << "{" << entries << "}"; }
  std::string https(const std::string& path) const {
    return "https://localhost:" + std::to_string(tlsPort) + path;
  }
  std::string http(const std::string& path) const {
    return "http://localhost:" + std::to_string(plainPort) + path;
  }
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    std::ifstream f(log);
    std::string l;
    while (std::getline(f, l)) out.push_back(Seen{l});
    return out;
  }
  // Forgets the requests logged so far.
  void clearSeen() { std::ofstream(log, std::ios::trunc); }

  std::string scenario, log;
  std::unique_ptr<ssltest::PeerProcess> proc;
  int tlsPort = 0, plainPort = 0;
};

} // namespace cloudtest
