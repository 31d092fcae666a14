#pragma once
// The sign-in's side of the wizard's road tests (WizardProcess.h): the
// fake cloud that bootstrap, the redemptions and the portal reach, the
// fake browser's switches and records (testdata/setup/bin/xdg-open), and
// the files the scheme's registration leaves below HOME.

#include "RoadSandbox.h"

#include "libs/hosted/tests/FakeCloud.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace signintest {

inline const char kRedeem[] = "/auth/authentication/1.1/tickets/redeem";

// The desktop entry of the sign-in scheme, and the program copy it names
// when the program's own path does not serve.
inline std::string desktopEntry() {
  return roadtest::home() + "/.local/share/applications/com.zezuvuz.ravazidedoraror.desktop";
}
inline std::string userCopy() {
  return roadtest::home() + "/.local/share/ravazidedoraror/ravazidedoraror";
}

// The fake browser: "record" (only the address), "hold" (until
// releaseBrowser) or "" (straight on).
inline void setBrowser(const std::string& mode) {
  std::ofstream(roadtest::dir() + "/browser.mode") << mode;
}
inline void releaseBrowser() { std::ofstream(roadtest::dir() + "/browser.release") << ""; }
inline std::vector<std::string> browserLines() {
  std::vector<std::string> out;
  std::stringstream ss(filetest::readFile(roadtest::dir() + "/browser.log"));
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}
// The addresses the browser was asked to open.
inline std::vector<std::string> browserUrls() {
  std::vector<std::string> out;
  for (const std::string& l : browserLines())
    if (l.rfind("https://", 0) == 0) out.push_back(l);
  return out;
}

// The cloud of the sign-in: the bootstrap document naming the
// authentication service, the two redemptions (viewer, then server) and
// the portal, which redirects to the program's scheme with the state it
// got. Made before the wizard starts: the wizard reads "/etc/ziz/
// CloudConfig.pkg" at start-up.
class SignInCloud {
public:
  SignInCloud() : cloud(makeDir()) {
    std::string doc = roadtest::dir() + "/btp.bed";
    cloudtest::writeBootstrapDocument(
      doc, cloudtest::BootstrapDesc({}, 1, "", {{"enterprise/auth-uris", cloud.https("/auth")}}));
    document = cloudtest::fileAnswer(doc);
    std::filesystem::create_directories("/etc/ziz");
    cloudtest::writeCloudConfig(
      "/etc/ziz/CloudConfig.pkg",
      cloudtest::BootstrapDesc({cloud.https("/a")}, 1, "", {{"enterprise/portal-uri", portal()}}));
    std::filesystem::copy_file(cloudtest::fixturePath("vendor-ca.pem"),
                               roadtest::dir() + "/browser-ca.pem");
    serve();
  }

  // The portal's base as the package names it (with its trailing "/").
  std::string portal() const { return cloud.https("/portal/"); }

  static std::string token(const std::string& type, const std::string& value) {
    return "{\"status\": 200, \"reason\": \"OK\", \"headers\": {\"Content-Type\": "
           "\"application/json\"}, \"body\": \"{\\\"type\\\": \\\"" + type +
           "\\\", \\\"value\\\": \\\"" + value + "\\\"}\"" + "}";
  }
  // The redemptions answered in order; portals: the bases (below the
  // server) whose two pages redirect.
  void serve(const std::vector<std::string>& redemptions = {token("viewer-session", "V-vwr"),
                                                            token("server-join", "V-svr")},
             const std::vector<std::string>& portals = {"/portal/"}) {
    std::string list;
    for (const std::string& r : redemptions) list += (list.empty() ? "" : ", ") + r;
    std::string entries =
      "\"GET /a/0\": " + document + ", \"POST " + kRedeem + "\": [" + list + "]";
    for (const std::string& p : portals)
      for (const char* page : {"auth/download_first", "auth/sign_up/software_trial"})
        entries += ", \"GET " + p + page + "\": {\"status\": 302, \"reason\": \"Found\", "
                   "\"headers\": {\"Location\": \"com.zezuvuz.ravazidedoraror://install?state="
                   "{query:state}&server=T-svr&viewer=T-vwr\"}}";
    cloud.answer(entries);
  }

  // The tickets of the redemptions the cloud got, in order.
  std::vector<std::string> tickets() const {
    std::vector<std::string> out;
    for (const cloudtest::Seen& s : cloud.seen()) {
      if (s.field("path") != kRedeem) continue;
      std::string body = s.body();
      plat::JsonRef v = plat::JsonValue::parseHttpBody(body.data(), body.size(), nullptr);
      out.push_back(v->asObject().get("ticket")->asString().c_str());
    }
    return out;
  }

  cloudtest::FakeCloud cloud;

private:
  static std::string makeDir() {
    std::string d = roadtest::dir() + "/cloud";
    std::filesystem::create_directories(d);
    return d;
  }
  std::string document;
};

} // namespace signintest
