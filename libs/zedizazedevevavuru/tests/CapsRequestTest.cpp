// Capabilities requests against the fake cloud: Retry-After waits, node
// switches, redirects, credentials, how the end is reported, and the JSON
// error lists of failed replies.

#include "libs/zedizazedevevavuru/CapsException.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/io/tests/ScriptedProxy.h"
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

const std::string requestBody = "{\"k\": 1}";

std::string httpDate(int64_t secondsFromNow) {
  return http::formatHttpDate(plat::timeNow() + secondsFromNow * plat::TicksPerSecond).c_str();
}

class CapsRequestTest : public capstest::CapsFixture {
protected:
  // A request for /p of the authentication service, owned by the test
  // until its callback destroys it.
  void startRequest(Outcome& out, const char* method = "POST", const std::string& b = requestBody) {
    request = std::make_unique<CapsRequest>(client.get(), CapsClient::AuthService, "/p", &out,
                                            method, bytes(b));
    out.owner = &request;
    request->start();
  }
  void resetCase() {
    cloud->clearSeen();
    clearLog();
    client->recordServiceUri(CapsClient::AuthService, cloud->https("/svc").c_str(), 0, {});
  }

  std::unique_ptr<CapsRequest> request;
};

TEST_F(CapsRequestTest, RetriesRedirectsAndHowTheyEnd) {
  std::string loc = "\"Location\": ";
  std::string ok = answer(200, "OK", "\"Content-Type\": \"application/json\"", quote("{\"a\": 1}"));
  std::string skewed = "\"Date\": \"" + httpDate(-3600) + "\", \"Retry-After\": \"" +
                       httpDate(-3600 + 30) + "\"";
  struct Case {
    const char* name;
    std::string scenario;
    int maxAttempts;
    const char* code;  // null: completes
    const char* message;
    std::vector<std::string> paths;
    std::vector<int> waits;  // -1: between 28000 and 30000
    int nodeSwitches;
    const char* logLine;
  } cases[] = {
    {"429 with Retry-After 120 waits 60000 ms, the third fails",
     "\"POST /svc/p\": " + answer(429, "Too Many", "\"Retry-After\": \"120\""), 6,
     "HTTPTooManyRequests", "Hosted Application error: HTTP Too Many Requests",
     {"/svc/p", "/svc/p", "/svc/p"}, {60000, 60000}, 0, "Retrying request for /p in 60000ms"},
    {"429 without Retry-After fails at once", "\"POST /svc/p\": " + answer(429, "Too Many"), 6,
     "HTTPTooManyRequests", nullptr, {"/svc/p"}, {}, 0, nullptr},
    {"429 with Retry-After -5 offers no delay",
     "\"POST /svc/p\": " + answer(429, "Too Many", "\"Retry-After\": \"-5\""), 6,
     "HTTPTooManyRequests", nullptr, {"/svc/p"}, {}, 0, nullptr},
    {"429 with Retry-After 5abc offers no delay",
     "\"POST /svc/p\": " + answer(429, "Too Many", "\"Retry-After\": \"5abc\""), 6,
     "HTTPTooManyRequests", nullptr, {"/svc/p"}, {}, 0, nullptr},
    {"a past Retry-After date retries at once",
     "\"POST /svc/p\": " +
       answer(429, "Too Many", "\"Retry-After\": \"Sun, 06 Nov 1994 08:49:37 GMT\""),
     6, "HTTPTooManyRequests", nullptr, {"/svc/p", "/svc/p", "/svc/p"}, {0, 0}, 0,
     "Retrying request for /p in 0ms"},
    {"a future Retry-After date is read through the server's clock skew",
     "\"POST /svc/p\": [" + answer(429, "Too Many", skewed) + ", " + ok + "]", 6, nullptr,
     nullptr, {"/svc/p", "/svc/p"}, {-1}, 0, nullptr},
    {"503 with Retry-After 1 retries on the same node",
     "\"POST /svc/p\": [" + answer(503, "Busy", "\"Retry-After\": \"1\"") + ", " + ok + "]", 6,
     nullptr, nullptr, {"/svc/p", "/svc/p"}, {1000}, 0, nullptr},
    {"402 asks for a software update", "\"POST /svc/p\": " + answer(402, "Pay"), 6,
     CapsException::Obsolete, "Hosted Application error: Software update required", {"/svc/p"},
     {}, 0, nullptr},
    {"307 to a bare path goes below the service URI",
     "\"POST /svc/p\": " + answer(307, "Moved", loc + "\"/x\"") + ", \"POST /svc/x\": " + ok, 6,
     nullptr, nullptr, {"/svc/p", "/svc/x"}, {}, 0, "Following redirect to /x"},
    {"308 to a full https URI goes there",
     "\"POST /svc/p\": " + answer(308, "Moved", loc + quote(cloud->https("/other/y"))) +
       ", \"POST /other/y\": " + ok,
     6, nullptr, nullptr, {"/svc/p", "/other/y"}, {}, 0, nullptr},
    {"the sixth redirect in a row fails",
     "\"POST /svc/p\": " + answer(307, "Moved", loc + "\"/p\""), 6, CapsException::BadRedirect,
     "Hosted Application error: Bad redirect",
     {"/svc/p", "/svc/p", "/svc/p", "/svc/p", "/svc/p", "/svc/p"}, {}, 0, "Too many redirects"},
    {"a redirect to plain http is refused",
     "\"POST /svc/p\": " + answer(307, "Moved", loc + quote(cloud->http("/x"))) +
       ", \"POST /x\": " + ok,
     6, CapsException::BadRedirect, nullptr, {"/svc/p"}, {}, 0, "Redirect not secure"},
    {"a redirect without Location fails", "\"POST /svc/p\": " + answer(307, "Moved"), 6,
     CapsException::BadRedirect, nullptr, {"/svc/p"}, {}, 0, "Redirect missing Location header"},
    {"a redirect to another scheme fails",
     "\"POST /svc/p\": " + answer(307, "Moved", loc + "\"ftp://localhost/x\""), 6,
     CapsException::BadRedirect, nullptr, {"/svc/p"}, {}, 0, "Redirect not secure"},
    {"301 is an ordinary status",
     "\"POST /svc/p\": " + answer(301, "Moved", loc + "\"/x\"") + ", \"POST /svc/x\": " + ok, 6,
     "HTTPMovedPermanently", "Hosted Application error: HTTP Moved Permanently", {"/svc/p"}, {},
     0, nullptr},
    // The configuration names no bootstrap server, so the lookup has no
    // other node and reports the error that ended the last one.
    {"500 switches node", "\"POST /svc/p\": " + answer(500, "Oops"), 6,
     "HTTPInternalServerError", "Hosted Application error: HTTP Internal Server Error",
     {"/svc/p"}, {}, 1,
     "Retrying request for /p with a new node, request failed: Hosted Application error: HTTP "
     "Internal Server Error"},
    {"503 with Retry-After -5 switches node",
     "\"POST /svc/p\": " + answer(503, "Busy", "\"Retry-After\": \"-5\""), 6,
     "HTTPServiceUnavailable", nullptr, {"/svc/p"}, {}, 1, nullptr},
    {"a node that drops the connection is left",
     "\"POST /svc/p\": {\"close\": true}", 6, hosted::HostedException::Network, nullptr,
     {"/svc/p"}, {}, 1, nullptr},
    {"500 with no node attempt left reaches isSuccess",
     "\"POST /svc/p\": " + answer(500, "Oops"), 1, "HTTPInternalServerError", nullptr,
     {"/svc/p"}, {}, 0, nullptr},
    {"503 without Retry-After and no node attempt left reaches isSuccess",
     "\"POST /svc/p\": " + answer(503, "Busy"), 1, "HTTPServiceUnavailable", nullptr, {"/svc/p"},
     {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCase();
    cloud->answer(c.scenario);
    plat::Configuration::global()->set("_HostedCapsMaxAttempts",
                                       std::to_string(c.maxAttempts).c_str(), 100);
    Outcome out;
    startRequest(out);
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ(nullptr, request);  // the callback destroyed it
    if (c.code) {
      EXPECT_EQ(1, out.failed);
      EXPECT_EQ(c.code, out.code) << out.message;
      EXPECT_EQ(hosted::HostedException::AreaApplication, out.area);
      if (c.message) {
        EXPECT_EQ(c.message, out.message);
      }
    } else {
      EXPECT_EQ(1, out.complete) << out.message;
      EXPECT_EQ("{\"a\": 1}", out.body);
      EXPECT_EQ("application/json", out.contentType);
    }
    EXPECT_EQ(c.paths, paths());
    for (const cloudtest::Seen& s : cloud->seen()) {
      EXPECT_EQ("POST", s.field("method"));
      EXPECT_EQ(requestBody, s.body());
      EXPECT_EQ("<none>", s.header("Authorization"));
    }
    if (!c.waits.empty() && c.waits[0] == -1) {
      ASSERT_EQ(1u, waits.size());
      EXPECT_LE(28000, waits[0]);
      EXPECT_GE(30000, waits[0]);
    } else {
      EXPECT_EQ(c.waits, waits);
    }
    EXPECT_EQ(c.nodeSwitches, nodeSwitches);
    // A node left behind is forgotten: the next request looks again.
    EXPECT_EQ(c.nodeSwitches == 0, client->getServiceUri(CapsClient::AuthService) != nullptr);
    if (c.logLine) {
      EXPECT_TRUE(capsLog.has(c.logLine));
    }
  }
}

TEST_F(CapsRequestTest, RetryAfterWaitsOnTheMonotonicClock) {
  autoAdvance = false;
  cloud->answer("\"GET /svc/p\": [" + answer(429, "Too Many", "\"Retry-After\": \"120\"") + ", " +
                answer(200, "OK") + "]");
  Outcome out;
  startRequest(out, "GET", "");
  ASSERT_TRUE(run([&] { return !waits.empty(); }));
  EXPECT_EQ(std::vector<int>{60000}, waits);
  clock.advanceMs(59999);
  turns(20);
  EXPECT_EQ(1u, cloud->seen().size());
  EXPECT_FALSE(out.done());
  clock.advanceMs(1);
  ASSERT_TRUE(run([&] { return out.done(); }));
  EXPECT_EQ(1, out.complete) << out.message;
  EXPECT_EQ("", out.body);
  EXPECT_EQ("<null>", out.contentType);
  EXPECT_EQ((std::vector<std::string>{"/svc/p", "/svc/p"}), paths());
  EXPECT_EQ("<none>", cloud->seen()[0].header("Content-Type"));
}

TEST(CapsRetryAfter, Delay) {
  int64_t now = plat::timeNow();
  int64_t whole = now - now % plat::TicksPerSecond;
  auto date = [&](int64_t ticksFromWhole) {
    return std::string(http::formatHttpDate(whole + ticksFromWhole).c_str());
  };
  int64_t s = plat::TicksPerSecond;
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
  EXPECT_EQ(-1, CapsRequest::retryAfterMs(nullptr, 0, now));
}

// ------------------------------------------------------------ credentials

struct TestValidator : CapsCredProvider::Validator {
  bool accepts = true;
  int succeeded_ = 0, failed_ = 0;
  CapsCredProvider::Outcome* lastOutcome = nullptr;
  bool accept(CapsRequest*) override { return accepts; }
  void failed(CapsCredProvider::Outcome* o) override {
    failed_++;
    lastOutcome = o;
  }
  void succeeded() override { succeeded_++; }
};

struct CountedOutcome : CapsCredProvider::Outcome {
  explicit CountedOutcome(int& live_) : live(live_) { live++; }
  ~CountedOutcome() override { live--; }
  int& live;
};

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
    failure = e.code;
    return std::make_unique<CountedOutcome>(live);
  }
};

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
  for (const char* p : {"/p", "/no"}) {
    SCOPED_TRACE(p);
    resetCase();
    Outcome out;
    CapsRequest r(&provider, CapsClient::AuthService, p, &out, true, "GET", bytes(""));
    r.start();
    ASSERT_TRUE(run([&] { return out.done(); }));
    EXPECT_EQ("Bearer pt", cloud->seen().at(0).header("Authorization"));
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
  EXPECT_EQ(3, provider.outcomes);
}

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
    EXPECT_EQ("<none>", cloud->seen().at(0).header("Authorization"));
  }
}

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
  autoAdvance = false;
  Outcome out;
  startRequest(out, "GET", "");
  ASSERT_TRUE(run([&] { return !waits.empty(); }));
  request.reset();  // while its retry timer runs
  clock.advanceMs(5000);
  turns(20);
  EXPECT_FALSE(out.done());
  EXPECT_EQ(1u, cloud->seen().size());
}

