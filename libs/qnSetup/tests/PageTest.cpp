// The wizard's page base and buttons over recording elements (no X): the
// size rules, the button looks and which events a page sees.

#include <gtest/gtest.h>

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/PageButton.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

// A button logging its image and enable calls in order.
class LogButton : public mui::MuButton {
public:
  LogButton(mui::MuContainer* parent, const char* name, const char* label, uint32_t type,
            uint32_t flags)
      : MuButton(parent, name, label, type, flags) {
    auto c = std::make_unique<mutest::RecordingCommon>();
    common = c.get();
    setCommon(std::move(c));
  }
  void setStateImage(const char* image, const fb::Size&, int state) override {
    log += std::string(log.empty() ? "" : " ") + image + ":" + std::to_string(state);
  }
  void setStateContent(const fb::PixelBuffer*, bool, int) override {}
  // Image calls and the bridge's enable calls interleaved.
  std::string trail() {
    std::string out = log + (common->log.empty() ? "" : " | " + common->log);
    log.clear();
    common->log.clear();
    return out;
  }
  std::string log;
  mutest::RecordingCommon* common;
};

class TestLayout : public mui::MuLayout {
public:
  TestLayout(mui::MuContainer* parent, const char* name, uint32_t direction)
      : MuLayout(parent, name, direction) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
};

// The hooks the page base uses and the density settings, put back after.
struct Scene {
  Scene() {
    mutest::installedRoot();
    mui::muButtonFactory = [](mui::MuContainer* p, const char* n, const char* l, uint32_t t,
                              uint32_t f) -> mui::MuButton* { return new LogButton(p, n, l, t, f); };
    mui::muLayoutFactory = [](mui::MuContainer* p, const char* n, uint32_t d) -> mui::MuLayout* {
      return new TestLayout(p, n, d);
    };
  }
  ~Scene() {
    mui::muButtonFactory = button;
    mui::muLayoutFactory = layout;
    setDensity(4, 100);
  }
  static void setDensity(int ppmm, int factor) {
    auto* config = plat::Configuration::global();
    ASSERT_TRUE(config->set("ppmm", std::to_string(ppmm).c_str(), 10));
    ASSERT_TRUE(config->set("TextSizeFactor", std::to_string(factor).c_str(), 10));
  }
  mui::MuButtonFactory button = mui::muButtonFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mutest::TestContainer pager{nullptr, "pager"};
};

struct NoteObserver : mui::MuObserver {
  void notify(mui::MuElement* element, uint32_t code) override {
    log += std::string(log.empty() ? "" : " ") + element->name() + ":" +
           std::to_string(code);
  }
  std::string log;
};

TEST(SetupPage, LengthsAndDialogSizeFollowDensityAndTextFactor) {
  struct Case {
    int ppmm, factor;
    int eighths, pixels;
    int width, height;
  } cases[] = {
      {4, 100, 30, 15, 510, 360},
      // 1020 * 5 / 8 = 637.5 rounds up; 3 * 5 / 8 = 1.875.
      {5, 100, 3, 2, 638, 450},
      // The factor's division truncates first: 1356 * 3 / 8 = 508.5, 957 * 3 / 8.
      {3, 133, 4, 2, 509, 359},
      {4, 150, -3, -2, 765, 540},
      {1, 1, 1, 0, 1, 1},
  };
  Scene s;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ppmm) + "/" + std::to_string(c.factor));
    Scene::setDensity(c.ppmm, c.factor);
    EXPECT_EQ(c.pixels, qnSetup::eighths(c.eighths));
    fb::Size size = qnSetup::wizardSize();
    EXPECT_EQ(c.width, size.width);
    EXPECT_EQ(c.height, size.height);
  }
}

TEST(SetupPage, ButtonLooksByKindAndState) {
  Scene s;
  qnSetup::Page page(nullptr, &s.pager, "initial");
  struct Case {
    qnSetup::PageButton::Kind kind;
    const char* name;
    const char* colour;
    const char* enabled;
  } cases[] = {
      {qnSetup::PageButton::primary, "install", "white", "bluebtnbg"},
      {qnSetup::PageButton::secondary, "choosePkg", "#288cf4", "whitebtnbg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnSetup::PageButton b(page.root(), c.name, "Go", c.kind);
    auto* button = static_cast<LogButton*>(b.button());
    std::string e = c.enabled;
    EXPECT_EQ(e + ":0 " + e + ":1 " + e + ":2 | style", button->trail());
    EXPECT_EQ(mui::MuButton::Custom, button->type());
    EXPECT_EQ(140, button->style().size);
    EXPECT_EQ(700, button->style().weight);
    EXPECT_STREQ(c.colour, button->style().color.c_str());
    mui::MuButton::Insets in = button->insets();
    EXPECT_EQ((std::vector<int>{15, 5, 15, 5}),
              (std::vector<int>{in.left, in.top, in.right, in.bottom}));

    // The background changes before the element's state; nothing when
    // the state stays.
    b.setEnabled(false);
    EXPECT_EQ("graybtnbg:0 graybtnbg:1 graybtnbg:2 | disable", button->trail());
    EXPECT_STREQ("graybtnbg", b.background());
    b.setEnabled(false);
    EXPECT_EQ("", button->trail());
    b.setEnabled(true);
    EXPECT_EQ(e + ":0 " + e + ":1 " + e + ":2 | enable", button->trail());
    EXPECT_STREQ(c.enabled, b.background());
  }
}

// A page that logs what reaches it.
class LogPage : public qnSetup::Page {
public:
  LogPage(mui::MuContainer* pager, const char* id) : Page(nullptr, pager, id) {}
  void notify(mui::MuElement* element, uint32_t code) override { seen.notify(element, code); }
  NoteObserver seen;
};

TEST(SetupPage, SeesOnlyItsOwnSubtreeAndLeavesItsRootBehind) {
  Scene s;
  auto first = std::make_unique<LogPage>(&s.pager, "initial");
  LogPage second(&s.pager, "choosePkg");
  EXPECT_STREQ("initial", first->root()->name());
  EXPECT_EQ(mui::MuLayout::Vertical, first->root()->direction());
  qnSetup::PageButton a(first->root(), "install", "Install", qnSetup::PageButton::primary);
  qnSetup::PageButton b(second.root(), "back", "Back", qnSetup::PageButton::secondary);
  mui::MuSpacer* gap = qnSetup::Page::spacer(first->root(), 0, 30);
  EXPECT_EQ(first->root(), gap->parent());

  a.button()->notify(a.button(), mui::evActivated);
  b.button()->notify(b.button(), mui::evActivated);
  EXPECT_EQ("install:1", first->seen.log);
  EXPECT_EQ("back:1", second.seen.log);

  // Gone: the root stays in the pager and no longer reports to the page.
  mui::MuLayout* root = first->root();
  first.reset();
  ASSERT_EQ(2, s.pager.childCount());
  EXPECT_EQ(root, s.pager.childAt(0));
  a.button()->notify(a.button(), mui::evActivated);
  EXPECT_EQ("back:1", second.seen.log);
}

} // namespace
