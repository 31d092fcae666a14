// The auto-hider element over a test flavour (a sliding logic moving a
// recorded widget, a dialog over a recording bridge): creation through the
// hook, the content dialog it makes and owns, the requests it passes to
// the dialog and to the sliding logic, and the slide notifications that
// reach the owner's callback.

#include "zudadu/uilibs/mui/MuAutoHiderDlgBase.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Edge = ui::AutoHider::Edge;
using mui::MuAutoHider;
using mui::MuAutoHiderDlgBase;
using mui::MuDialog;
using mutest::TestDialog;

// What the dialog hook was asked for (mutest::recordingDialogFactory).
using mutest::DialogCall;
using mutest::recordingDialogFactory;
std::vector<DialogCall>& dialogCalls = mutest::dialogCalls();

// The window the sliding logic moves: 100 x 40 in a 400 x 300 parent.
struct TestWidget : ui::AutoHider::Widget {
  void move(const fb::Point& p) override { position = p; }
  fb::Size size() override { return fb::Size(100, 40); }
  fb::Size parentSize() override { return fb::Size(400, 300); }
  fb::Point position{-999, -999};
};

// The element with a sliding logic of its own, as a flavour has one.
class TestAutoHider : public MuAutoHiderDlgBase {
public:
  TestAutoHider(const char* name, const fb::Size& size, Edge edge, uint32_t margin,
                ui::AutoHider::Callback* callback)
      : MuAutoHiderDlgBase(name, size, callback), hider(edge, margin, this) {
    hider.setWidget(&widget);
    setAutoHider(&hider);
  }
  void setParentWindow(tx::TXWindow*) override {}

  TestWidget widget;
  ui::AutoHider hider;
};

// A flavour that never sets its sliding logic.
class Unbound : public MuAutoHiderDlgBase {
public:
  Unbound() : MuAutoHiderDlgBase("unbound", fb::Size(10, 10), nullptr) {}
  void setParentWindow(tx::TXWindow*) override {}
};

struct SlideLog : ui::AutoHider::Callback {
  void slideChanged(bool moving, bool showing, ui::AutoHider* hider) override {
    log += std::string(log.empty() ? "" : " ") + (moving ? "start" : "end") + "-" +
           (showing ? "show" : "hide");
    last = hider;
  }
  std::string log;
  ui::AutoHider* last = nullptr;
};

struct Hooks {
  Hooks() {
    mutest::installedRoot();
    dialogCalls.clear();
    mui::muDialogFactory = recordingDialogFactory;
    mui::muAutoHiderFactory = [](const char* name, const fb::Size& size, Edge edge,
                                 uint32_t margin,
                                 ui::AutoHider::Callback* callback) -> MuAutoHider* {
      return new TestAutoHider(name, size, edge, margin, callback);
    };
  }
  ~Hooks() {
    mui::muDialogFactory = dialog;
    mui::muAutoHiderFactory = autoHider;
  }
  wvwtest::FakeClock clock;  // the sliding logic's timers
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuAutoHiderFactory autoHider = mui::muAutoHiderFactory;
};

struct CountingKeys : MuDialog::KeyCallback {
  bool keyPressed(int, MuDialog*) override { return ++count, true; }
  int count = 0;
};
struct CountingPresses : MuDialog::PressCallback {
  bool backgroundPressed(MuDialog*) override { return ++count, true; }
  int count = 0;
};

TEST(MuAutoHider, CreateGoesThroughTheHookAndMakesTheDialog) {
  EXPECT_DEATH(MuAutoHider::create("hider", fb::Size(100, 40), Edge::top, 4, nullptr),
               "Assertion 'muAutoHiderFactory' failed");
  Hooks h;
  auto& dialogs = mutest::installedRoot().dialogs();
  const size_t before = dialogs.size();
  SlideLog slides;
  std::unique_ptr<MuAutoHider> a =
      MuAutoHider::create("hider", fb::Size(100, 40), Edge::right, 6, &slides);
  auto* t = dynamic_cast<TestAutoHider*>(a.get());
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(Edge::right, t->hider.edge());
  EXPECT_EQ(6u, t->hider.margin());
  EXPECT_EQ(&slides, a->callback());
  EXPECT_EQ(&t->hider, a->autoHider());

  ASSERT_EQ(1u, dialogCalls.size());
  const DialogCall& call = dialogCalls[0];
  EXPECT_EQ("hider", call.name);
  EXPECT_EQ("", call.title);
  EXPECT_EQ(fb::Size(100, 40), call.size);
  EXPECT_EQ(0xA00u, call.flags);
  EXPECT_EQ(nullptr, call.parentDialog);
  EXPECT_EQ(0ul, call.parentWindow);
  ASSERT_NE(nullptr, a->dialog());
  EXPECT_STREQ("hider", a->dialog()->name());
  EXPECT_EQ(nullptr, a->window());  // the test dialog has no window
  EXPECT_EQ(before + 1, dialogs.size());
  a.reset();  // the dialog goes with it
  EXPECT_EQ(before, dialogs.size());
}

