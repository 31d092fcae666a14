// The automation server driving a shown dialog of real elements and a
// pop-up menu on X: each action reaches the element and sends the event a
// user's action would, a disabled or hidden element refuses, dumps with an
// empty line of their own are sent whole, a real layout's overflow is
// reported, the pop-up menu's items are listed and invoked by name, and a
// modal run holds the replies back until it ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/tests/TestFeaturesUtil.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuChoiceWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuPopupMenuTx.h"
#include "zudadu/uilibs/mui/MuSliderWvw.h"
#include "zudadu/uilibs/mui/MuSplitterWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuiCommsTestUtil.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using muicommstest::Client;

// The hooks set to the window and widget flavours (put back afterwards),
// "ppmm" 4, the toolkit root, the main loop and the server with the
// switch on.
struct Scene {
  Scene() {
    current = &mgr;
    muxtest::toolkit();
    txtest::dpy();
    if (!os::AppInfo::isAppSet()) os::AppInfo::set("xtester", "ZizSoft", "ziz", nullptr, nullptr);
    mui::muDialogFactory = mui::MuDialogTx::factory;
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muButtonFactory = mui::MuButtonWvw::factory;
    mui::muCheckFactory = mui::MuCheckWvw::factory;
    mui::muChoiceFactory = mui::MuChoiceWvw::factory;
    mui::muEditFactory = mui::MuEditWvw::factory;
    mui::muSliderFactory = mui::MuSliderWvw::factory;
    mui::muTextFactory = mui::MuTextWvw::factory;
    mui::muSplitterFactory = mui::MuSplitterWvw::factory;
    mui::muPopupMenuFactory = mui::MuPopupMenuTx::factory;
    featuretest::setEnabled(true);
    mui::MuiComms::start("muicommsxtest", getpid(), -1);
  }
  ~Scene() {
    mui::MuiComms::destroy();
    featuretest::setEnabled(false);
    mui::muDialogFactory = dialog;
    mui::muLayoutFactory = layout;
    mui::muButtonFactory = button;
    mui::muCheckFactory = check;
    mui::muChoiceFactory = choice;
    mui::muEditFactory = edit;
    mui::muSliderFactory = slider;
    mui::muTextFactory = text;
    mui::muSplitterFactory = splitter;
    mui::muPopupMenuFactory = popup;
  }
  // One short round: X events, due timers, then the descriptors.
  static void turn() {
    tx::processEvents();
    plat::TimerManager::current()->processTimers();
    XFlush(txtest::dpy());
    current->wait(5);
  }
  static inline io::FdSelectManager* current = nullptr;
  io::FdSelectManager mgr{true};  // the descriptors' loop of this test
  filetest::ParamScope ppmm{"ppmm", "4"};
  plat::TimerManager timers{true};
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuButtonFactory button = mui::muButtonFactory;
  mui::MuCheckFactory check = mui::muCheckFactory;
  mui::MuChoiceFactory choice = mui::muChoiceFactory;
  mui::MuEditFactory edit = mui::muEditFactory;
  mui::MuSliderFactory slider = mui::muSliderFactory;
  mui::MuTextFactory text = mui::muTextFactory;
  mui::MuSplitterFactory splitter = mui::muSplitterFactory;
  mui::MuPopupMenuFactory popup = mui::muPopupMenuFactory;
};

struct Links : plat::Markup::LinkCallback {
  bool linkActivated(const char* url) override {
    log += std::string(log.empty() ? "" : " ") + url;
    return true;
  }
  std::string log;
};

struct ActionLog : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override {
    log += std::string(log.empty() ? "" : " ") + (item->text() ? item->text() : "-");
  }
  std::string log;
};

