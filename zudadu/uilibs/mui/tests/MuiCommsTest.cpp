// The automation server over its real socket: the switch and the socket's
// place and modes, the commands against a dialog tree of test elements and
// a menu bar, bad input and byte-level delivery, other users kept out, and
// testdata/mui/muiclient.py as a client.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/tests/TestFeaturesUtil.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/mui/MuiCommsConn.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuiCommsTestUtil.h"
#include "zudadu/uilibs/mui/tests/TestMenuBar.h"
#include "zudadu/uilibs/ui/Menu.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using mutest::TestContainer;
using mutest::TestDialog;
using muicommstest::Client;

io::FdSelectManager& loop() { return *os::AppLoop::mainManager(); }

void turn() { loop().wait(10); }

// Turns the loop until cond holds; false after the limit (only a hang).
bool runUntil(const std::function<bool()>& cond, int limitMs = 10000) {
  int64_t deadline = plat::monotonicNow() + (int64_t)limitMs * 10000;
  while (!cond()) {
    if (plat::monotonicNow() > deadline) return false;
    loop().wait(10);
  }
  return true;
}

// A container that names its kind.
class KindContainer : public TestContainer {
public:
  KindContainer(mui::MuContainer* parent, const char* name, const char* kind)
      : TestContainer(parent, name), kind(kind) {}
  const char* typeName() override { return kind; }
  const char* kind;
};

// An element that records its automation actions ("action|argument",
// "-" for a null argument) and performs them while `accepts` holds.
class ActLeaf : public mutest::TestLeaf {
public:
  ActLeaf(mui::MuContainer* parent, const char* name, std::vector<std::string>* log)
      : TestLeaf(parent, name), log(log) {}
  bool automationAction(const char* action, const char* argument) override {
    log->push_back(std::string(action) + "|" + (argument ? argument : "-"));
    return accepts;
  }
  plat::DString itemsDump() override { return plat::DString("%s", items.c_str()); }
  plat::DString stateDump() override { return plat::DString("%s", state.c_str()); }
  void checkLayout(mui::MuLayoutCheckObserver* checker) override {
    if (!problem.empty()) checker->reportProblem(this, problem.c_str());
  }
  std::vector<std::string>* log;
  bool accepts = true;
  std::string items, state, problem;
};

using mutest::TestItem;
using mutest::TestMenuBar;

struct ActionLog : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override { texts.push_back(item->text()); }
  std::vector<std::string> texts;
};

// The server with the switch on, a dialog "main" holding
//   buttons (frame) > layout (layout) > ok (button)
//   an unnamed container > name (edit), progress (bar)
// and a second dialog "messagebox".
class MuiCommsTest : public ::testing::Test {
protected:
  void SetUp() override {
    loop();  // the main loop (and its timers) exist before the server
    if (!os::AppInfo::isAppSet()) os::AppInfo::set("ravazidedoraror", "Zezuvuz", "ziz", nullptr, nullptr);
    ASSERT_TRUE(featuretest::setEnabled(true));
    main = std::make_unique<TestDialog>("main");
    auto* frame = main->add<KindContainer>("buttons", "frame");
    auto* layout = frame->add<KindContainer>("layout", "layout");
    ok = layout->add<ActLeaf>("ok", &actions);
    auto* plain = main->add<TestContainer>(nullptr);
    name = plain->add<ActLeaf>("name", &actions);
    progress = plain->add<ActLeaf>("progress", &actions);
    box = std::make_unique<TestDialog>("messagebox");
    mui::MuiComms::start(prefix, getpid(), -1);
    ASSERT_NE(nullptr, mui::MuiComms::instance());
  }
  void TearDown() override {
    mui::MuiComms::destroy();
    featuretest::setEnabled(false);
  }
  std::string path() { return mui::MuiComms::instance()->path(); }
  std::string num(mui::MuDialog* d) { return std::to_string(d->number()); }

  static constexpr const char* prefix = "muicommstest";
  std::vector<std::string> actions;
  std::unique_ptr<TestDialog> main, box;
  ActLeaf *ok = nullptr, *name = nullptr, *progress = nullptr;
};