TEST(MuAutoHider, DialogRequestsReachTheDialog) {
  Hooks h;
  std::unique_ptr<MuAutoHider> a =
      MuAutoHider::create("hider", fb::Size(100, 40), Edge::top, 4, nullptr);
  MuDialog* d = a->dialog();
  auto* content = static_cast<TestDialog*>(d)->add<mutest::TestLeaf>("content");

  // The content margin moves the content panel; the visible margin of the
  // sliding logic stays.
  a->setMargin(3);
  EXPECT_EQ(3, d->margin());
  a->updateLayout();
  EXPECT_EQ(fb::Point(3, 3), content->position());
  EXPECT_EQ(fb::Size(94, 34), content->size());
  EXPECT_EQ(4u, a->autoHider()->margin());

  a->setBackgroundColour("#102030");
  ASSERT_NE(nullptr, d->ownStyle());
  EXPECT_STREQ("#102030", d->ownStyle()->background.get());

  std::string log;
  mutest::LogObserver observer("o", &log);
  a->attachObserver(&observer, true);
  a->updateLayout();
  EXPECT_EQ("o:6:hider", log);
  a->attachObserver(&observer, false);
  a->updateLayout();
  EXPECT_EQ("o:6:hider", log);

  CountingKeys keys;
  CountingPresses presses;
  a->setKeyButton(MuDialog::defaultButton, content);
  EXPECT_EQ(content, d->keyButton(MuDialog::defaultButton));
  a->setKeyCallback(&keys);
  EXPECT_TRUE(d->handleKey(0xFF1B));
  EXPECT_EQ(1, keys.count);
  a->setPressCallback(&presses);
  EXPECT_EQ(&presses, d->pressCallback);
}

TEST(MuAutoHider, RequestsReachTheSlidingLogicAndSlidesTheCallback) {
  Hooks h;
  SlideLog slides;
  std::unique_ptr<MuAutoHider> a =
      MuAutoHider::create("hider", fb::Size(100, 40), Edge::top, 4, &slides);
  auto* t = static_cast<TestAutoHider*>(a.get());

  EXPECT_TRUE(a->isShowing());
  a->reposition();
  EXPECT_EQ(fb::Point(150, 0), t->widget.position);  // centred, fully shown

  // At once: the start and the end of the slide, and 4 pixels left.
  a->setVisible(false, 0);
  EXPECT_FALSE(a->isShowing());
  EXPECT_EQ(fb::Point(150, -36), t->widget.position);
  EXPECT_EQ("start-hide end-hide", slides.log);
  EXPECT_EQ(&t->hider, slides.last);

  // Held: requests are ignored, a temporary show still arms its timer.
  slides.log.clear();
  a->setHeld(true);
  a->setVisible(true, 0);
  EXPECT_FALSE(a->isShowing());
  EXPECT_EQ("", slides.log);
  a->showTemporarily(500);
  EXPECT_TRUE(t->hider.hideTimer().isStarted());
  EXPECT_EQ("", slides.log);
  a->setHeld(false);

  // A timed slide with the default duration, stepped by the clock.
  a->setDefaultDuration(200);
  a->setVisible(true, -1);
  EXPECT_EQ(200, t->hider.duration());
  EXPECT_EQ("start-show", slides.log);
  for (int i = 0; i < 20 && t->hider.fraction() > 0.0; i++) h.clock.advance(20);
  EXPECT_EQ(fb::Point(150, 0), t->widget.position);
  EXPECT_EQ("start-show end-show", slides.log);

  // Without an owner's callback the slides go nowhere, and nothing breaks.
  std::unique_ptr<MuAutoHider> quiet =
      MuAutoHider::create("quiet", fb::Size(100, 40), Edge::left, 4, nullptr);
  quiet->setVisible(false, 0);
  EXPECT_FALSE(quiet->isShowing());
}

TEST(MuAutoHider, RequestsNeedTheFlavoursSlidingLogic) {
  Hooks h;
  Unbound u;
  EXPECT_EQ(nullptr, u.autoHider());
  EXPECT_DEATH(u.setVisible(true, 0), "Assertion 'autoHider' failed");
  EXPECT_DEATH(u.isShowing(), "Assertion 'autoHider' failed");
}

} // namespace