TEST(MuiCommsX, DrivesTheElementsOfAShownDialog) {
  Scene s;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("main", "Automation", fb::Size(420, 320), 0, nullptr, 0);
  mui::MuLayout* col = mui::MuLayout::create(dlg.get(), nullptr, mui::MuLayout::Vertical);
  mui::MuButton* ok = mui::MuButton::create(col, "ok", "OK", 0, 0);
  mui::MuCheck* agree = mui::MuCheck::create(col, "agree", "I agree", mui::MuCheck::Normal, nullptr, 0);
  mui::MuEdit* name = mui::MuEdit::create(col, "name", "Name", mui::MuEdit::Text, 0);
  mui::MuSlider* level = mui::MuSlider::create(col, "level", mui::MuSlider::horizontal);
  level->setRange(0, 10);
  mui::MuChoice* kind = mui::MuChoice::create(col, "kind", "Kind", 0);
  kind->addItem(7, "Seven");
  kind->addItem(9, "Nine");
  Links links;
  mui::MuSplitter::create(col, "split", false, 0, false);
  mui::MuText* info = mui::MuText::create(col, "info", nullptr, &links, false);
  info->setText("See <a href=\"https://one\">one</a> or <a href=\"https://two\">two</a>.");
  std::string events;
  mutest::LogObserver obs("e", &events);
  col->attachObserver(&obs, true);  // the elements' events, not the window's

  Client c(mui::MuiComms::instance()->path(), &Scene::turn);
  ASSERT_TRUE(c.connected);
  std::string m = std::to_string(dlg->number());
  EXPECT_EQ("1\n\n", c.ask("show " + m + " 1"));
  ASSERT_TRUE(c.until([&] { return dlg->isVisible(); }));

  struct Case {
    std::string line, reply, events;
  } cases[] = {
      {"click main.ok", "1\n\n", "e:1:ok"},
      {"click main.agree 1", "1\n\n", "e:0:agree"},
      {"click main.agree x", "0\n\n", ""},
      {"settext main.name hello world", "1\n\n", "e:0:name"},
      {"click main.level 7", "1\n\n", "e:0:level"},
      {"select main.kind 9", "1\n\n", "e:0:kind"},
      {"click main.kind", "1\n\n", "e:1:kind"},
      {"click main.info 1", "1\n\n", ""},
      {"click main.info 2", "0\n\n", ""},
      {"dblclick main.ok", "0\n\n", ""},
      {"rightclick main.ok", "0\n\n", ""},
      {"click main.ok 1x", "0\n\n", ""},
  };
  for (const Case& k : cases) {
    events.clear();
    EXPECT_EQ(k.reply, c.ask(k.line)) << k.line;
    EXPECT_EQ(k.events, events) << k.line;
  }
  EXPECT_TRUE(agree->isChecked());
  EXPECT_STREQ("hello world", name->text());
  EXPECT_EQ(7, level->value());
  EXPECT_EQ(9, kind->selected());
  EXPECT_EQ("https://two", links.log);
  EXPECT_NE(std::string::npos, c.ask("state main.ok").find("element Button\n"));
  // The splitter's dump ends in an empty line of its own: one is sent.
  std::string split = c.ask("state main.split");
  EXPECT_EQ(split.size() - 18, split.find("element Splitter\n\n")) << split;
  EXPECT_EQ(split.size() - 2, split.find("\n\n")) << split;  // the only empty line
  EXPECT_EQ("1\n\n", c.ask("version"));
  EXPECT_EQ("ok (button)\nagree (check)\nname (edit)\nlevel (slider)\nkind (choice)\n"
            "split (splitter)\ninfo (text)\n\n",
            c.ask("lists main"));
  EXPECT_EQ("\n\n", c.ask("checklayout main"));

  // What the commands did, as a person sees it.
  auto* win = dynamic_cast<mui::MuDialogTx*>(dlg.get());
  ASSERT_NE(nullptr, win);
  win->updateLayout();
  XSync(txtest::dpy(), False);
  tx::processEvents();
  win->flushDamage();
  XSync(txtest::dpy(), False);
  xtest::Screenshot shot = xtest::screenshot(win->tx::TXWindow::window(), txtest::shotName());
  EXPECT_GT(shot.width, 0);


  // Disabled or hidden: refused, no event.
  ok->setEnabled(false);
  agree->setShown(false);
  events.clear();
  EXPECT_EQ("0\n\n", c.ask("click main.ok"));
  EXPECT_EQ("0\n\n", c.ask("click main.agree 0"));
  EXPECT_EQ("", events);
  EXPECT_TRUE(agree->isChecked());

  EXPECT_EQ("1\n\n", c.ask("show main 0"));
  col->attachObserver(&obs, false);
}

