// The service address lookup: the bootstrap order per host name, the
// cached address, the attempt limit, the override, configurations without
// new addresses or without the product, and where fetching ends; against
// the fake cloud.

#include "libs/hosted/HostedBootstrapInfo.h"

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/HostedBootstrapException.h"
#include "libs/hosted/VendorConfig.h"
#include "libs/hosted/tests/BootstrapTestUtil.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using btptest::BootstrapDesc;
using btptest::ParamSetting;
using hosted::HostedBootstrapInfo;
using hosted::HostedException;

// The override settings, the expected log line and the expected order below spell this key out
// literally, so changing it means changing those too.
const char* const product = "zz/test-uris";

// Records what a lookup reports. Results add up over several starts, so a test can compare the
// whole sequence of addresses and the number of failures.
struct Answers : hosted::HostedBootstrapInfoCallback {
  std::vector<std::string> uris;
  int failures = 0;
  std::string code, message;
  std::function<void()> then;  // runs inside each call
  void serviceUriReady(const char* uri) override {
    // The address is copied before then runs, because then may destroy the lookup that is making
    // this call.
    uris.push_back(uri);
    if (then) then();
  }
  void bootstrapFailed(const HostedException& e) override {
    failures++;
    // As above, code and message are copied before then can destroy the caller. They hold the
    // latest failure only.
    code = e.code;
    message = e.message;
    if (then) then();
  }
  // Counts both outcomes, so a test can wait for an answer without knowing whether it will be an
  // address or a failure.
  int calls() const { return (int)uris.size() + failures; }
};

class HostedBootstrapInfoTest : public btptest::BootstrapFixture {
protected:
  void makeLookup(Answers& out) {
    lookup = std::make_unique<HostedBootstrapInfo>(context.get(), client.get(), &out, product);
  }
  // Asks for the next address and runs until the answer.
  void next(Answers& out, const HostedException* lastError = nullptr) {
    // Earlier answers stay in out, so the wait is for the count to grow, not for it to be above
    // zero.
    int before = out.calls();
    lookup->start(lastError, 0);
    // The idle test is constantly true, so the fake clock moves 10 ms on each unfinished turn,
    // even with a request in flight. Timers of the lookup therefore run out without real waiting.
    ASSERT_TRUE(pump([&] { return out.calls() > before; }, [] { return true; }));
  }
  std::unique_ptr<HostedBootstrapInfo> lookup;
};

// The error a user reports for an address it could not use.
HostedException userError(const char* text) {
  // The code and text are unlike those the lookup makes itself, so a test can tell the user's
  // error handed back from a generic one.
  return HostedException(HostedException::AreaApplication, "Refused", text);
}

// For comparisons where the order in which addresses are handed out is not part of what is tested.
// It sorts its own copy.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Uses only the static functions with a fixed host name, so it needs neither a context nor the
// fake cloud and can pin exact addresses.
TEST(HostedBootstrapInfoOrder, OneHostNameOneOrderWithCacheAndLimit) {
  hosted::BootstrapConfig builtIn;
  for (const char* b : {"https://s1/b", "https://s2/b", "https://s3/b", "https://s4/b"})
    builtIn.bootstrapUris.emplace_back(b);
  builtIn.configCount = 3;
  uint64_t seed = HostedBootstrapInfo::seedOf("buildhost");
  // A limit of 100 is far above the four servers, so nothing is cut. Each server gives one entry
  // with one document number from 0 to 2.
  std::vector<std::string> list = HostedBootstrapInfo::bootstrapList(builtIn, nullptr, seed, 100);
  // Pinned: a change of the order or of the document numbers shows here.
  std::vector<std::string> pinned{"https://s2/b/1", "https://s3/b/0", "https://s4/b/0",
                                  "https://s1/b/2"};
  EXPECT_EQ(pinned, list);
  EXPECT_EQ(list, HostedBootstrapInfo::bootstrapList(builtIn, nullptr, seed, 100));
  EXPECT_EQ(HostedBootstrapInfo::seedOf(""), HostedBootstrapInfo::seedOf(nullptr));

  // A valid cached address is fetched first (taken from the end) and its
  // server has no entry of its own.
  std::vector<std::string> cached =
    HostedBootstrapInfo::bootstrapList(builtIn, "https://s2/b/0", seed, 100);
  // Still four entries: the cached address takes the place of the server's own entry instead of
  // adding a fifth.
  ASSERT_EQ(4u, cached.size());
  EXPECT_EQ("https://s2/b/0", cached.back());
  for (size_t i = 0; i + 1 < cached.size(); i++)
    EXPECT_EQ(std::string::npos, cached[i].find("https://s2/")) << cached[i];

  // Over the limit the entries at the start, fetched last, are dropped.
  struct {
    int limit;
    const char* cachedUri;
  } cases[] = {{2, nullptr}, {1, nullptr}, {2, "https://s2/b/0"}, {1, "https://s2/b/0"}};
  for (auto& c : cases) {
    std::vector<std::string> all = HostedBootstrapInfo::bootstrapList(builtIn, c.cachedUri, seed, 100);
    std::vector<std::string> cut =
      HostedBootstrapInfo::bootstrapList(builtIn, c.cachedUri, seed, c.limit);
    EXPECT_EQ(std::vector<std::string>(all.end() - c.limit, all.end()), cut) << c.limit;
  }
}

