/*
 * Exercises the logging core from routing text to recorded line. Most tests register a CaptureDest
 * under a name, apply a routing string that ties source patterns to that name at a level, log
 * through the fixture's sources and compare what arrived. Lines logged before a route exists wait
 * in LogDestMem and are replayed later, so the order of logging, routing and logStartupDone()
 * matters. All of this state is shared by the whole process, which is why the fixture resets it
 * around each test.
 */
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestMem.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <new>
#include <string>

namespace plat {
namespace {

using test::CaptureDest;
using ::testing::HasSubstr;

int countOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1))
    n++;
  return n;
}

class LogTest : public ::testing::Test {
protected:
  // Resetting on both sides keeps routes, stored lines and the startup flag of one test, or of an
  // earlier suite, out of the next.
  void SetUp() override { resetLoggingForTest(); }
  void TearDown() override { resetLoggingForTest(); }

  LogSrc setupDlg{"SetupDlg"};
  LogSrc other{"OtherSrc"};
};

TEST_F(LogTest, StderrRouteAtLevel10) {
  CaptureDest dest("stderr");
  // An element reads source pattern, destination name, level. The level is inclusive: at 10 the
  // error (level 0) and the level 10 line pass, while info lies above it and is dropped.
  setLogRouting("*:stderr:10");
  EXPECT_EQ(setupDlg.getLevel(), 10);
  setupDlg.info("info line");
  setupDlg.error("error %d", 7);
  setupDlg.log(10, "level ten");
  ASSERT_EQ(dest.lines.size(), 2u);
  EXPECT_EQ(dest.lines[0].text, "error 7");
  EXPECT_EQ(dest.lines[0].src, "SetupDlg");
  EXPECT_EQ(dest.lines[0].level, 0);
  EXPECT_EQ(dest.lines[1].text, "level ten");
}

TEST_F(LogTest, NamesIgnoreCaseAndPatternsSelectSources) {
  CaptureDest dest("stderr");
  setLogRouting("SetupDlg:STDERR:30");
  EXPECT_EQ(setupDlg.getLevel(), 30);
  // A level of -1 means that no route is attached, so even level 0 lines have nowhere to go.
  EXPECT_EQ(other.getLevel(), -1);
  EXPECT_EQ(setupDlg.getAttachments().count(&dest), 1u);
  EXPECT_TRUE(other.getAttachments().empty());

  setLogRouting("setup*:stderr:30,o*src:stderr:5");
  EXPECT_EQ(setupDlg.getLevel(), 30);
  EXPECT_EQ(other.getLevel(), 5);
}

TEST_F(LogTest, LaterElementForTheSameRouteWins) {
  CaptureDest dest("stderr");
  // Both elements match SetupDlg and name the same destination, so the second replaces the first
  // even though it lowers the level from 100 to 10.
  setLogRouting("*:stderr:100,SetupDlg:stderr:10");
  EXPECT_EQ(setupDlg.getLevel(), 10);
  EXPECT_EQ(other.getLevel(), 100);
}

TEST_F(LogTest, BadElementsAreReportedOncePerPassAndAttachNothing) {
  CaptureDest dest("stderr");
  struct Case {
    const char* routing;
    const char* message;
  };
  const Case cases[] = {
    {"*:stderr", "Failed to parse log param element: '*:stderr'\n"},
    {"*:stderr:-1", "Failed to parse log param element: '*:stderr:-1'\n"},
    {"*:stderr:10x", "Failed to parse log param element: '*:stderr:10x'\n"},
    {"*:stderr:", "Failed to parse log param element: '*:stderr:'\n"},
    {"*:nosuch:10", "No LogDest found: 'nosuch'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routing);
    ::testing::internal::CaptureStderr();
    setLogRouting(c.routing);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The routing text is gone through twice, so the same message must appear exactly two times,
    // and nothing else may be printed.
    EXPECT_EQ(err, std::string(c.message) + c.message);
    EXPECT_EQ(setupDlg.getLevel(), -1);
    EXPECT_TRUE(setupDlg.getAttachments().empty());
  }
  // A bad element does not stop the good ones.
  ::testing::internal::CaptureStderr();
  setLogRouting("*:nosuch:10,SetupDlg:stderr:30");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(err, "No LogDest found: 'nosuch'"), 2);
  EXPECT_EQ(setupDlg.getLevel(), 30);
}

