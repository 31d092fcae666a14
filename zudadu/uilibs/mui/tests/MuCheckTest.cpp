// Checks and radio groups over their widget: which changes notify, the
// group keeping its members exclusive (also while members go, and going
// with the last one), the automation "click", the state dump and the
// caption without its "&" markers.

#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mui::MuCheck;
using mutest::addTo;
using mutest::LogObserver;
using mutest::TestContainer;

// The states of the checks as a string of 0 and 1.
template <typename... C>
std::string states(C*... checks) {
  return ((checks->isChecked() ? std::string("1") : std::string("0")) + ...);
}

// The part of a dump after the element's own lines.
std::string checkLines(MuCheck* check) {
  std::string dump = check->stateDump().get();
  return dump.substr(dump.find("element Check"));
}

// A root with three radio buttons a, b, c (b and c made with a as their
// group mate) and an observer on the root.
struct Radios {
  Radios() {
    a = addTo<mui::MuCheckWvw>(&root, "a", "A", MuCheck::Radio, nullptr);
    b = addTo<mui::MuCheckWvw>(&root, "b", "B", MuCheck::Radio, a);
    c = addTo<mui::MuCheckWvw>(&root, "c", "C", MuCheck::Radio, a);
    root.attachObserver(&observer, true);
  }
  TestContainer root{nullptr, "dlg"};
  mui::MuCheckWvw *a, *b, *c;
  std::string log;
  LogObserver observer{"o", &log};
};

TEST(MuCheck, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  EXPECT_DEATH(MuCheck::create(&root, "opt", "Opt", MuCheck::Normal, nullptr, 0),
               "Assertion 'muCheckFactory' failed");
  mui::muCheckFactory = mui::MuCheckWvw::factory;
  MuCheck* box = MuCheck::create(&root, "opt", "Opt", MuCheck::Normal, nullptr, 0);
  MuCheck* radio = MuCheck::create(&root, "r", "R", MuCheck::Radio, nullptr, 0);
  mui::muCheckFactory = nullptr;
  ASSERT_EQ(2, root.childCount());
  EXPECT_EQ(box, root.childAt(0));
  EXPECT_STREQ("check", box->typeName());
  EXPECT_EQ(nullptr, box->group());
  ASSERT_NE(nullptr, radio->group());
  EXPECT_EQ(1u, radio->group()->members().size());
}

TEST(MuCheck, RadioGroupIsSharedAndExclusive) {
  Radios s;
  ASSERT_NE(nullptr, s.a->group());
  EXPECT_EQ(s.a->group(), s.b->group());
  EXPECT_EQ(s.a->group(), s.c->group());
  EXPECT_EQ((std::vector<MuCheck*>{s.a, s.b, s.c}), s.a->group()->members());

  // The user's change (here the automation's) checks c alone, and the
  // root hears one event, from c.
  s.a->setChecked(true);
  EXPECT_EQ("", s.log);
  EXPECT_TRUE(s.c->automationAction("click", "1"));
  EXPECT_EQ("001", states(s.a, s.b, s.c));
  EXPECT_EQ("o:0:c", s.log);

  // "click 0" on a radio cannot leave its group without a checked one:
  // the group checks it again.
  s.log.clear();
  EXPECT_TRUE(s.c->automationAction("click", "0"));
  EXPECT_EQ("001", states(s.a, s.b, s.c));
  EXPECT_EQ("o:0:c", s.log);
}

TEST(MuCheck, ProgramChangesNotifyNobodyButKeepTheGroupExclusive) {
  Radios s;
  s.b->setChecked(true);
  s.a->setChecked(true);
  EXPECT_EQ("100", states(s.a, s.b, s.c));
  s.a->setChecked(false);
  EXPECT_EQ("000", states(s.a, s.b, s.c));
  s.c->setIndeterminate();
  EXPECT_TRUE(s.c->isIndeterminate());
  EXPECT_EQ("", s.log);
}

TEST(MuCheck, GroupOutlivesAllButItsLastMember) {
  Radios s;
  std::weak_ptr<MuCheck::Group> group = s.a->group();
  // b goes: a and c stay exclusive.
  s.root.removeChild(s.b);
  ASSERT_FALSE(group.expired());
  EXPECT_EQ((std::vector<MuCheck*>{s.a, s.c}), group.lock()->members());
  EXPECT_TRUE(s.a->automationAction("click", "1"));
  EXPECT_TRUE(s.c->automationAction("click", "1"));
  EXPECT_EQ("01", states(s.a, s.c));
  EXPECT_EQ("o:0:a o:0:c", s.log);
  EXPECT_EQ(1, s.a->observerCount()) << "observed by its group only";

  // A new radio joining through a remaining member is part of it.
  auto* d = addTo<mui::MuCheckWvw>(&s.root, "d", "D", MuCheck::Radio, s.c);
  EXPECT_EQ(group.lock(), d->group());
  EXPECT_TRUE(d->automationAction("click", "1"));
  EXPECT_EQ("001", states(s.a, s.c, d));

  // The last one takes the group with it (ASan tells if it lingers or goes
  // too early).
  s.root.removeChild(s.a);
  s.root.removeChild(d);
  EXPECT_FALSE(group.expired());
  s.root.removeChild(s.c);
  EXPECT_TRUE(group.expired());
}

