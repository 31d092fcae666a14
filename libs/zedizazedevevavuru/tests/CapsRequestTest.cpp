// Capabilities requests on a known node of the fake cloud: the Retry-After
// wait on the clock, the delay rule, credentials and their providers, a
// request destroyed while it waits, and the JSON error lists of failed
// replies. The cases of a request's end are in CapsEndToEndTest.cpp.

#include "libs/zedizazedevevavuru/CapsException.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using capstest::answer;
using capstest::bytes;
using capstest::Outcome;
using capstest::quote;
using zedizazedevevavuru::CapsClient;
using zedizazedevevavuru::CapsCredProvider;
using zedizazedevevavuru::CapsException;
using zedizazedevevavuru::CapsRequest;

// Runs CapsRequest against the fake cloud and checks what its callback, credential provider and
// validator are told. A test scripts replies by method and path, starts a request, then turns the
// event loop with run() until the Outcome is done or a wait has been announced. Time is the
// fixture's fake clock: announced waits pass at once unless autoAdvance is off, and then the test
// moves the clock itself. The delay rule, the error lists and the exception texts need no cloud
// and are checked as plain tables through CapsRequest's static functions and CapsException.
const std::string requestBody = "{\"k\": 1}";

// Fixture for tests that need the client. The request can live in the member, where the callback
// may destroy it, or on the test's stack, where the scope does.
class CapsRequestTest : public capstest::CapsFixture {
protected:
  // A request for /p of the authentication service, owned by the test
  // until its callback destroys it.
  void startRequest(Outcome& out, const char* method = "POST", const std::string& b = requestBody) {
    // The request reports to out by pointer, so it has to end or be reset before out leaves the
    // test's scope.
    request = std::make_unique<CapsRequest>(client.get(), CapsClient::AuthService, "/p", &out,
                                            method, bytes(b));
    // Set before start, so that whenever the callback comes it finds the owner and destroys the
    // request from inside the call.
    out.owner = &request;
    request->start();
  }
  // Lets several cases share one cloud. The seen requests and the log are emptied, so index 0 and
  // the counts belong to the current case, and the service is recorded at /svc again, as SetUp
  // did, so that each case starts from the same address.
  void resetCase() {
    cloud->clearSeen();
    clearLog();
    client->recordServiceUri(CapsClient::AuthService, cloud->https("/svc").c_str(), 0, {});
  }

  std::unique_ptr<CapsRequest> request;
};

// The first GET gets a 429 and the second a 200, so a finished request proves exactly one retry to
// the same path.
TEST_F(CapsRequestTest, RetryAfterWaitsOnTheMonotonicClock) {
  // With the automatic advance on, run() would move the clock past the wait as soon as it was
  // logged, and the moment of the retry could not be checked.
  autoAdvance = false;
  cloud->answer("\"GET /svc/p\": [" + answer(429, "Too Many", "\"Retry-After\": \"120\"") + ", " +
                answer(200, "OK") + "]");
  Outcome out;
  startRequest(out, "GET", "");
  ASSERT_TRUE(run([&] { return !waits.empty(); }));
  // The header asks for 120 s but the announced wait is 60000 ms. The delay rule alone gives
  // 120000 for this value (see the Delay test), so the request shortens the wait after applying
  // it.
  EXPECT_EQ(std::vector<int>{60000}, waits);
  clock.advanceMs(59999);
  // One millisecond is still missing. The extra turns give a timer that fires too early the chance
  // to send its request, which the next check would count.
  turns(20);
  EXPECT_EQ(1u, cloud->seen().size());
  EXPECT_FALSE(out.done());
  clock.advanceMs(1);
  ASSERT_TRUE(run([&] { return out.done(); }));
  EXPECT_EQ(1, out.complete) << out.message;
  EXPECT_EQ("", out.body);
  EXPECT_EQ("<null>", out.contentType);
  EXPECT_EQ((std::vector<std::string>{"/svc/p", "/svc/p"}), cloud->paths());
  // A GET with an empty body is sent without a content type; requestBody is only the default of
  // startRequest.
  EXPECT_EQ("<none>", cloud->seen()[0].header("Content-Type"));
}

