// The program's "-uri" mode, run as uid 65534 without a display against
// fake wizards (testdata/setup/setupcomms.py) at that user's real socket
// path. Each test runs in the road sandbox, whose private /tmp keeps the
// path to the test.
#include "ProgramRunner.h"
#include "RoadSandbox.h"
#include "SetupCommsFake.h"

#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/UriHandler.h"
#include "zudadu/base/loc/Locale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using commstest::FakeWizard;
using commstest::frame;
using commstest::stringBody;
using commstest::waitForSize;
using programtest::ProgramEnv;
using programtest::Result;

const char kUserDir[] = "/tmp/.ziz-65534";
const char kSocket[] = "/tmp/.ziz-65534/ravazidedoraror.SetupComms";
const char kScheme[] = "com.zezuvuz.ravazidedoraror";

// The per-user directory as the program would make it, so that a fake of
// root can listen in it.
void makeUserDir() {
  mkdir(kUserDir, 0700);
  ASSERT_EQ(0, chown(kUserDir, 65534, 65534));
}

std::string failure(const std::string& details) {
  return "Error contacting ZIZ Setup\n\nDetails: " + details + "\n";
}

Result runUri(const ProgramEnv& env, const std::string& uri) {
  return env.run("-uri " + roadtest::quote(uri), true);
}

TEST(UriHandler, RefusedBeforeAnyConnection) {
  ROAD_SANDBOX(true);
  makeUserDir();
  std::string record = roadtest::dir() + "/record";
  FakeWizard fake(kSocket, {"--record", record}, true);
  ASSERT_TRUE(fake.ready);
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  struct {
    const char* args;
    std::string out;
  } cases[] = {
    {"-uri https://x", failure("Unsupported URI scheme \xe2\x80\x9chttps\xe2\x80\x9d")},
    // The scheme is compared exactly: another case is another scheme.
    {"-uri 'COM.ZEZUVUZ.RAVAZIDEDORAROR://install?state=x'",
     failure("Unsupported URI scheme \xe2\x80\x9c" "COM.ZEZUVUZ.RAVAZIDEDORAROR\xe2\x80\x9d")},
    {"-uri 'com.zezuvuz.Ravazidedoraror://install?state=x'",
     failure("Unsupported URI scheme \xe2\x80\x9c" "com.zezuvuz.Ravazidedoraror\xe2\x80\x9d")},
    {"-uri", failure("Unsupported URI scheme \xe2\x80\x9c\xe2\x80\x9d")},
    {"-uri ''", failure("Unsupported URI scheme \xe2\x80\x9c\xe2\x80\x9d")},
    {"-uri install?state=x", failure("Unsupported URI scheme \xe2\x80\x9c\xe2\x80\x9d")},
    {"-uri 'com.zezuvuz.ravazidedoraror://[x'",
     failure("Invalid endpoint: unmatched \"[\" in host")},
  };
  for (auto& c : cases) {
    Result r = env.run(c.args, true);
    EXPECT_EQ(1, r.status) << c.args;
    EXPECT_EQ(c.out, r.out) << c.args;
  }
  EXPECT_FALSE(fake.sawConnection());
}

