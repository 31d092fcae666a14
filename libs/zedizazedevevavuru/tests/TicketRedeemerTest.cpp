// Ticket redemption against the fake cloud: what the server sees, which
// replies succeed, retries inside the request, abandoned and destroyed
// redemptions, and replies that are no JSON object.

#include "libs/zedizazedevevavuru/TicketRedeemer.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"
#include "zudadu/base/plat/Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using capstest::answer;
using capstest::quote;
using capstest::sentMembers;
using capstest::Told;
using zedizazedevevavuru::CapsClient;
using zedizazedevevavuru::TicketRedeemer;

// Each test appends the scenario to this key, giving the fake cloud one JSON member: either a
// single answer object, or an array whose answers go to successive requests in turn.
const char* const redeemKey = "\"POST /auth/authentication/1.1/tickets/redeem\": ";

class TicketRedeemerTest : public capstest::CapsFixture {
protected:
  void SetUp() override {
    CapsFixture::SetUp();
    // The service address is recorded up front, so the redeem POST is the only request the cloud
    // is expected to see; the request counts checked in the tests rest on that.
    client->recordServiceUri(CapsClient::AuthService, cloud->https("/auth").c_str(), 0, {});
  }
};

TEST_F(TicketRedeemerTest, RepliesAndFailures) {
  std::string json = "\"Content-Type\": \"application/json\"";
  std::string joined = quote("{\"type\": \"server-join\", \"value\": \"V\"}");
  // In a row, reply tells success from failure: an empty string is a success without members, as
  // for the body "{}", while null means that the redemption must fail with code. A null message
  // leaves the text unchecked, and requests counts the retried sends too.
  struct {
    const char* name;
    std::string scenario;
    const char* reply;  // null: fails
    const char* code;
    const char* message;
    size_t requests;
  } cases[] = {
    {"a token", answer(200, "OK", json, joined), "type=server-join,value=V",
     nullptr, nullptr, 1},
    {"an empty object", answer(200, "OK", json, quote("{}")), "", nullptr, nullptr, 1},
    {"no Content-Type", answer(200, "OK", "", joined), "type=server-join,value=V",
     nullptr, nullptr, 1},
    {"JSON with a charset", answer(200, "OK", "\"Content-Type\": \"application/json; charset=utf-8\"", joined),
     "type=server-join,value=V", nullptr, nullptr, 1},
    {"429 with Retry-After 1, then a token",
     "[" + answer(429, "Too Many", "\"Retry-After\": \"1\"") + ", " +
       answer(200, "OK", json, joined) + "]",
     "type=server-join,value=V", nullptr, nullptr, 2},
    {"201", answer(201, "Created", json, joined), nullptr, "HTTPCreated",
     "Hosted Application error: HTTP Created", 1},
    {"204", answer(204, "No Content"), nullptr, "HTTPNoContent", nullptr, 1},
    {"402", answer(402, "Pay"), nullptr, "CAPSObsolete", nullptr, 1},
    {"not JSON", answer(200, "OK", json, quote("<html>")), nullptr, "JSON", nullptr, 1},
    {"a JSON array", answer(200, "OK", json, quote("[1]")), nullptr, "JSON",
     "Hosted Application error: Unexpected JSON type", 1},
    {"a JSON string", answer(200, "OK", json, quote("\"V\"")), nullptr, "JSON", nullptr, 1},
    {"an empty body", answer(200, "OK", json), nullptr, "JSON", nullptr, 1},
    {"another Content-Type", answer(200, "OK", "\"Content-Type\": \"text/html\"", joined), nullptr,
     "JSON", "Hosted Application error: Unknown Content-Type 'text/html'", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->clearSeen();
    cloud->answer(redeemKey + c.scenario);
    Told told;
    auto redeemer = std::make_unique<TicketRedeemer>(client.get(), &told);
    told.owner = &redeemer;  // destroyed from inside its callback
    redeemer->redeem("T");
    // redeem() must not call back from inside itself; the outcome arrives only while run() turns
    // the event loop.
    EXPECT_FALSE(told.done());
    ASSERT_TRUE(run([&] { return told.done(); }));
    // The callback reset the pointer through told.owner, so null here shows that the redeemer
    // outlived neither its report nor the destruction in the middle of it.
    EXPECT_EQ(nullptr, redeemer);
    if (c.reply) {
      EXPECT_EQ(1, told.complete) << told.message;
      EXPECT_EQ(c.reply, told.reply);
    } else {
      EXPECT_EQ(1, told.failed);
      EXPECT_EQ(c.code, told.code) << told.message;
      EXPECT_EQ(hosted::HostedException::AreaApplication, told.area);
      if (c.message) {
        EXPECT_EQ(c.message, told.message);
      }
    }
    auto seen = cloud->seen();
    ASSERT_EQ(c.requests, seen.size());
    // The retry is checked like the first send: in the 429 row both requests must carry the same
    // ticket and Content-Type.
    for (const cloudtest::Seen& s : seen) {
      EXPECT_EQ("POST", s.field("method"));
      EXPECT_EQ("application/json", s.header("Content-Type"));
      EXPECT_EQ("ticket=T", sentMembers(s));
    }
  }
}

// Starting a second redemption on the same object must silence the first, even though the cloud
// already holds its request and still answers it.
TEST_F(TicketRedeemerTest, ASecondRedeemAbandonsTheFirst) {
  // The first request is answered late, after the second.
  cloud->answer(std::string(redeemKey) + "[" +
                "{\"status\": 200, \"reason\": \"OK\", \"delay\": 1, \"body\": " +
                quote("{\"value\": \"first\"}") + "}, " +
                answer(200, "OK", "", quote("{\"value\": \"second\"}")) + "]");
  Told told;
  TicketRedeemer redeemer(client.get(), &told);
  redeemer.redeem("A");
  // Without this wait, B could replace A before A was sent, and B would then take the delayed
  // answer "first" from the array.
  ASSERT_TRUE(run([&] { return cloud->seen().size() == 1; }));
  redeemer.redeem("B");
  ASSERT_TRUE(run([&] { return told.done(); }));
  EXPECT_EQ(1, told.complete);
  EXPECT_EQ("value=second", told.reply);
  // After the second reply the loop turns on, so that a stray callback of the first could still
  // show up; it would raise the sum below to 2.
  turns(20);
  EXPECT_EQ(1, told.complete + told.failed);
  auto seen = cloud->seen();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("ticket=A", sentMembers(seen[0]));
  EXPECT_EQ("ticket=B", sentMembers(seen[1]));
}

// A ticket that cannot be sent (not UTF-8) is refused at once, and the
// redemption it was meant to replace is abandoned all the same.
TEST_F(TicketRedeemerTest, AnUnsendableTicketStillAbandonsTheFirst) {
  // The cloud has a good answer ready, so if A were still sent, it would complete and both checks
  // at the end of the test would fail.
  cloud->answer(std::string(redeemKey) + answer(200, "OK", "", quote("{}")));
  Told told;
  TicketRedeemer redeemer(client.get(), &told);
  redeemer.redeem("A");
  // The loop has not run since redeem("A"), so A is still unsent when the bad ticket throws;
  // abandoning it means that no request leaves at all.
  EXPECT_THROW(redeemer.redeem("\xff"), plat::Exception);
  EXPECT_FALSE(run([&] { return told.done(); }, 2000));
  EXPECT_TRUE(cloud->seen().empty());
}

// Destroying the redeemer while its request is in flight must drop the callback, because told
// would otherwise hear from an object that is gone.
TEST_F(TicketRedeemerTest, DestroyedRedeemerReportsNothing) {
  cloud->answer(std::string(redeemKey) + "{\"status\": 200, \"reason\": \"OK\", \"delay\": 1, " +
                "\"body\": " + quote("{}") + "}");
  Told told;
  auto redeemer = std::make_unique<TicketRedeemer>(client.get(), &told);
  redeemer->redeem("T");
  // Waiting until the cloud has the request makes the reset hit a redemption in flight, not one
  // that was never sent; the delay keeps the answer back meanwhile.
  ASSERT_TRUE(run([&] { return cloud->seen().size() == 1; }));
  redeemer.reset();
  turns(20);
  EXPECT_FALSE(told.done());
}

} // namespace