TEST_F(CapsRequestTest, RefusingProxyIsNotRetried) {
  proxypeer::ScriptedProxy proxy(
    "connect_proxy.py", {"--reply", "HTTP/1.1 407 Proxy Authentication Required\n"
                                    "Proxy-Authenticate: Basic realm=x\n\n"});
  ASSERT_TRUE(proxy.ok());
  cloud->answer("\"GET /svc/p\": " + answer(200, "OK"));
  setenv("https_proxy", proxy.endpoint().c_str(), 1);
  Outcome out;
  startRequest(out, "GET", "");
  bool ended = run([&] { return out.done(); });
  unsetenv("https_proxy");
  ASSERT_TRUE(ended);
  EXPECT_EQ(hosted::HostedException::Network, out.code) << out.message;
  EXPECT_EQ("AuthenticationRequired", out.proxyReason) << out.message;
  EXPECT_EQ(0, nodeSwitches);
  EXPECT_EQ(1u, proxy.received().size());
  EXPECT_TRUE(cloud->seen().empty());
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
    EXPECT_EQ(c.codes, list(CapsRequest::conflictCodes(c.error, b, c.contentType)));
    EXPECT_EQ(c.fields, list(CapsRequest::badRequestFields(c.error, b, c.contentType)));
  }
}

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
