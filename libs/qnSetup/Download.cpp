/*
 * Runs one request with two timers beside it: one passes the byte counts to the owner, the other
 * looks for a stall. Completion, failure and a stall each cancel both timers before the owner is
 * told, so no tick follows the end.
 */
#include "libs/qnSetup/Download.h"

#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>

namespace qnSetup {

namespace {
// Read only when a Download is constructed, so a change does not affect one already running; zero
// or less selects the built-in limit.
int stallMsForTest = 0;
int firstByteMsForTest = 0;
} // namespace

void Download::setStallMsForTest(int ms) { stallMsForTest = ms; }
void Download::setFirstByteMsForTest(int ms) { firstByteMsForTest = ms; }

void Download::Callback::progress(http::HttpRequest*, int64_t, int64_t) {}

Download::Download(Callback* o, http::HttpClient* client, const char* uri)
  : owner(o), timer(this), stallTimer(this), stallMs(stallMsForTest > 0 ? stallMsForTest : StallMs),
    firstByteMs(firstByteMsForTest > 0 ? firstByteMsForTest : FirstByteMs) {
  request = client->createRequest("GET", uri);
  request->setTimeout(-1);
  request->setMaxBodySize(MaxBodyBytes);
  request->start(this);
  timer.start(ProgressMs);
  lastActivity = lastCheck = plat::monotonicNow();
  // A limit of 60000 ms gives 6000, cut to a look every 1000 ms; a test limit of 5 ms gives 0,
  // raised to 1.
  stallTimer.start(std::clamp(stallMs / 10, 1, 1000));
}

Download::~Download() {
  timer.cancel();
  stallTimer.cancel();
  request.reset();
}

void Download::requestComplete(http::HttpRequest* r) {
  timer.cancel();
  stallTimer.cancel();
  owner->requestComplete(r);
}

void Download::requestFailed(http::HttpRequest* r, const plat::Exception& error) {
  timer.cancel();
  stallTimer.cancel();
  owner->requestFailed(r, error);
}

bool Download::timerExpired(plat::Timer* t) {
  // A stall returns false without touching a member, as the owner may have deleted this object by
  // then.
  if (t == &stallTimer) return !checkStall();
  int64_t total = -1;
  int64_t received = request->progress(&total);
  owner->progress(request.get(), received, total);
  return true;
}

bool Download::checkStall() {
  int64_t now = plat::monotonicNow();
  int64_t received = request->progress(nullptr);
  int state = request->state();
  bool begun = request->responseStartTime() >= 0;
  // Far more than a period since the last look: the loop itself stood
  // still (a modal box, the machine asleep), not the download; the count
  // starts again.
  int64_t standMs = std::max<int64_t>(2 * (int64_t)stallTimer.period(), 1000);
  // With a period of 1000 ms a gap of over 2000 ms counts as a standstill; with 5 ms the floor of
  // 1000 ms applies.
  bool loopStood = now - lastCheck > standMs * plat::TicksPerMs;
  lastCheck = now;
  if (loopStood || received != lastReceived || state != lastState || begun != lastBegun) {
    lastReceived = received;
    lastState = state;
    lastBegun = begun;
    lastActivity = now;
    return false;
  }
  // The start of the response itself counts as activity above, so the stall limit runs from there
  // and not from the request's start.
  int64_t limitMs = begun ? stallMs : firstByteMs;
  if (now - lastActivity < limitMs * plat::TicksPerMs) return false;
  // Aborted first (the connection goes, no callback comes), then told.
  timer.cancel();
  stallTimer.cancel();
  request.reset();
  owner->requestFailed(nullptr, plat::Exception("Timed out fetching resource"));
  return true;
}

} // namespace qnSetup