TEST_F(LogTest, EmptyTargetsAndEmptyTextAreSilent) {
  CaptureDest dest("stderr");
  // An element with an empty destination, empty elements between commas and a null routing all
  // attach nothing, and unlike a misspelt destination they are not reported.
  for (const char* routing : {"a::10", "", ",,", (const char*)nullptr}) {
    ::testing::internal::CaptureStderr();
    setLogRouting(routing);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(setupDlg.getLevel(), -1);
    EXPECT_EQ(other.getLevel(), -1);
  }
}

TEST_F(LogTest, LogParameterChangeAppliesRouting) {
  CaptureDest dest("stderr");
  StringParameter* log = Configuration::global()->getStringParam("Log");
  ASSERT_TRUE(log->setParam("SetupDlg:stderr:30", 10));
  EXPECT_EQ(setupDlg.getLevel(), 30);
  // An override takes precedence over the parameter.
  setLogRouting("*:stderr:5");
  EXPECT_EQ(setupDlg.getLevel(), 5);
  // Null drops the override, so the parameter's own value counts again and the level goes from 5
  // back to 30.
  setLogRouting(nullptr);
  EXPECT_EQ(setupDlg.getLevel(), 30);
  log->resetToDefault(true);
  EXPECT_EQ(setupDlg.getLevel(), -1);
}

TEST_F(LogTest, TextIsEscapedWithTilde) {
  CaptureDest dest("stderr");
  setLogRouting("SetupDlg:stderr:100");
  // The tilde is the escape sign, so one in the text is doubled, and the line feed (0x0A) becomes
  // ~^J.
  setupDlg.info("50~ done\n");
  // Valid UTF-8 passes unchanged. A stray byte from 0x80 up gets ~M and then the form of the byte
  // less 0x80: 0xff leaves 0x7f, giving ~M^?, and the cut-off 0xc3 leaves 0x43, giving ~M-C.
  setupDlg.write(30, "tab\there \x7f caf\xc3\xa9 bad\xff x\xc3");
  setupDlg.write(30, "plain }");
  ASSERT_EQ(dest.lines.size(), 3u);
  EXPECT_EQ(dest.lines[0].text, "50~~ done~^J");
  EXPECT_EQ(dest.lines[1].text, "tab~^Ihere ~^? caf\xc3\xa9 bad~M^? x~M-C");
  EXPECT_EQ(dest.lines[2].text, "plain }");
}

TEST_F(LogTest, MultilineWritesNonEmptyPieces) {
  CaptureDest dest("stderr");
  setLogRouting("SetupDlg:stderr:100");
  // The text is split at its line feeds before escaping, so no ~^J shows up, and the empty pieces
  // between them yield no lines.
  setupDlg.writeMultiline(30, "\n\none\n\ntwo\n");
  setupDlg.writeMultiline(30, "");
  ASSERT_EQ(dest.lines.size(), 2u);
  EXPECT_EQ(dest.lines[0].text, "one");
  EXPECT_EQ(dest.lines[1].text, "two");
}

TEST_F(LogTest, LongOutputIsCutOnACharacterBoundary) {
  CaptureDest dest("stderr");
  setLogRouting("SetupDlg:stderr:100");
  // With the two-byte character the text would be 4096 bytes. The result must end after the 4094
  // x's, since keeping only the first half would leave a broken byte at the end.
  std::string big(4094, 'x');
  setupDlg.info("%s\xc3\xa9", big.c_str());  // the two-byte character does not fit
  ASSERT_EQ(dest.lines.size(), 1u);
  EXPECT_EQ(dest.lines[0].text, big);
}