TEST(MuCheck, SeparateGroupsAndCheckBoxesDoNotMix) {
  Radios s;
  auto* x = addTo<mui::MuCheckWvw>(&s.root, "x", "X", MuCheck::Radio, nullptr);
  auto* box = addTo<mui::MuCheckWvw>(&s.root, "box", "Box", MuCheck::Normal, nullptr);
  // A check box given as a mate has no group to share.
  auto* y = addTo<mui::MuCheckWvw>(&s.root, "y", "Y", MuCheck::Radio, box);
  EXPECT_NE(s.a->group(), x->group());
  EXPECT_NE(x->group(), y->group());
  EXPECT_EQ(nullptr, box->group());
  s.a->setChecked(true);
  box->setChecked(true);
  EXPECT_TRUE(x->automationAction("click", "1"));
  EXPECT_TRUE(y->automationAction("click", "1"));
  EXPECT_EQ("100111", states(s.a, s.b, s.c, x, box, y));
}

TEST(MuCheck, AutomationClick) {
  struct Case {
    const char* name;
    const char* argument;
    bool disabled, locked, hidden, hiddenParent;
    bool performed;
    bool checkedAfter;
  } cases[] = {
      {"click 0 unchecks", "0", false, false, false, false, true, false},
      {"click 1 checks", "1", false, false, false, false, true, true},
      {"any other number checks", "-7", false, false, false, false, true, true},
      {"no argument", nullptr, false, false, false, false, false, true},
      {"malformed number", "1x", false, false, false, false, false, true},
      {"empty argument", "", false, false, false, false, false, true},
      {"disabled", "0", true, false, false, false, false, true},
      {"locked", "0", false, true, false, false, false, true},
      {"hidden", "0", false, false, true, false, false, true},
      {"in a hidden container", "0", false, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* frame = addTo<TestContainer>(&root, "frame");
    auto* opt = addTo<mui::MuCheckWvw>(frame, "opt", "Opt", MuCheck::Normal, nullptr);
    opt->setChecked(true);
    std::string log;
    LogObserver o("o", &log);
    root.attachObserver(&o, true);
    mutest::setActionState(opt, c.disabled, c.locked, c.hidden);
    if (c.hiddenParent) frame->setShown(false);
    EXPECT_EQ(c.performed, opt->automationAction("click", c.argument));
    EXPECT_EQ(c.checkedAfter, opt->isChecked());
    EXPECT_EQ(c.performed ? "o:0:opt" : "", log);
  }
  TestContainer root(nullptr, "dlg");
  auto* opt = addTo<mui::MuCheckWvw>(&root, "opt", "Opt", MuCheck::Normal, nullptr);
  EXPECT_FALSE(opt->automationAction("select", "1"));
  EXPECT_FALSE(opt->automationAction(nullptr, "1"));
}

TEST(MuCheck, StateDump) {
  Radios s;
  s.b->setChecked(true);
  EXPECT_EQ("element Check\ntype Radio\nvalue 1\nindeterminate 0\n", checkLines(s.b));
  EXPECT_EQ("element Check\ntype Radio\nvalue 0\nindeterminate 0\n", checkLines(s.a));
  auto* box = addTo<mui::MuCheckWvw>(&s.root, "box", "Box", MuCheck::Normal, nullptr);
  box->setIndeterminate();
  EXPECT_EQ("element Check\ntype Normal\nvalue 0\nindeterminate 1\n", checkLines(box));
  std::string dump = box->stateDump().get();
  EXPECT_NE(std::string::npos, dump.find("label Box\n")) << dump;
}

TEST(MuCheck, CaptionShowsTheTextWithoutMarkers) {
  TestContainer root(nullptr, "dlg");
  auto* opt = addTo<mui::MuCheckWvw>(&root, "opt", "&Remember me", MuCheck::Normal, nullptr);
  EXPECT_STREQ("Remember me", opt->widget().label().text());
  EXPECT_STREQ("&Remember me", opt->label());
  int before = opt->cachedPreferredWidth(20);
  opt->setText("Fish && &chips, and more");
  EXPECT_STREQ("Fish & chips, and more", opt->widget().label().text());
  EXPECT_STREQ("Fish && &chips, and more", opt->label());
  // The cached width is dropped with the text.
  EXPECT_LT(before, opt->cachedPreferredWidth(20));
  EXPECT_EQ(opt->widget().preferredWidth(), opt->cachedPreferredWidth(20));
}

TEST(MuCheck, TheUsersClickNotifiesOnce) {
  wvwtest::FakeClock clock;
  wvwtest::TestHost host;
  Radios s;
  s.a->setChecked(true);
  s.c->resize(fb::Size(120, 20));
  host.host(&s.c->widget());
  wvw::WCheckBox& box = s.c->widget().checkBox();
  fb::Rect r = s.c->widget().childRect(&box);
  fb::Point middle((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  s.c->widget().setMouseState(middle, 1);
  s.c->widget().setMouseState(middle, 0);
  EXPECT_EQ("001", states(s.a, s.b, s.c));
  EXPECT_EQ("o:0:c", s.log);
  // The caption acts on the box too (a check box toggles off again).
  s.log.clear();
  auto* box2 = addTo<mui::MuCheckWvw>(&s.root, "box", "Box", MuCheck::Normal, nullptr);
  box2->resize(fb::Size(120, 20));
  host.host(&box2->widget());
  fb::Rect caption = box2->widget().childRect(&box2->widget().label());
  fb::Point onCaption((caption.x1 + caption.x2) / 2, 10);
  for (int i = 0; i < 2; i++) {
    clock.advance(1000);  // no double click
    box2->widget().setMouseState(onCaption, 1);
    box2->widget().setMouseState(onCaption, 0);
  }
  EXPECT_FALSE(box2->isChecked());
  EXPECT_EQ("o:0:box o:0:box", s.log);
  host.unhost();
}

} // namespace