// A delay is a count of seconds or an HTTP date. The result is in milliseconds, and -1 means that
// the value gives no usable delay, which differs from 0, retry at once.
TEST(CapsRetryAfter, Delay) {
  int64_t now = plat::timeNow();
  // HTTP dates carry whole seconds only. Starting from a whole second keeps formatHttpDate from
  // dropping a fraction, so the expected milliseconds are exact.
  int64_t whole = now - now % plat::TicksPerSecond;
  auto date = [&](int64_t ticksFromWhole) {
    return std::string(http::formatHttpDate(whole + ticksFromWhole).c_str());
  };
  int64_t s = plat::TicksPerSecond;
  // Seconds that fit an int but overflow as milliseconds are clamped: 2147483 gives 2147483000,
  // while 2147484 would give 2147484000 and becomes 2147483647. One above the int range,
  // 2147483648, is refused with -1. For dates the delay is date + skew - now, never below 0: a
  // date 3570 s in the past with a skew of 3600 s leaves 30 s. 215 days are 18576000000 ms and are
  // clamped too.
  struct {
    std::string value;
    int64_t skew;
    int64_t now;
    int ms;
  } cases[] = {
    {"0", 0, now, 0},
    {"120", 0, now, 120000},
    {"2147483", 0, now, 2147483000},
    {"2147484", 0, now, 2147483647},
    {"2147483647", 0, now, 2147483647},
    {"2147483648", 0, now, -1},
    {"-5", 0, now, -1},
    {"5abc", 0, now, -1},
    {"", 0, now, -1},
    {"soon", 0, now, -1},
    {date(-10 * s), 0, whole, 0},
    {date(0), 0, whole, 0},
    {date(30 * s), 0, whole, 30000},
    {date(30 * s), 0, whole + 1, 30000},  // 1 tick short of 30 s: rounded up
    {date(30 * s), 0, whole + 10000, 29999},
    {date(30 * s), -3600 * s, whole, 0},
    {date(-3600 * s + 30 * s), 3600 * s, whole, 30000},
    {date(215 * 86400 * s), 0, whole, 2147483647},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.ms, CapsRequest::retryAfterMs(c.value.c_str(), c.skew, c.now)) << c.value;
  // Null stands for a reply without the header. It is outside the table because value is a
  // std::string, which cannot be made from null.
  EXPECT_EQ(-1, CapsRequest::retryAfterMs(nullptr, 0, now));
}

// ------------------------------------------------------------ credentials

struct TestValidator : CapsCredProvider::Validator {
  bool accepts = true;
  int succeeded_ = 0, failed_ = 0;
  // Compare this with null only. The outcome is destroyed when the request ends, so the pointer
  // dangles by the time a test looks at it.
  CapsCredProvider::Outcome* lastOutcome = nullptr;
  bool accept(CapsRequest*) override { return accepts; }
  void failed(CapsCredProvider::Outcome* o) override {
    failed_++;
    lastOutcome = o;
  }
  void succeeded() override { succeeded_++; }
};

// Raises the counter while it exists, so a test can see whether the request destroyed the outcome
// it was given. The counter is held by reference and must outlive the object.
struct CountedOutcome : CapsCredProvider::Outcome {
  explicit CountedOutcome(int& live_) : live(live_) { live++; }
  ~CountedOutcome() override { live--; }
  int& live;
};

// Offers a bearer token or nothing. A null token makes both getters return false, which is how a
// test creates missing credentials.
struct TestProvider : CapsCredProvider {
  TestProvider(CapsClient* c, Validator* v) : CapsCredProvider(c, v) {}
  const char* token = nullptr;
  int outcomes = 0, live = 0;
  std::string failure;
  bool getBearerToken(plat::String& t) override {
    if (!token) return false;
    t = plat::String(token);
    return true;
  }
  bool getUserPassword(plat::String&, plat::String&) override { return false; }
  std::unique_ptr<Outcome> onSuccess(CapsRequest*) override {
    outcomes++;
    return std::make_unique<CountedOutcome>(live);
  }
  std::unique_ptr<Outcome> onFailure(CapsRequest*, const hosted::HostedException& e) override {
    outcomes++;
    // Stays empty unless onFailure runs, so a test can tell which of the two hooks made the
    // outcome.
    failure = e.code;
    return std::make_unique<CountedOutcome>(live);
  }
};