TEST_F(HostedBootstrapInfoTest, ListFollowsTheHostNameAndTheAttemptLimit) {
  makeContext(BootstrapDesc{bases({"/a", "/b", "/c", "/d"}), 3});
  const hosted::BootstrapConfig& builtIn = *context->vendorConfig->bootstrapConfig;
  // The seed comes from the real host name here, so the expected list has to be computed; it
  // differs between machines.
  uint64_t seed = HostedBootstrapInfo::seedOf(os::getHostName().get());
  for (const char* limit : {"6", "2"}) {
    ParamSetting setting("_HostedBootstrapMaxAttempts", limit);
    Answers out;
    makeLookup(out);
    lookup->start(nullptr, 0);
    // Checked before the loop runs, while no entry has been taken from the list yet.
    EXPECT_EQ(HostedBootstrapInfo::bootstrapList(builtIn, nullptr, seed, atoi(limit)),
              lookup->pendingBootstrap());
    // Limit 6 exceeds the four servers and leaves all 4; limit 2 leaves 2.
    EXPECT_EQ(std::min(4, atoi(limit)), (int)lookup->pendingBootstrap().size());
    // One answer at a time.
    EXPECT_DEATH(lookup->start(nullptr, 0), "!request.get\\(\\) && !fetchTimer.isStarted\\(\\)");
    // The start is still pending, and out goes out of scope at the end of this round.
    lookup->cancel();
  }
}

TEST_F(HostedBootstrapInfoTest, CacheFirstThenNoNewValuesReportsTheUsersError) {
  makeContext(BootstrapDesc{bases({"/a", "/b", "/c"}), 2});
  // Signed, because fillCache needs a signed document to fill the cache.
  std::string doc = document(
    "svc.bed", BootstrapDesc{{}, 1, "", {{product, "https://s1.test/;https://s2.test/"}}, true});
  // Every document number gets the same answer, since the host name decides which number is asked
  // of each server.
  cloud->answer(same({"/a/0", "/a/1", "/b/0", "/b/1", "/c/0", "/c/1"}, doc));
  ASSERT_TRUE(btptest::fillCache(mgr, context.get(), client.get(), cloud->https("/b/1")));
  // Filling the cache has already caused traffic, so later checks count from here.
  size_t before = cloud->seen().size();
  filetest::LogCapture log("HostedBootstrapInfo");

  Answers out;
  makeLookup(out);
  next(out);
  const std::vector<std::string>& pending = lookup->pendingBootstrap();
  ASSERT_EQ(2u, pending.size());  // the cached one was taken
  for (const std::string& u : pending) EXPECT_EQ(std::string::npos, u.find("/b/")) << u;
  // Served from the cache, without traffic.
  EXPECT_EQ(before, cloud->seen().size());
  next(out, nullptr);
  HostedException second = userError("second address refused");
  ASSERT_EQ(2u, out.uris.size()) << out.message;
  EXPECT_EQ(sorted({"https://s1.test/", "https://s2.test/"}), sorted(out.uris));
  EXPECT_EQ(600u, lookup->maxBackoffSecs());
  // The parameter keeps the list as the document wrote it, though its addresses are handed out one
  // at a time.
  EXPECT_STREQ("https://s1.test/;https://s2.test/",
               lookup->parameters().at(plat::String(product)).c_str());

  // The cache's configuration did not end the fetching: the next server
  // is asked, and its configuration lists only addresses handed out.
  next(out, &second);
  // One request in all since the cache was filled: the second address came from the configuration
  // already held, and only this third start went to a server.
  EXPECT_EQ(before + 1, cloud->seen().size());
  EXPECT_EQ(1, out.failures);
  EXPECT_EQ("Refused", out.code);
  EXPECT_EQ(std::string(second.message), out.message);
  EXPECT_TRUE(log.has("Ignoring config with no new values"));
  // That server's configuration ended the fetching.
  EXPECT_TRUE(lookup->pendingBootstrap().empty());
}