// "click" on a slider with the extremes of an int: the value is taken to
// the nearest end of the range first, on an inverted slider too, and the
// reply and the event are those of that value.
TEST(MuiCommsX, SliderClickBeyondTheRangeTakesTheNearestEnd) {
  Scene s;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("main", "Sliders", fb::Size(300, 120), 0, nullptr, 0);
  mui::MuLayout* col = mui::MuLayout::create(dlg.get(), nullptr, mui::MuLayout::Vertical);
  mui::MuSlider* plain = mui::MuSlider::create(col, "plain", mui::MuSlider::horizontal);
  mui::MuSlider* flipped = mui::MuSlider::create(col, "flipped", mui::MuSlider::inverted);
  for (mui::MuSlider* sl : {plain, flipped}) sl->setRange(-5, 10);
  std::string events;
  mutest::LogObserver obs("e", &events);
  col->attachObserver(&obs, true);
  Client c(mui::MuiComms::instance()->path(), &Scene::turn);
  ASSERT_TRUE(c.connected);
  ASSERT_EQ("1\n\n", c.ask("show main 1"));

  struct Case {
    std::string line;
    mui::MuSlider* slider;
    int value;
    const char* event;
  } cases[] = {
      {"click main.plain 2147483647", plain, 10, "e:0:plain"},
      {"click main.plain -2147483648", plain, -5, "e:0:plain"},
      {"click main.flipped -2147483648", flipped, -5, "e:0:flipped"},
      {"click main.flipped 2147483647", flipped, 10, "e:0:flipped"},
      {"click main.flipped 3", flipped, 3, "e:0:flipped"},
  };
  for (const Case& k : cases) {
    events.clear();
    EXPECT_EQ("1\n\n", c.ask(k.line)) << k.line;
    EXPECT_EQ(k.event, events) << k.line;
    EXPECT_EQ(k.value, k.slider->value()) << k.line;
    std::string state = c.ask("state main." + std::string(k.slider->name()));
    EXPECT_NE(std::string::npos, state.find("value " + std::to_string(k.value) + "\nmin -5\nmax 10\n"))
        << state;
  }
  // Past an int: not a number the command takes.
  EXPECT_EQ("0\n\n", c.ask("click main.plain 2147483648"));
  EXPECT_EQ("1\n\n", c.ask("show main 0"));
  col->attachObserver(&obs, false);
}