TEST_F(LogTest, EarlyLinesReplayIntoStarRoutes) {
  // The store takes 500 lines. The 501st, "early 500", is replaced by one notice about the
  // overflow, so the size stays at 501 whatever follows.
  for (int i = 0; i < 501; i++) setupDlg.debug("early %d", i);
  other.trace("a trace line");  // dropped with the rest of the overflow
  EXPECT_EQ(LogDestMem::instance().size(), 501);

  CaptureDest dest("stderr");
  setLogRouting("*:stderr:100");
  // 500 stored lines, the overflow notice and the two framing lines make 503.
  ASSERT_EQ(dest.lines.size(), 503u);
  EXPECT_EQ(dest.lines.front().src, "LogDestMem");
  EXPECT_EQ(dest.lines.front().text, "Start replaying stored messages");
  EXPECT_EQ(dest.lines.front().level, 100);
  EXPECT_EQ(dest.lines[1].text, "early 0");
  EXPECT_EQ(dest.lines[500].text, "early 499");
  EXPECT_EQ(dest.lines[501].src, "LogDestMem");
  EXPECT_EQ(dest.lines[501].text, "Too many messages, discarding further ones");
  EXPECT_EQ(dest.lines[501].level, 0);
  EXPECT_EQ(dest.lines.back().text, "Finished replaying stored messages");
  EXPECT_EQ(LogDestMem::instance().size(), 0);
}

TEST_F(LogTest, ReplayHonoursTheRouteLevelAndKeepsTheRest) {
  setupDlg.error("e");
  setupDlg.debug("d");
  CaptureDest dest("stderr");
  setLogRouting("*:stderr:10,SetupDlg:stderr:100");  // only "*" elements replay
  // The two framing lines surround the error. The debug line is above level 10, and the SetupDlg
  // element that would admit it takes no part in the replay.
  ASSERT_EQ(dest.lines.size(), 3u);
  EXPECT_EQ(dest.lines[1].text, "e");
  EXPECT_EQ(LogDestMem::instance().size(), 1);  // the debug line waits

  // No qualifying line: no framing lines either.
  dest.lines.clear();
  setLogRouting("*:stderr:10");
  EXPECT_TRUE(dest.lines.empty());

  // An unready destination is skipped by the replay.
  dest.ready = false;
  setLogRouting("*:stderr:200");
  EXPECT_TRUE(dest.lines.empty());
  dest.ready = true;

  // The end of startup triggers a last replay. The route at 200 is still in force and its
  // destination is ready again, so the debug line comes out between new framing lines and the
  // store ends up empty.
  logStartupDone();
  EXPECT_EQ(LogDestMem::instance().size(), 0);
  ASSERT_EQ(dest.lines.size(), 3u);
  EXPECT_EQ(dest.lines[1].text, "d");
}

TEST_F(LogTest, AfterStartupUnroutedLinesAreDroppedAndLevelsFilter) {
  CaptureDest dest("stderr");
  setLogRouting("SetupDlg:stderr:30");
  logStartupDone();
  EXPECT_TRUE(isLogStartupDone());
  other.error("nobody takes this");
  // After startup the store no longer collects lines that have no route at all; compare the held
  // line below, which has one.
  EXPECT_EQ(LogDestMem::instance().size(), 0);
  EXPECT_FALSE(setupDlg.wants(100));
  EXPECT_TRUE(setupDlg.wants(30));
  setupDlg.debug("filtered");
  setupDlg.info("kept");
  ASSERT_EQ(dest.lines.size(), 1u);
  EXPECT_EQ(dest.lines[0].text, "kept");

  // A route whose destination is not ready leaves the line to the store.
  dest.ready = false;
  setupDlg.info("held");
  EXPECT_EQ(LogDestMem::instance().size(), 1);
}

TEST_F(LogTest, AssertionLinesGoToTheAssertionSource) {
  CaptureDest dest("stderr");
  // Level 0 is enough for the warning to get through, and the route must name Assertion because
  // warnException() takes no source.
  setLogRouting("Assertion:stderr:0");
  warnException(Exception("disk on fire"));
  ASSERT_EQ(dest.lines.size(), 1u);
  EXPECT_EQ(dest.lines[0].src, "Assertion");
  EXPECT_EQ(dest.lines[0].text, "Warning: disk on fire");
}

TEST_F(LogTest, DestroyedDestinationLeavesRoutes) {
  {
    CaptureDest temp("tempdest");
    // The route points at an object that dies with this block, so its destruction has to detach it
    // from the source and free its name.
    setLogRouting("SetupDlg:tempdest:30");
    EXPECT_EQ(setupDlg.getLevel(), 30);
    EXPECT_EQ(LogDest::find("TEMPDEST"), &temp);
  }
  EXPECT_EQ(LogDest::find("tempdest"), nullptr);
  EXPECT_EQ(setupDlg.getLevel(), -1);
  setupDlg.info("still safe");
}

