// The package objects' token step against the fake cloud: the tickets are
// redeemed in order, and every kind of answer ends the step with a report.
#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/PkgVwr.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"

#include <memory>
#include <string>

namespace {

using zedizazedevevavuru::CapsClient;

// The quotes and the trailing colon belong to the key, so appending an answer, or a bracketed list
// of answers, completes one scenario entry.
const char* const redeemKey = "\"POST /auth/authentication/1.1/tickets/redeem\": ";
const std::string jsonType = "\"Content-Type\": \"application/json\"";

// Records one message per report, and an empty message means the step succeeded. The helper's
// callbacks do nothing, so a test sees an outcome only through tokenApplied.
struct Told : qnSetup::Pkg::ApplyTokenCallback, qnSetup::AdminHelperClient::Callback {
  void tokenApplied(qnSetup::Pkg* pkg, const plat::Exception& e) override {
    order.push_back(pkg);
    errors.push_back(e.message);
  }
  void helperReady() override {}
  void helperFailed(const plat::Exception&) override {}
  std::vector<qnSetup::Pkg*> order;
  std::vector<std::string> errors;
};

class PkgTokens : public capstest::CapsFixture {
protected:
  void SetUp() override {
    CapsFixture::SetUp();
    // The base ends in /auth, the prefix redeemKey expects, so redeem requests reach the fake
    // cloud.
    client->recordServiceUri(CapsClient::AuthService, cloud->https("/auth").c_str(), 0, {});
  }
  // Both texts go into the inner JSON unescaped, so neither may hold a quote or a backslash.
  std::string token(const char* type, const char* value) {
    return capstest::answer(200, "OK", jsonType,
                            capstest::quote(std::string("{\"type\": \"") + type +
                                            "\", \"value\": \"" + value + "\"}"));
  }
  Told told;
  // Takes the address of told, which must therefore stay declared above it: built earlier,
  // destroyed later.
  qnSetup::AdminHelperClient helper{&told};
  // The two values differ so that a request body shows which ticket was sent.
  qnSetup::Pkg::Tickets tickets{{plat::String("server"), plat::String("S-TICKET")},
                                {plat::String("viewer"), plat::String("V-TICKET")}};
};

TEST_F(PkgTokens, TicketsAreRedeemedInOrder) {
  // Both answers carry the same type: it is wrong for the first caller, the server package, and
  // right for the second.
  cloud->answer(redeemKey + std::string("[") + token("viewer-session", "x") + ", " +
                token("viewer-session", "VIEW") + "]");
  qnSetup::PkgSvr svr(&helper, nullptr);
  qnSetup::PkgVwr vwr(&helper, nullptr);
  svr.getToken(&told, client.get(), tickets);
  // Waiting here before the viewer starts fixes which request gets which answer.
  ASSERT_TRUE(run([&] { return told.errors.size() == 1; }));
  vwr.getToken(&told, client.get(), tickets);
  ASSERT_TRUE(run([&] { return told.errors.size() == 2; }));
  // The server got a viewer's token; the viewer its own.
  EXPECT_EQ("Bad ticket redeem type", told.errors[0]);
  EXPECT_EQ("", told.errors[1]);
  EXPECT_STREQ("VIEW", vwr.getToken());
  std::vector<cloudtest::Seen> seen = cloud->seen();
  ASSERT_EQ(2u, seen.size());
  // Both packages were given the whole ticket list, so this shows each picked its own entry.
  EXPECT_NE(std::string::npos, seen[0].body().find("S-TICKET")) << seen[0].body();
  EXPECT_NE(std::string::npos, seen[1].body().find("V-TICKET")) << seen[1].body();
}

// Answers without the string members, a refusal and a server that is not
// installed: each reaches tokenApplied with an error.
TEST_F(PkgTokens, EveryFailureIsReported) {
  struct Row {
    const char* what;
    std::string scenario;
    const char* error;  // null: any
  };
  // The second row has the last row's type and lacks only the value.
  const Row rows[] = {
    {"an empty object", capstest::answer(200, "OK", jsonType, capstest::quote("{}")), nullptr},
    {"no value", capstest::answer(200, "OK", jsonType, capstest::quote("{\"type\": \"server-join\"}")),
     nullptr},
    {"refused", capstest::answer(403, "Forbidden"), nullptr},
    {"no server installed", token("server-join", "JOIN"), "No server exe found"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cloud->answer(redeemKey + r.scenario);
    // A fresh recorder per row, so an earlier report cannot satisfy the wait below.
    Told each;
    qnSetup::PkgSvr svr(&helper, nullptr);
    svr.getToken(&each, client.get(), tickets);
    ASSERT_TRUE(run([&] { return !each.errors.empty(); }));
    // Catches a second report that came with the first, and guards the index below.
    ASSERT_EQ(1u, each.errors.size());
    EXPECT_NE("", each.errors[0]);
    if (r.error) {
      EXPECT_EQ(r.error, each.errors[0]);
    }
  }
}

} // namespace