TEST_F(MuiCommsTest, SocketIsPrivateAndFollowsTheSwitch) {
  std::string expected = std::string(os::getUserTmpDir().c_str()) + "/" + prefix +
                         ".MuiComms." + std::to_string(getpid());
  EXPECT_EQ(expected, path());
  struct stat st;
  ASSERT_EQ(0, lstat(path().c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(os::getUserTmpDir().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_EQ(geteuid(), st.st_uid);

  // Off: the socket goes, an open connection keeps being served.
  Client c(path(), turn);
  ASSERT_TRUE(c.connected);
  EXPECT_EQ("1\n\n", c.ask("version"));
  mui::MuiComms::instance()->setEnabled(false);
  EXPECT_FALSE(mui::MuiComms::instance()->isEnabled());
  EXPECT_NE(0, lstat(path().c_str(), &st));
  EXPECT_EQ("1\n\n", c.ask("version"));
  EXPECT_FALSE(Client(path(), turn).connected);
  mui::MuiComms::instance()->setEnabled(true);
  EXPECT_TRUE(Client(path(), turn).connected);

  EXPECT_DEATH(mui::MuiComms::start(prefix, getpid(), -1), "!instance");
}

TEST_F(MuiCommsTest, SwitchOffMeansNoSocket) {
  mui::MuiComms::destroy();
  featuretest::setEnabled(false);
  mui::MuiComms::start(prefix, getpid(), 7);
  EXPECT_FALSE(mui::MuiComms::instance()->isEnabled());
  EXPECT_EQ(std::string(os::getUserTmpDir().c_str()) + "/" + prefix + ".MuiComms." +
                std::to_string(getpid()) + ".7",
            path());
  struct stat st;
  EXPECT_NE(0, lstat(path().c_str(), &st));
  mui::MuiComms::destroy();
  // The program's own call: the application's name and this process.
  mui::MuiComms::start(nullptr, -1, -1);
  std::string own = path();
  std::string tail = ".MuiComms." + std::to_string(getpid());
  EXPECT_EQ(tail, own.substr(own.size() - tail.size()));
  EXPECT_EQ(0u, own.rfind(std::string(os::getUserTmpDir().c_str()) + "/", 0));
}

TEST_F(MuiCommsTest, ListenerFailuresAreLoggedAndLeaveTheServerOff) {
  mui::MuiComms::destroy();
  filetest::LogCapture log("MuiComms", filetest::LogCapture::WithLevel);
  {
    // The name is served by someone else.
    os::NamedPipeListener other(
        os::makeUserTmpPath("MuiComms", nullptr, prefix, getpid(), 3).c_str(),
        os::NamedPipeListener::NoOwner, true, true);
    mui::MuiComms::start(prefix, getpid(), 3);
    EXPECT_FALSE(mui::MuiComms::instance()->isEnabled());
    mui::MuiComms::destroy();
  }
  // A path too long for a socket.
  mui::MuiComms::start(std::string(120, 'x').c_str(), getpid(), -1);
  EXPECT_FALSE(mui::MuiComms::instance()->isEnabled());
  EXPECT_EQ(2, log.countStartingWith("0 MuiComms failed: ")) << ::testing::PrintToString(log.lines);
}

TEST_F(MuiCommsTest, CommandsAnswerAsDocumented) {
  Client c(path(), turn);
  ASSERT_TRUE(c.connected);
  std::string m = num(main.get()), b = num(box.get());
  progress->items = "50%";
  ok->state = "shown 1\nenabled 1\n";
  ok->problem = "Overflowing V layout by 30 units";
  name->problem = "Overflowing by 4 units";

  struct Case {
    std::string line, reply;
  } cases[] = {
      {"version", "1\n\n"},
      {"dialogs", m + " main\n" + b + " messagebox\n\n"},
      {"lists " + m, "buttons (frame)\nbuttons.layout (layout)\nbuttons.layout.ok (button)\n"
                     "name (button)\nprogress (button)\n\n"},
      {"lists main.buttons.layout", "buttons.layout.ok (button)\n\n"},
      {"lists main.buttons.layout.ok", "\n\n"},
      {"lists messagebox", "\n\n"},
      {"listitems " + m + ".progress", "50%\n\n"},
      {"listitems " + m + ".name", "\n\n"},
      {"state " + m + ".buttons.layout.ok", "shown 1\nenabled 1\n\n"},
      {"checklayout " + m, "buttons.layout.ok: Overflowing V layout by 30 units\n"
                           "name: Overflowing by 4 units\n\n"},
      {"checklayout messagebox", "\n\n"},
      {"inspect", "0\n\n"},
      {"inspect " + m, "0\n\n"},
  };
  filetest::LogCapture log("MuiComms", filetest::LogCapture::WithLevel);
  for (const Case& k : cases) EXPECT_EQ(k.reply, c.ask(k.line)) << k.line;
  EXPECT_TRUE(log.has("Got command lists main.buttons.layout")) << ::testing::PrintToString(log.lines);
}

TEST_F(MuiCommsTest, DialogCommandsShowFocusAndClose) {
  Client c(path(), turn);
  std::string m = num(main.get());
  std::string events;
  mutest::LogObserver obs("d", &events);
  main->attachObserver(&obs, true);

  EXPECT_EQ("1\n\n", c.ask("show " + m + " 1"));
  EXPECT_TRUE(main->isShown());
  EXPECT_EQ("0\n\n", c.ask("show " + m + " 1"));  // already shown
  EXPECT_EQ("0\n\n", c.ask("show " + m + " 2"));
  EXPECT_EQ("0\n\n", c.ask("show main.buttons 0"));  // not a dialog
  EXPECT_EQ("1\n\n", c.ask("show main 0"));
  EXPECT_FALSE(main->isShown());
  EXPECT_EQ("0\n\n", c.ask("show " + m));

  EXPECT_EQ("1\n\n", c.ask("focus " + m + " 1"));
  EXPECT_EQ("1\n\n", c.ask("focus " + m + " 0"));
  EXPECT_EQ("0\n\n", c.ask("focus " + m + " x"));
  EXPECT_EQ("d:4:main d:5:main", events);

  // Close: vetoed, then allowed; an element is no dialog.
  struct Veto : mui::MuDialog::CloseCallback {
    bool closeRequested(mui::MuDialog*) override { return allow; }
    bool allow = false;
  } veto;
  main->closeCallback = &veto;
  EXPECT_EQ("1\n\n", c.ask("show " + m + " 1"));
  EXPECT_EQ("0\n\n", c.ask("close " + m));
  EXPECT_TRUE(main->isShown());
  EXPECT_EQ("0\n\n", c.ask("close main.buttons"));
  veto.allow = true;
  EXPECT_EQ("1\n\n", c.ask("close main"));
  EXPECT_FALSE(main->isShown());
  main->attachObserver(&obs, false);
}

// "focused" names the element holding the keyboard focus, the way "lists"
// names it, below a dialog or at an element; nothing when none has it.
TEST_F(MuiCommsTest, FocusedNamesTheFocusedElement) {
  Client c(path(), turn);
  std::string m = num(main.get());
  EXPECT_EQ("\n\n", c.ask("focused " + m));
  mutest::recorder(progress)->focused = true;
  struct Case {
    std::string line, reply;
  } cases[] = {
      {"focused " + m, "progress (button)\n\n"},
      {"focused main", "progress (button)\n\n"},
      {"focused main.progress", "progress (button)\n\n"},
      {"focused main.buttons", "\n\n"},
      {"focused messagebox", "\n\n"},
      {"focused main.nosuch", "0\n\n"},
      {"focused main 1", "0\n\n"},
      {"focused", "0\n\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.reply, c.ask(k.line)) << k.line;
  // The first focused element in child order.
  mutest::recorder(ok)->focused = true;
  EXPECT_EQ("buttons.layout.ok (button)\n\n", c.ask("focused main"));
}

TEST_F(MuiCommsTest, ElementActionsPassTheirArguments) {
  Client c(path(), turn);
  std::string m = num(main.get());
  struct Case {
    std::string line, reply, action;
  } cases[] = {
      {"click " + m + ".buttons.layout.ok", "1\n\n", "click|-"},
      {"click main.buttons.layout.ok 1", "1\n\n", "click|1"},
      {"select main.name -3", "1\n\n", "select|-3"},
      {"dblclick main.name 2147483647", "1\n\n", "dblclick|2147483647"},
      {"rightclick main.name -2147483648", "1\n\n", "rightclick|-2147483648"},
      {"settext main.name hello world", "1\n\n", "settext|hello world"},
      {"settext main.name  two  spaces ", "1\n\n", "settext| two  spaces "},
      {"settext main.name ", "1\n\n", "settext|"},
      {"settext main.name", "1\n\n", "settext|-"},
      {"pressenter main.name", "1\n\n", "pressenter|-"},
      // Bad numbers and references never reach the element.
      {"click main.buttons.layout.ok 1x", "0\n\n", ""},
      {"click main.buttons.layout.ok 99999999999", "0\n\n", ""},
      {"click main.buttons.layout.ok 2147483648", "0\n\n", ""},
      {"click main.buttons.layout.ok +1", "0\n\n", ""},
      {"click main.buttons.layout.ok  1", "0\n\n", ""},
      {"click main.buttons.layout.ok 1 2", "0\n\n", ""},
      {"click main.nosuch", "0\n\n", ""},
      {"click main.", "0\n\n", ""},
      {"click 9999", "0\n\n", ""},
      {"click", "0\n\n", ""},
  };
  for (const Case& k : cases) {
    actions.clear();
    EXPECT_EQ(k.reply, c.ask(k.line)) << k.line;
    EXPECT_EQ(k.action.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.action},
              actions)
        << k.line;
  }
  ok->accepts = false;  // a refused action fails
  EXPECT_EQ("0\n\n", c.ask("click main.buttons.layout.ok"));
}

TEST_F(MuiCommsTest, EmptyLinesNeverEndABodyEarly) {
  Client c(path(), turn);
  progress->items = "a\n\nb";
  ok->state = "element Splitter\n\n";
  name->items = "\n";
  EXPECT_EQ("a\nb\n\n", c.ask("listitems main.progress"));
  EXPECT_EQ("element Splitter\n\n", c.ask("state main.buttons.layout.ok"));
  EXPECT_EQ("\n\n", c.ask("listitems main.name"));
  EXPECT_EQ("1\n\n", c.ask("version"));
}

TEST_F(MuiCommsTest, BadInputAndByteLevelDelivery) {
  Client c(path(), turn);
  std::string m = num(main.get());
  struct Case {
    std::string bytes, replies;
  } cases[] = {
      {"\n", "0\n\n"},
      {"bogus\n", "0\n\n"},
      {"state 9\n", "0\n\n"},
      {"state 0.nosuch\n", "0\n\n"},
      {"version\r\n", "1\n\n"},
      {"version \n", "0\n\n"},
      {std::string(1025, 'v') + "\n", "0\n\n"},
      {std::string(5000, 'v') + "\nversion\n", "0\n\n1\n\n"},
      {std::string(1024 - 8, ' ') + "\nversion\n", "0\n\n1\n\n"},
      {"state \xff\xfe\n", "0\n\n"},
      {std::string("vers\0ion\n", 9), "0\n\n"},
      {"version\nversion\ndialogs\n", "1\n\n1\n\n" + m + " main\n" + num(box.get()) +
                                           " messagebox\n\n"},
  };
  for (const Case& k : cases) {
    c.send(k.bytes);
    std::string got;
    while (got.size() < k.replies.size()) {
      std::string r = c.reply();
      got += r;
      if (r.rfind("<timeout>", 0) == 0) break;
    }
    EXPECT_EQ(k.replies, got) << k.bytes.substr(0, 40);
  }

  // The longest line runs; one byte more is refused without running.
  std::string text(1024 - strlen("settext main.name "), 'x');
  actions.clear();
  EXPECT_EQ("1\n\n", c.ask("settext main.name " + text));
  EXPECT_EQ("1\n\n", c.ask("settext main.name " + text.substr(1) + "\r"));
  EXPECT_EQ("0\n\n", c.ask("settext main.name " + text + "y"));
  EXPECT_EQ((std::vector<std::string>{"settext|" + text, "settext|" + text.substr(1)}), actions);
  actions.clear();

  // A byte at a time: one reply, at the "\n" only.
  for (char ch : std::string("version")) {
    c.send(std::string(1, ch));
    turn();
    c.drain();
    EXPECT_EQ("", c.got);
  }
  c.send("\n");
  EXPECT_EQ("1\n\n", c.reply());
  c.send("click main.buttons.lay");
  c.send("out.ok\nver");
  EXPECT_EQ("1\n\n", c.reply());
  c.send("sion\n");
  EXPECT_EQ("1\n\n", c.reply());
  EXPECT_EQ(std::vector<std::string>{"click|-"}, actions);
  EXPECT_EQ("1\n\n", c.ask("version"));
}

TEST_F(MuiCommsTest, PeerClosingMidLineRunsNothing) {
  {
    Client c(path(), turn);
    ASSERT_TRUE(runUntil([] { return mui::MuiComms::instance()->connectionCount() == 1; }));
    c.send("click main.buttons.layout.ok");
  }
  EXPECT_TRUE(runUntil([] { return mui::MuiComms::instance()->connectionCount() == 0; }));
  EXPECT_TRUE(actions.empty());
  // The server goes on; destroying it with connections open is clean too.
  Client d(path(), turn);
  EXPECT_EQ("1\n\n", d.ask("version"));
  mui::MuiComms::destroy();
  mui::MuiComms::start(prefix, getpid(), -1);
  runUntil([&] {
    d.drain();
    char b;
    return read(d.fd, &b, 1) == 0;
  });
}

// A timer of the loop that records the longest gap between its start and
// its expiries, and between two expiries.
struct Ticker : plat::Timer::Callback {
  Ticker() : timer(this), last(plat::monotonicNow()) { timer.start(20); }
  bool timerExpired(plat::Timer*) override {
    int64_t now = plat::monotonicNow();
    maxGapMs = std::max(maxGapMs, (now - last) / 10000);
    last = now;
    ticks++;
    return true;
  }
  plat::Timer timer;
  int64_t last, maxGapMs = 0;
  int ticks = 0;
};

// Reads what the server sent until it closes; false when it does not
// (only a hang).
bool readToEnd(Client& c, size_t* got) {
  return c.until([&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(c.fd, buf, sizeof buf)) > 0) *got += (size_t)n;
    return n == 0;
  });
}

// A client that sends commands and never reads the replies is disconnected
// once a megabyte of them waits, with a log line; the loop never waits for
// it: another client and a timer are served all along.
TEST_F(MuiCommsTest, AClientThatReadsNoRepliesIsDisconnected) {
  filetest::LogCapture log("MuiComms");
  progress->items = std::string(60000, 'i');
  Client other(path(), turn);
  EXPECT_EQ("1\n\n", other.ask("version"));
  Ticker ticker;
  Client flood(path(), turn);
  std::string lines;
  for (int i = 0; i < 40; i++) lines += "listitems main.progress\n";
  flood.send(lines);  // 960 bytes, one write, for 2.4 MB of replies
  ASSERT_TRUE(runUntil([&] { return log.has("client disconnected"); }));
  EXPECT_EQ("1\n\n", other.ask("version"));
  EXPECT_TRUE(runUntil([] { return mui::MuiComms::instance()->connectionCount() == 1; }));
  size_t got = 0;
  EXPECT_TRUE(readToEnd(flood, &got));
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, 40u * 60002);
  // The flood may be over before the timer's first expiry (20 ms), whose
  // gap then spans all of it.
  EXPECT_TRUE(runUntil([&] { return ticker.ticks > 0; }));
  // Only a stalled loop misses it by this much.
  EXPECT_LT(ticker.maxGapMs, 2000);
  EXPECT_EQ("1\n\n", other.ask("version"));

  // A single reply over the bound goes whole to a client that reads it.
  progress->items = std::string(1300000, 'j');
  EXPECT_EQ(progress->items + "\n\n", other.ask("listitems main.progress"));
  EXPECT_EQ("1\n\n", other.ask("version"));
}

// Idle clients take at most maxConnections places: one more is closed at
// once (one log line for the burst); those open are served, and a place
// that frees up is taken by the next client.
TEST_F(MuiCommsTest, ConnectionsPastTheBoundAreRefusedAtOnce) {
  filetest::LogCapture log("MuiComms");
  const size_t bound = mui::MuiComms::maxConnections;
  std::vector<std::unique_ptr<Client>> idle;
  for (size_t i = 0; i < bound; i++) {
    idle.push_back(std::make_unique<Client>(path(), turn));
    ASSERT_TRUE(runUntil([&] { return mui::MuiComms::instance()->connectionCount() == i + 1; }));
  }
  Ticker ticker;
  for (int i = 0; i < 3; i++) {
    Client extra(path(), turn);
    ASSERT_TRUE(extra.connected);
    size_t got = 0;
    EXPECT_TRUE(readToEnd(extra, &got));
    EXPECT_EQ(0u, got);
  }
  EXPECT_EQ(1, log.count("further connections refused"));
  EXPECT_EQ(bound, mui::MuiComms::instance()->connectionCount());
  EXPECT_EQ("1\n\n", idle.front()->ask("version"));
  EXPECT_EQ("1\n\n", idle.back()->ask("version"));
  idle.pop_back();
  ASSERT_TRUE(runUntil([&] { return mui::MuiComms::instance()->connectionCount() == bound - 1; }));
  Client late(path(), turn);
  EXPECT_EQ("1\n\n", late.ask("version"));
  EXPECT_TRUE(runUntil([&] { return ticker.ticks >= 5; }));
  EXPECT_LT(ticker.maxGapMs, 2000);
}

TEST_F(MuiCommsTest, MenuBarCommands) {
  Client c(path(), turn);
  EXPECT_EQ("0\n\n", c.ask("menubar listitems"));  // no bar yet
  ActionLog fileLog, itemLog;
  TestMenuBar bar;
  ui::Menu::Item* file = bar.addMenu("File", nullptr);
  file->submenu()->setCallback(&fileLog);
  bar.add(file, "Open file", nullptr);
  TestItem* save = bar.add(file, "Save", &itemLog);
  ui::Menu::Item* view = bar.addMenu("View", nullptr);
  view->submenu()->setCallback(&fileLog);
  TestItem* grid = bar.add(view, "Show grid", nullptr);
  grid->checked = true;
  TestItem* off = bar.add(view, "Disabled one", nullptr);
  off->enabled = false;

  EXPECT_EQ("Open file\nSave\nShow grid\nDisabled one\n\n", c.ask("menubar listitems"));
  EXPECT_EQ("1 1\n\n", c.ask("menubar state grid"));
  EXPECT_EQ("0 0\n\n", c.ask("menubar state 3"));
  EXPECT_EQ("0\n\n", c.ask("menubar state 4"));
  EXPECT_EQ("0\n\n", c.ask("menubar state"));
  EXPECT_EQ("1\n\n", c.ask("menubar file"));  // an item's text, never a title
  EXPECT_EQ("1\n\n", c.ask("menubar invoke 1"));
  EXPECT_EQ("1\n\n", c.ask("menubar SHOW GRID"));
  EXPECT_EQ("0\n\n", c.ask("menubar invoke disabled"));
  EXPECT_EQ("0\n\n", c.ask("menubar view"));  // titles are no items
  EXPECT_EQ("0\n\n", c.ask("menubar invoke"));
  EXPECT_EQ("0\n\n", c.ask("menubar"));
  EXPECT_EQ((std::vector<std::string>{"Open file", "Show grid"}), fileLog.texts);
  EXPECT_EQ(std::vector<std::string>{"Save"}, itemLog.texts);
  (void)save;
}

TEST_F(MuiCommsTest, PopupMenuCommandsWithoutMenus) {
  Client c(path(), turn);
  EXPECT_EQ("\n\n", c.ask("popupmenu"));
  EXPECT_EQ("\n\n", c.ask("menu"));
  EXPECT_EQ("0\n\n", c.ask("popupmenu nosuch listitems"));
}

// Another user cannot reach the socket of a server run by root.
TEST_F(MuiCommsTest, OtherUsersStayOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string p = path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    int rc = connect(fd, (sockaddr*)&addr, sizeof addr);
    _exit(rc != 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "uid 65534 reached " << p;
}

// Runs a program while the loop turns, its output into a file; the exit
// status and the output.
std::pair<int, std::string> runTurning(std::vector<std::string> args) {
  std::string dir = filetest::makeTempDir("muic");
  std::string out = dir + "/out";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child;
  int rc = posix_spawnp(&child, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {-1, ""};
  int status = 0;
  EXPECT_TRUE(runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 60000));
  std::string text = filetest::readFile(out);
  filetest::removeTempDir(dir);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

const std::string clientScript = std::string(ZZ_SOURCE_DIR) + "/testdata/mui/muiclient.py";

// testdata/mui/muiclient.py from the shell and as a module.
TEST_F(MuiCommsTest, PythonClient) {
  std::string m = num(main.get());
  auto [rc, text] = runTurning({"python3", clientScript, "--pid", std::to_string(getpid()),
                                "--app", prefix, "version", "dialogs", "lists main.buttons",
                                "checklayout main", "click main.nosuch",
                                "settext main.name a b"});
  EXPECT_EQ(0, rc);
  EXPECT_EQ("1\n\n" + m + " main\n" + num(box.get()) + " messagebox\n\n"
            "buttons.layout (layout)\nbuttons.layout.ok (button)\n\n"
            "\n"
            "0\n\n"
            "1\n\n",
            text);
  EXPECT_EQ(std::vector<std::string>{"settext|a b"}, actions);

  ok->state = "shown 1\nlabel OK now\n";
  std::string code =
      "import sys; sys.path.insert(0, '" + std::string(ZZ_SOURCE_DIR) + "/testdata/mui')\n"
      "import muiclient\n"
      "c = muiclient.MuiClient(" + std::to_string(getpid()) + ", app='" + prefix + "')\n"
      "print(sorted(c.state('main.buttons.layout.ok').items()))\n"
      "print(c.ok('version'), c.ok('bogus'), c.cmd('lists main.name'))\n"
      "print(sorted(c.dialogs().values()))\n"
      "print(c.focused('main'))\n"
      "try:\n"
      "    c.wait(lambda: False, timeout=0.2)\n"
      "except muiclient.MuiError as e:\n"
      "    print('wait:', e)\n"
      "try:\n"
      "    muiclient.MuiClient(1, app='" + prefix + "', timeout=0.2)\n"
      "except muiclient.MuiError as e:\n"
      "    print('connect:', 'no automation server' in str(e))\n";
  auto [rc2, text2] = runTurning({"python3", "-c", code});
  EXPECT_EQ(0, rc2);
  EXPECT_EQ("[('label', 'OK now'), ('shown', '1')]\n"
            "True False []\n"
            "['main', 'messagebox']\n"
            "None\n"
            "wait: timed out waiting for <lambda>\n"
            "connect: True\n",
            text2);
}

// As root the client finds the socket of a program run as another user:
// the directory is named after the program's effective uid.
TEST_F(MuiCommsTest, PythonClientFindsAnotherUsersSocket) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "sleep", "60"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t other;
  ASSERT_EQ(0, posix_spawnp(&other, "setpriv", nullptr, nullptr, argv.data(), environ));
  std::string status = "/proc/" + std::to_string(other) + "/status";
  EXPECT_TRUE(runUntil([&] {
    return filetest::readFile(status).find("\nUid:\t65534\t65534") != std::string::npos;
  }));
  std::string code = "import sys; sys.path.insert(0, '" + std::string(ZZ_SOURCE_DIR) +
                     "/testdata/mui')\nimport muiclient\n"
                     "print(muiclient.server_euid(" + std::to_string(other) + "))\n";
  auto [rc, text] = runTurning({"python3", "-c", code});
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(0, rc);
  EXPECT_EQ("65534\n", text);
}

} // namespace
