#pragma once
// The fake cloud (testdata/cloud/fakecloud.py) as a test object: HTTPS and
// plain HTTP on loopback ports, answers from a scenario that the test may
// change between requests, and the requests the server saw.

#include "libs/hosted/tests/CloudFixtures.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cloudtest {

// One request as the server logged it (fields of the JSON line).
struct Seen {
  std::string line;
  std::string field(const std::string& name) const { return textAfter("\"" + name + "\": \""); }
  std::string header(const std::string& name) const { return textAfter("[\"" + name + "\", \""); }
  // The request body, decoded from the JSON line.
  std::string body() const {
    plat::JsonRef v = plat::JsonValue::parseHttpBody(line.data(), line.size(), nullptr);
    return v->asObject().get("body")->asString().c_str();
  }
  bool hasClient() const { return line.find("\"client\": null") == std::string::npos; }

private:
  // The text up to the next quote after the first key, or "<none>".
  std::string textAfter(const std::string& key) const {
    size_t p = line.find(key);
    if (p == std::string::npos) return "<none>";
    p += key.size();
    return line.substr(p, line.find('"', p) - p);
  }
};

class FakeCloud {
public:
  // dir: where the scenario and the request log live. cert and key:
  // fixture names of the server's identity (the "localhost" signer by
  // default).
  explicit FakeCloud(const std::string& dir, const std::string& cert = "signer.pem",
                     const std::string& key = "signer.key")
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
  // entries: JSON members "\"GET /x\": {...}". Replaced whole, so that the
  // server never reads a half-written scenario.
  void answer(const std::string& entries) {
    std::string tmp = scenario + ".tmp";
    {
      std::ofstream(tmp) << "{" << entries << "}";
    }
    ASSERT_EQ(0, rename(tmp.c_str(), scenario.c_str()));
  }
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
  // The paths of the requests seen so far, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Seen& s : seen()) out.push_back(s.field("path"));
    return out;
  }

  std::string scenario, log;
  std::unique_ptr<ssltest::PeerProcess> proc;
  int tlsPort = 0, plainPort = 0;
};

// Scenario answers: a 200 with a file's bytes, and a bare status.
inline std::string fileAnswer(const std::string& path,
                              const char* type = "application/vnd.zezuvuz.bed") {
  return std::string("{\"status\": 200, \"reason\": \"OK\", \"headers\": {\"Content-Type\": \"") +
         type + "\"}, \"body_file\": \"" + path + "\"}";
}

inline std::string ok(const std::string& fixture, const char* type = "application/vnd.zezuvuz.bed") {
  return fileAnswer(fixturePath(fixture), type);
}

inline std::string status(int code, const char* reason) {
  return "{\"status\": " + std::to_string(code) + ", \"reason\": \"" + reason + "\"}";
}

} // namespace cloudtest