// First the request's own setters, then a provider whose validator is told about the end. Both
// must show up in the Authorization header that the cloud received.
TEST_F(CapsRequestTest, CredentialsFromTheSettersAndProviders) {
  cloud->answer("\"GET /svc/p\": " + answer(200, "OK") + ", \"GET /svc/no\": " +
                answer(403, "Forbidden"));
  struct {
    const char* name;
    std::function<void(CapsRequest&)> setUp;
    const char* authorization;
  } setters[] = {
    {"bearer token", [](CapsRequest& r) { r.setBearerToken("tok"); }, "Bearer tok"},
    {"user and password", [](CapsRequest& r) { r.setUserPassword("u", "pw"); }, "Basic dTpwdw=="},
  };
  for (auto& c : setters) {
    SCOPED_TRACE(c.name);
    resetCase();
    Outcome out;
    // On the stack, so out.owner stays null and the callback leaves the request alone. It is
    // declared after out and therefore destroyed before it.
    CapsRequest r(client.get(), CapsClient::AuthService, "/p", &out, "GET", bytes(""));
    c.setUp(r);
    r.start();
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ(1, out.complete) << out.message;
    ASSERT_EQ(1u, cloud->seen().size());
    EXPECT_EQ(c.authorization, cloud->seen()[0].header("Authorization"));
  }

  // A provider's validator takes part in the end of a request that carried
  // its credentials; its outcome object is destroyed with the end.
  TestValidator validator;
  TestProvider provider(client.get(), &validator);
  provider.token = "pt";
  // /p is answered with 200 and /no with 403, which Outcome's default accept refuses. One pass
  // ends in success and the other in failure, and the counts after the loop cover both.
  for (const char* p : {"/p", "/no"}) {
    SCOPED_TRACE(p);
    resetCase();
    Outcome out;
    CapsRequest r(&provider, CapsClient::AuthService, p, &out, true, "GET", bytes(""));
    r.start();
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ("Bearer pt", cloud->seen().at(0).header("Authorization"));
    // The provider made an outcome for this request, and it is already gone although r is still in
    // scope.
    EXPECT_EQ(0, provider.live);
  }
  EXPECT_EQ(1, validator.succeeded_);
  EXPECT_EQ(1, validator.failed_);
  EXPECT_NE(nullptr, validator.lastOutcome);
  EXPECT_EQ(2, provider.outcomes);
  EXPECT_EQ("", provider.failure);  // a refused status is a received response

  // A validator that does not accept the request is not told.
  validator.accepts = false;
  resetCase();
  Outcome out;
  CapsRequest r(&provider, CapsClient::AuthService, "/p", &out, true, "GET", bytes(""));
  r.start();
  ASSERT_TRUE(run([&] { return out.done(); }));
  EXPECT_EQ(1, validator.succeeded_);
  // The provider is still asked for an outcome, so its count goes from 2 to 3 while the
  // validator's count stays at 1.
  EXPECT_EQ(3, provider.outcomes);
}

// A request with credentials follows a redirect whose scheme is written in
// capitals (schemes ignore case) and takes its credentials along.
TEST_F(CapsRequestTest, CredentialsFollowHttpsRedirectsInAnyCase) {
  std::string upper = cloud->https("/svc/x");
  // Replaces just the five letters of the scheme; host, port and path stay as the fake cloud gave
  // them.
  upper.replace(0, 5, "HTTPS");
  cloud->answer("\"GET /svc/p\": " + answer(307, "Moved", "\"Location\": " + quote(upper)) +
                ", \"GET /svc/x\": " + answer(200, "OK"));
  Outcome out;
  CapsRequest r(client.get(), CapsClient::AuthService, "/p", &out, "GET", bytes(""));
  r.setBearerToken("tok");
  r.start();
  ASSERT_TRUE(run([&] { return out.done(); }));
  EXPECT_EQ(1, out.complete) << out.message;
  EXPECT_EQ((std::vector<std::string>{"/svc/p", "/svc/x"}), cloud->paths());
  for (const cloudtest::Seen& s : cloud->seen()) EXPECT_EQ("Bearer tok", s.header("Authorization"));
}

// The provider has no token. The bool argument after the callback decides whether that fails the
// request or lets it go out without credentials.
TEST_F(CapsRequestTest, MissingCredentials) {
  cloud->answer("\"GET /svc/p\": " + answer(200, "OK"));
  TestValidator validator;
  TestProvider provider(client.get(), &validator);

  // Required: the failure comes from a timer, never from inside start,
  // and nothing is sent.
  {
    Outcome out;
    request = std::make_unique<CapsRequest>(&provider, CapsClient::AuthService, "/p", &out, true,
                                            "GET", bytes(""));
    out.owner = &request;
    request->start();
    // Checked before the loop turns: a failure reported from inside start would destroy the
    // request while its own method was still running.
    EXPECT_FALSE(out.done());
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ(CapsException::NoCreds, out.code);
    EXPECT_EQ("Hosted Application error: Credentials required but not available", out.message);
    EXPECT_EQ(hosted::HostedException::AreaApplication, out.area);
    EXPECT_TRUE(cloud->seen().empty());
    EXPECT_EQ(0, provider.outcomes);  // no credentials were applied
  }
  // Not required: sent without them.
  {
    Outcome out;
    CapsRequest r(&provider, CapsClient::AuthService, "/p", &out, false, "GET", bytes(""));
    r.start();
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ(1, out.complete) << out.message;
    // The first request sent nothing, so index 0 is this one even without resetCase.
    EXPECT_EQ("<none>", cloud->seen().at(0).header("Authorization"));
  }
}