TEST_F(HostedBootstrapInfoTest, ServerConfigurationEndsFetchingAndGenericFailure) {
  makeContext(BootstrapDesc{bases({"/a", "/b", "/c"}), 1});
  // Nothing is put in the cache beforehand, so this configuration comes from a server. That is why
  // the list is empty after one answer, with two servers never asked.
  std::string doc = document("svc.bed", BootstrapDesc{{}, 1, "", {{product, "https://s1.test/"}}});
  cloud->answer(same({"/a/0", "/b/0", "/c/0"}, doc));
  Answers out;
  makeLookup(out);
  next(out);
  EXPECT_EQ(std::vector<std::string>{"https://s1.test/"}, out.uris) << out.message;
  EXPECT_TRUE(lookup->pendingBootstrap().empty());
  HostedException refused = userError("no route");
  next(out, &refused);
  // The second start fails without another request, as no server is left to ask.
  EXPECT_EQ(1u, cloud->seen().size());
  EXPECT_EQ("Refused", out.code);
  // Without an error of the user's: the generic one.
  next(out, nullptr);
  // The error given to the previous start is not remembered: each start reports the one passed to
  // it.
  EXPECT_EQ(HostedException::ConfigPkg, out.code);
  EXPECT_EQ("Hosted Configuration error: Invalid Bootstrap package", out.message);
}

TEST_F(HostedBootstrapInfoTest, OverrideComesFirstAndOnce) {
  ParamSetting setting("_HostedBootstrapInfoOverride",
                       "other=https://x.test/;zz/test-uris=https://b.test/;"
                       "zz/test-uris=https://c.test/;zz/test-uris=https://b.test/;noequals");
  makeContext(BootstrapDesc{bases({"/a"}), 1});
  cloud->answer(same({"/a/0"}, document("svc.bed", BootstrapDesc{{}, 1, "",
                                                                 {{product, "https://b.test/;https://s1.test/;;https://s1.test/"}}})));
  Answers out;
  makeLookup(out);
  HostedException refused = userError("refused");
  next(out);
  // Start 1 gives b, start 2 c and start 3 s1. The document's b was already handed out, and its
  // empty and repeated entries add nothing, so start 4 fails with the user's error.
  for (int i = 0; i < 3; i++) next(out, &refused);
  EXPECT_EQ((std::vector<std::string>{"https://b.test/", "https://c.test/", "https://s1.test/"}),
            out.uris);
  EXPECT_EQ(1, out.failures);
  EXPECT_EQ("Refused", out.code);
}

TEST_F(HostedBootstrapInfoTest, MissingProductFailsButKeepsTheOverride) {
  filetest::LogCapture log("HostedBootstrapInfo");
  makeContext(BootstrapDesc{bases({"/a"}), 1});
  cloud->answer(same({"/a/0"}, document("other.bed", BootstrapDesc{{}, 1, "", {{"zz/else", "https://e/"}}})));
  Answers out;
  makeLookup(out);
  {
    // The setting ends before the second start, so the address handed out then must be one the
    // lookup kept from the first.
    ParamSetting setting("_HostedBootstrapInfoOverride", "zz/test-uris=https://o.test/");
    next(out);
  }
  EXPECT_EQ(1, out.failures);
  EXPECT_EQ(hosted::HostedBootstrapException::NoBootstrap, out.code);
  EXPECT_EQ("Hosted Bootstrap error: Invalid Bootstrap config for product", out.message);
  EXPECT_TRUE(log.has("Ignoring config with missing parameter zz/test-uris"));
  // The override address stays for the next start.
  next(out, nullptr);
  EXPECT_EQ(std::vector<std::string>{"https://o.test/"}, out.uris);
}