// What a GateDest did, kept beyond its life.
struct GateRecord {
  // The mutex guards inside, open and events. The one condition variable serves both waits, for
  // lines entering and for the gate opening, hence notify_all().
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool open = false;
  std::vector<std::string> events;

  // Returns once n lines have entered write(), which lets a test go on knowing that a line is
  // really stuck there.
  void waitInside(int n) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return inside >= n; });
  }
  void openGate() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

// A destination that holds every line until the test opens its gate.
class GateDest : public LogDest {
public:
  GateDest(const char* name, GateRecord& r) : LogDest(name), r_(r) {}
  ~GateDest() override {
    // Has to come first: it waits for a line still inside write(), which uses r_, so "destroyed"
    // is recorded after that line's text.
    retire();
    std::lock_guard<std::mutex> l(r_.m);
    r_.events.push_back("destroyed");
  }
  void write(int, const char*, const char* text) override {
    std::unique_lock<std::mutex> l(r_.m);
    r_.inside++;
    r_.cv.notify_all();
    // Waiting releases the record's mutex, so waitInside() and openGate() can get in while the
    // line is held.
    r_.cv.wait(l, [&] { return r_.open; });
    r_.events.push_back(text);
  }

private:
  GateRecord& r_;
};

// A line held up in one destination holds up neither lines to other
// destinations nor routing changes; a destination destroyed meanwhile
// waits for the line being written into it.
TEST_F(LogTest, SlowDestinationHoldsUpNobodyElse) {
  CaptureDest fast("fastdest");
  GateRecord record;
  auto* gate = new GateDest("gatedest", record);
  setLogRouting("SetupDlg:gatedest:30,OtherSrc:fastdest:30");
  logStartupDone();
  std::thread slow([&] { setupDlg.info("held"); });
  // Without this the routing change below could overtake the slow thread, and its line might never
  // enter the gate.
  record.waitInside(1);

  other.info("passes");  // would wait for the held line under one big lock
  ASSERT_EQ(1u, fast.from("OtherSrc").size());
  setLogRouting("SetupDlg:gatedest:30,OtherSrc:fastdest:100");
  EXPECT_EQ(100, other.getLevel());

  // The deletion may begin before or after the gate opens. Either way the line is already inside
  // write(), so the events must read held, then destroyed.
  std::thread destroyer([&] { delete gate; });
  record.openGate();
  slow.join();
  destroyer.join();
  EXPECT_EQ((std::vector<std::string>{"held", "destroyed"}), record.events);
  EXPECT_EQ(nullptr, LogDest::find("gatedest"));
  setupDlg.info("dropped");  // no route left
}

TEST_F(LogTest, ListsForTheUsageText) {
  LogSrc longName{"AVeryLongSourceNameThatFillsTheLine"};
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  listLogSources(40, f);
  listLogDests(f);
  // Closing the stream is what makes buf and len final. The buffer then belongs to the caller,
  // hence the free().
  fclose(f);
  std::string out(buf, len);
  free(buf);
  // The long name leaves no room on its line for the next one.
  EXPECT_EQ(out.rfind("  AVeryLongSourceNameThatFillsTheLine,\n  OtherSrc, SetupDlg, ", 0), 0u)
    << out;
  // Goes through every complete line of both listings, as continued lines must be indented too.
  for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    if (out.compare(start, 2, "  ") != 0) ADD_FAILURE() << "line without indent in " << out;
}

// A thread that outlives the static objects at exit may still log: a source
// that has been destroyed drops the line instead of ending the process.
TEST(LogSrcDeathTest, DestroyedSourceDropsLinesButUnconstructedOneAsserts) {
  // Raw storage lets the test run the destructor by hand while the bytes stay in place, and
  // nothing destroys the object a second time.
  alignas(LogSrc) unsigned char storage[sizeof(LogSrc)];
  LogSrc* src = new (storage) LogSrc("Gone");
  src->~LogSrc();
  src->error("after destruction");
  src->write(0, "after destruction");

  // Storage whose constructor never ran must trip the assertion instead of dropping the line.
  // EXPECT_DEATH runs the call in a child process, so this program survives it.
  alignas(LogSrc) unsigned char zeroed[sizeof(LogSrc)] = {};
  EXPECT_DEATH(reinterpret_cast<LogSrc*>(zeroed)->write(0, "x"), "Assertion 'constructed' failed");
}

} // namespace
} // namespace plat