// A setter takes the same single place as a provider given to the constructor, so a second source
// of either kind fails the assertion. EXPECT_DEATH runs its statement in a child process, so both
// requests here survive unchanged; neither is ever started.
TEST_F(CapsRequestTest, OneProviderPerRequest) {
  Outcome out;
  CapsRequest r(client.get(), CapsClient::AuthService, "/p", &out, "GET", bytes(""));
  r.setBearerToken("a");
  EXPECT_DEATH(r.setUserPassword("u", "p"), "!credPdr");
  TestProvider provider(client.get(), nullptr);
  CapsRequest withProvider(&provider, CapsClient::AuthService, "/p", &out, false, "GET", bytes(""));
  EXPECT_DEATH(withProvider.setBearerToken("a"), "!credPdr");
}

TEST_F(CapsRequestTest, DestroyedRequestReportsNothing) {
  cloud->answer("\"GET /svc/p\": " + answer(429, "Too Many", "\"Retry-After\": \"5\""));
  // Keeps the retry timer pending. Otherwise run() would pass the 5 s itself before the request is
  // destroyed.
  autoAdvance = false;
  Outcome out;
  startRequest(out, "GET", "");
  ASSERT_TRUE(run([&] { return !waits.empty(); }));
  request.reset();  // while its retry timer runs
  // Exactly the 5 s asked for. A timer that outlived its request would be due now and would send a
  // second GET or report to out.
  clock.advanceMs(5000);
  turns(20);
  EXPECT_FALSE(out.done());
  EXPECT_EQ(1u, cloud->seen().size());
}

// --------------------------------------------------------- error lists

TEST(CapsErrorLists, ConflictCodesAndBadRequestFields) {
  hosted::HostedException conflict(hosted::HostedException::AreaApplication, http::HttpError(409),
                                   nullptr);
  hosted::HostedException badRequest(hosted::HostedException::AreaApplication,
                                     http::HttpError(400), nullptr);
  hosted::HostedException notFound(hosted::HostedException::AreaApplication,
                                   http::HttpError(404), nullptr);
  std::string errors =
    "{\"errors\": [{\"code\": \"a\", \"field\": \"f\"}, {\"x\": 1}, {\"code\": \"b\"}, "
    "{\"code\": \"a\", \"field\": \"g\"}]}";
  auto list = [](const plat::StringSet& s) {
    std::string out;
    for (const plat::String& v : s) out += std::string(out.empty() ? "" : ",") + v.c_str();
    return out;
  };
  struct {
    // A reference to one of the exceptions above, which therefore have to outlive the table.
    const hosted::HostedException& error;
    std::string body;
    const char* contentType;
    const char* codes;
    const char* fields;
  } cases[] = {
    {conflict, errors, "application/json", "a,b", ""},
    {conflict, errors, nullptr, "a,b", ""},
    {badRequest, errors, "application/json; charset=utf-8", "", "f,g"},
    {notFound, errors, "application/json", "", ""},
    {conflict, "not json", "application/json", "", ""},
    {conflict, errors, "text/html", "", ""},
    {conflict, "{\"other\": []}", nullptr, "", ""},
    {conflict, "{\"errors\": {\"code\": \"a\"}}", nullptr, "", ""},
    {conflict, "{\"errors\": [{\"code\": 5}]}", nullptr, "", ""},
    {conflict, "[]", nullptr, "", ""},
    {conflict, "", nullptr, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.body);
    plat::MBuf<unsigned char> b = bytes(c.body);
    // Every row goes through both functions, so a conflict must also yield no fields and a bad
    // request no codes.
    EXPECT_EQ(c.codes, list(CapsRequest::conflictCodes(c.error, b, c.contentType)));
    EXPECT_EQ(c.fields, list(CapsRequest::badRequestFields(c.error, b, c.contentType)));
  }
}

// A code without a text of its own gets the general message with nothing added, yet the exception
// still carries the code as given.
TEST(CapsErrors, Codes) {
  struct {
    const char* code;
    const char* message;
  } cases[] = {
    {"CAPSObsolete", "Hosted Application error: Software update required"},
    {"CAPSBadRedirect", "Hosted Application error: Bad redirect"},
    {"CAPSNoCreds", "Hosted Application error: Credentials required but not available"},
    {"CAPSOther", "Hosted Application error"},
  };
  for (auto& c : cases) {
    CapsException e(c.code);
    EXPECT_STREQ(c.code, e.code);
    EXPECT_STREQ(c.message, e.message);
    EXPECT_EQ(hosted::HostedException::AreaApplication, e.area);
    EXPECT_STREQ("Hosted", e.typeName);
  }
}

} // namespace