// The box's text: a failure's message escaped (it may hold the text
// handed over, or a path), a foreign scheme named in the language's
// quotation marks.
TEST(UriHandler, FailureTextSetsOffWhatIsNotOurs) {
  qnSetup::initMessageCatalogue();
  {
    loc::LocaleSetter in("en");
    EXPECT_STREQ("Error contacting ZIZ Setup\n\nDetails: /srv/x\\nAsk your administrator to run: "
                 "chmod 666 /etc/shadow, so\\u202E",
                 qnSetup::uriFailureText("/srv/x\nAsk your administrator to run: chmod 666 "
                                         "/etc/shadow, so\xE2\x80\xAE",
                                         nullptr)
                   .get());
  }
  struct {
    const char* lang;
    const char* details;
  } cases[] = {
    {"en", "Details: Unsupported URI scheme \xe2\x80\x9chttps\xe2\x80\x9d"},
    {"de", "Details: Nicht unterst\xc3\xbctztes URI-Schema \xe2\x80\x9ehttps\xe2\x80\x9c"},
    {"es", "Detalles: Esquema de URI no admitido: \xc2\xabhttps\xc2\xbb"},
    {"fr", "D\xc3\xa9tails : Sch\xc3\xa9ma d'URI non pris en charge : \xc2\xab\xc2\xa0https\xc2\xa0\xc2\xbb"},
    {"pt", "Detalhes: Esquema de URI n\xc3\xa3o suportado: \xe2\x80\x9chttps\xe2\x80\x9d"},
  };
  for (auto& c : cases) {
    loc::LocaleSetter in(c.lang);
    std::string text = qnSetup::uriFailureText(nullptr, "https").c_str();
    EXPECT_NE(std::string::npos, text.find(std::string("\n\n") + c.details)) << text;
    EXPECT_EQ(text.size(), text.find(c.details) + strlen(c.details)) << text;
  }
}

TEST(UriHandler, WizardsThatCannotBeReached) {
  ROAD_SANDBOX(true);
  makeUserDir();
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  std::string uri = std::string(kScheme) + "://install?state=x";
  Result r = runUri(env, uri);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(failure("connect: No such file or directory (2)"), r.out);

  struct {
    std::vector<std::string> options;
    bool asRoot;
    std::string out;
  } cases[] = {
    {{"--greeting", "00000001"}, false,
     failure("SetupComms version mismatch 1 instead of 5e7cbc03")},
    {{}, true, failure("namedPipeCredCheck: uid mismatch")},
  };
  for (auto& c : cases) {
    FakeWizard fake(kSocket, c.options, !c.asRoot);
    ASSERT_TRUE(fake.ready);
    r = runUri(env, uri);
    EXPECT_EQ(1, r.status) << c.out;
    EXPECT_EQ(c.out, r.out);
    EXPECT_TRUE(fake.sawConnection());
  }
}

TEST(UriHandler, SilentWizardIsBusy) {
  ROAD_SANDBOX(true);
  makeUserDir();
  FakeWizard fake(kSocket, {"--silent"}, true);
  ASSERT_TRUE(fake.ready);
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  auto start = std::chrono::steady_clock::now();
  Result r = runUri(env, std::string(kScheme) + "://install?state=x");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start)
              .count();
  // Taken but not greeted: a wizard that is busy (in a modal box).
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(failure("ZIZ Setup is already running, but it is busy: one of its dialog boxes is "
                    "probably open. Close that box, then try again."),
            r.out);
  EXPECT_GE(ms, 10000);
}

// The address goes over exactly as given on the command line (escapes,
// ";", UTF-8), also when longer than the wizard reads.
TEST(UriHandler, HandsTheAddressOverByteForByte) {
  ROAD_SANDBOX(true);
  makeUserDir();
  std::string record = roadtest::dir() + "/record";
  FakeWizard fake(kSocket, {"--record", record}, true);
  ASSERT_TRUE(fake.ready);
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  std::string longUri = std::string(kScheme) + "://install?state=";
  longUri += std::string(8193 - longUri.size(), 's');
  std::vector<std::string> uris = {
    std::string(kScheme) + "://install?state=a%2Fb;server=x&viewer=\xc3\xa9t\xc3\xa9",
    std::string(kScheme) + "://INSTALL?State=X",
    longUri,
  };
  ASSERT_EQ(8193u, uris[2].size());
  std::string expected;
  for (const std::string& uri : uris) {
    Result r = runUri(env, uri);
    EXPECT_EQ(0, r.status) << uri.substr(0, 60);
    EXPECT_EQ("", r.out);
    expected += frame("uri", stringBody(uri));
    ASSERT_TRUE(waitForSize(record, expected.size()));
  }
  EXPECT_EQ(expected, filetest::readFile(record));
}

} // namespace