TEST_F(HostedBootstrapInfoTest, FailingServersAreSkippedAndTheLastFailureReported) {
  filetest::LogCapture log("HostedBootstrapInfo");
  makeContext(BootstrapDesc{bases({"/a", "/b"}), 1});
  cloud->answer("\"GET /a/0\": {\"close\": true}, \"GET /b/0\": " +
                cloudtest::status(403, "Forbidden"));
  Answers out;
  makeLookup(out);
  // Called directly instead of through next, so that the list can be read while it is still whole.
  // Entries are taken from the end, so the front one is fetched last.
  lookup->start(nullptr, 0);
  // The server fetched last decides the error reported.
  bool bLast = lookup->pendingBootstrap().front().find("/b/") != std::string::npos;
  ASSERT_TRUE(pump([&] { return out.calls() > 0; }, [] { return true; }));
  // The first failure is not reported; the lookup goes on to the other server, and one call comes
  // after both have failed.
  EXPECT_EQ(2u, cloud->seen().size());
  EXPECT_EQ(bLast ? "HTTPForbidden" : HostedException::Network, out.code) << out.message;
  EXPECT_TRUE(log.has("Bootstrap network failure"));
  EXPECT_TRUE(log.has("Bootstrap failed: Hosted Bootstrap error"));
}

TEST_F(HostedBootstrapInfoTest, LongAddressListIsTakenInOnePass) {
  // An unsigned document (accepted over https) within the client's 1 MB
  // body limit whose product entry lists 140000 short entries, the first
  // ten twice.
  std::string list;
  // The list has 868910 bytes: 868890 for the numbers 0 to 139999 with their separators, and 20
  // for the repeated 0 to 9.
  for (int i = 0; i < 140010; i++) list += std::to_string(i % 140000) + ";";
  auto text = [](const std::string& s) { return hosted::BedRef(new hosted::BedString(s.c_str())); };
  auto number = [](int64_t v) { return hosted::BedRef(new hosted::BedInt(v)); };
  hosted::BedMap* inner = new hosted::BedMap;
  // This reference owns the map; the plain pointer stays usable for appending until the map is
  // moved into doc and encoded.
  hosted::BedRef innerRef(inner);
  hosted::BedMap* entry = new hosted::BedMap;
  entry->append("any/name", text(product));
  entry->append("any/value", text(list));
  hosted::BedSeq* params = new hosted::BedSeq;
  params->append(hosted::BedRef(entry));
  inner->append("any/parameters", hosted::BedRef(params));
  inner->append("any/valid-from", hosted::BedRef(new hosted::BedTime(plat::timeNow())));
  inner->append("btp/bootstrap-uris", hosted::BedRef(new hosted::BedSeq));
  inner->append("btp/config-count", number(1));
  inner->append("btp/initial-discovery-uri", text(""));
  inner->append("btp/max-age-secs", number(3600));
  inner->append("btp/max-backoff-secs", number(600));
  hosted::BedMap doc;
  doc.append("any/signed-data", std::move(innerRef));
  plat::MBuf<unsigned char> bytes = hosted::encodeBed(doc);
  std::string path = dir + "/long.bed";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // server is told to serve it.
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), bytes.length());

  makeContext(BootstrapDesc{bases({"/a"}), 1});
  cloud->answer(same({"/a/0"}, cloudtest::fileAnswer(path)));
  Answers out;
  makeLookup(out);
  // Started after the setup, so that only the lookup is timed, not the making of the package and
  // the document.
  auto begin = std::chrono::steady_clock::now();
  next(out);
  // About a second; checking each entry against the list itself held the
  // main thread for minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  // One start hands out one address, however many the document lists. Which one comes first is not
  // pinned.
  ASSERT_EQ(1u, out.uris.size()) << out.message;
  EXPECT_FALSE(out.uris[0].empty());
}

TEST_F(HostedBootstrapInfoTest, CallbackMayDestroyTheLookup) {
  makeContext(BootstrapDesc{bases({"/a"}), 1});
  cloud->answer(same({"/a/0"}, document("svc.bed", BootstrapDesc{{}, 1, "", {{product, "https://s1.test/"}}})));
  for (int round = 0; round < 2; round++) {
    // Round 0 ends in an address, round 1 (no product) in a failure.
    if (round == 1) cloud->answer(same({"/a/0"}, document("none.bed", BootstrapDesc{{}, 1})));
    Answers out;
    // Destroys the lookup from inside its own callback, so the lookup must not touch its members
    // after making the call.
    out.then = [&] { lookup.reset(); };
    makeLookup(out);
    lookup->start(nullptr, 0);
    // The condition looks only at out, because the lookup is gone once the callback has run.
    ASSERT_TRUE(pump([&] { return out.calls() > 0; }, [] { return true; }));
    EXPECT_EQ(nullptr, lookup);
    EXPECT_EQ(round == 0 ? 1u : 0u, out.uris.size()) << out.message;
    // Further turns give anything the destroyed lookup might have left in the loop a chance to
    // run; a second call would show in the count.
    for (int i = 0; i < 5; i++) mgr.wait(0);
    EXPECT_EQ(1, out.calls());
  }
}

} // namespace