TEST(MuiCommsX, PopupMenusByName) {
  Scene s;
  ActionLog actions;
  std::unique_ptr<mui::MuPopupMenu> ctx = mui::MuPopupMenu::create("ctx", &actions);
  ctx->menu()->insertItem("Copy link", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* paste = ctx->menu()->insertItem("Paste", nullptr, nullptr, nullptr, 0);
  ctx->menu()->insertItem("Select all", nullptr, nullptr, nullptr, 0);
  paste->setEnabled(false);
  std::unique_ptr<mui::MuPopupMenu> other = mui::MuPopupMenu::create("tray", &actions);

  Client c(mui::MuiComms::instance()->path(), &Scene::turn);
  EXPECT_EQ("ctx\ntray\n\n", c.ask("popupmenu"));
  EXPECT_EQ("Copy link\nPaste\nSelect all\n\n", c.ask("menu ctx listitems"));
  EXPECT_EQ("\n\n", c.ask("menu tray listitems"));
  EXPECT_EQ("0 0\n\n", c.ask("popupmenu ctx state paste"));
  EXPECT_EQ("1 0\n\n", c.ask("popupmenu ctx state 2"));
  EXPECT_EQ("0\n\n", c.ask("popupmenu ctx invoke paste"));
  EXPECT_EQ("1\n\n", c.ask("popupmenu ctx LINK"));
  EXPECT_EQ("1\n\n", c.ask("menu ctx invoke 2"));
  EXPECT_EQ("0\n\n", c.ask("menu ctx invoke 3"));
  EXPECT_EQ("0\n\n", c.ask("menu nosuch listitems"));
  EXPECT_EQ("Copy link Select all", actions.log);
}

// A layout with less room than it wants is reported by path.
TEST(MuiCommsX, ChecklayoutReportsOverflow) {
  Scene s;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("tiny", "Tiny", fb::Size(200, 60), 0, nullptr, 0);
  mui::MuLayout* col = mui::MuLayout::create(dlg.get(), "col", mui::MuLayout::Vertical);
  for (const char* n : {"a", "b", "c", "d", "e"}) mui::MuButton::create(col, n, n, 0, 0);
  Client c(mui::MuiComms::instance()->path(), &Scene::turn);
  ASSERT_EQ("1\n\n", c.ask("show tiny 1"));
  dlg->updateLayout();
  std::string report = c.ask("checklayout tiny");
  // One line per child that does not fit, then the empty line.
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report.size() - 2, report.find("\n\n")) << report;
  std::istringstream lines(report.substr(0, report.size() - 2));
  int count = 0;
  for (std::string line; std::getline(lines, line); count++)
    EXPECT_THAT(line, ::testing::MatchesRegex("col\\.[b-e]: Overflowing V layout by [0-9]+ units"));
  EXPECT_GE(count, 1) << report;
}

// A command whose action runs a modal box replies when the box ends; while
// it runs the connection is not served (a line already sent waits).
TEST(MuiCommsX, ModalRunDelaysTheReply) {
  Scene s;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("main", "Automation", fb::Size(300, 120), 0, nullptr, 0);
  mui::MuButton* ok = mui::MuButton::create(dlg.get(), "ok", "Ask", 0, 0);
  ASSERT_TRUE(ok);
  Client c(mui::MuiComms::instance()->path(), &Scene::turn);
  ASSERT_EQ("1\n\n", c.ask("show main 1"));

  // The box closes itself from a timer of its own run; by then nothing
  // may have been answered.
  struct Box : mui::MuObserver, plat::Timer::Callback {
    void notify(mui::MuElement* source, uint32_t code) override {
      if (code == mui::evActivated && source && source->name() && !strcmp(source->name(), "ok")) {
        box = mui::MuDialog::create("box", "Modal box", fb::Size(200, 80),
                                    mui::MuDialog::modalLoop, nullptr, 0);
        box->attachObserver(this, true);
        box->setShown(true);  // returns when the box has closed
        ended = true;
      } else if (code == mui::evDialogLaidOut && !timer.isStarted()) {
        timer.start(0);
      }
    }
    bool timerExpired(plat::Timer*) override {
      char b;
      answeredDuringRun = read(client->fd, &b, 1) > 0;
      box->close();
      return false;
    }
    Client* client = nullptr;
    std::unique_ptr<mui::MuDialog> box;
    plat::Timer timer{this};
    bool ended = false, answeredDuringRun = true;
  } box;
  box.client = &c;
  dlg->attachObserver(&box, true);

  c.send("click main.ok\nversion\n");
  EXPECT_EQ("1\n\n", c.reply());
  EXPECT_EQ("1\n\n", c.reply());
  EXPECT_TRUE(box.ended);
  EXPECT_FALSE(box.answeredDuringRun);
  EXPECT_EQ("1\n\n", c.ask("version"));
  dlg->attachObserver(&box, false);
  box.box.reset();
}

} // namespace
