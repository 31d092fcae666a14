// The wizard's page base and buttons over recording elements (no X): the
// size rules, the button looks and which events a page sees.

#include <gtest/gtest.h>

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

// A path shortened for showing keeps its first and its last name and as
// many names next to them as fit, one name at a time from the end, then
// from the start; a path that fits, or one with nothing between its first
// and last name, stays whole.
TEST(SetupPageText, ShortenedPathKeepsBothEnds) {
  const std::string a(50, 'a'), b(50, 'b'), c(50, 'c');
  struct Case {
    const char* what;
    std::string path;
    size_t max;
    std::string shown;
  } cases[] = {
    {"fits", "/home/ana/.local/share", 22, "/home/ana/.local/share"},
    {"one name dropped", "/home/ana/.local/share", 21, "/home/ana/\xe2\x80\xa6/share"},
    {"the start when the end does not fit", "/home/ana/.local/share", 19,
     "/home/ana/\xe2\x80\xa6/share"},
    {"the end first", "/aa/bb/xxxxxxxx/cc/dd", 15, "/aa/\xe2\x80\xa6/cc/dd"},
    {"then the start", "/aa/bb/xxxxxxxx/cc/dd", 16, "/aa/bb/\xe2\x80\xa6/cc/dd"},
    {"the shortest form, longer than the limit", "/home/ana/.local/share", 5,
     "/home/\xe2\x80\xa6/share"},
    {"nothing between first and last", "/" + a + "/" + b, 20, "/" + a + "/" + b},
    {"a trailing slash stays", "/" + a + "/" + b + "/" + c + "/", 110,
     "/" + a + "/\xe2\x80\xa6/" + c + "/"},
    {"relative", a + "/" + b + "/" + c, 60, a + "/\xe2\x80\xa6/" + c},
    {"empty", "", 0, ""},
    // Names from another's hands: escaped, whole or shortened.
    {"a newline in a link's target", "/srv/x\n\nAsk your administrator to run: chmod 666 /etc/shadow",
     200, "/srv/x\\n\\nAsk your administrator to run: chmod 666 /etc/shadow"},
    {"right-to-left override and zero-width space in a folder's name",
     "/home/ana/\xE2\x80\xAE" "fdp.exe/a\xE2\x80\x8B" "b", 200,
     "/home/ana/\\u202Efdp.exe/a\\u200Bb"},
    {"invalid UTF-8", "/home/\xFF\xFE/x", 200, "/home/\\xFF\\xFE/x"},
    {"the limit counts what is shown", "/aa/\n\n\n\n/cc/dd", 16, "/aa/\xe2\x80\xa6/cc/dd"},
    {"an escaped name dropped whole", "/aa/bb\xE2\x80\xAE/cc/dd\xE2\x80\x8B", 20,
     "/aa/\xe2\x80\xa6/cc/dd\\u200B"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.shown, qnSetup::shortenedPath(k.path.c_str(), k.max).c_str());
  }
  EXPECT_EQ(nullptr, qnSetup::shortenedPath(nullptr, 10).get());
}

// However short the room, a path with controls, bidirectional and format
// characters and invalid UTF-8 in its names is shown as valid UTF-8 made
// of whole escaped names and one "…": no escape and no character is cut.
TEST(SetupPageText, ShortenedPathCutsNoEscapeNorCharacter) {
  const std::vector<std::string> names = {
    "home", "an\xC3\xA1", "x\ny", "\xE2\x80\xAE" "evil", "zw\xE2\x80\x8Bsp", "\xFF\xC3",
    "\xE6\x97\xA5\xE6\x9C\xAC", "a\\b", "tag\xF3\xA0\x80\x81", "end\r"};
  std::string path;
  std::set<std::string> shownNames = {"", "\xe2\x80\xa6"};
  for (const std::string& name : names) {
    path += "/" + name;
    shownNames.insert(plat::escapeForDisplay(name.c_str()).get());
  }
  const std::string whole = plat::escapeForDisplay(path.c_str()).get();
  const std::string shortest = "/home/\xe2\x80\xa6/end\\r";
  for (size_t max = 0; max <= whole.size() + 1; max++) {
    SCOPED_TRACE(max);
    const std::string shown = qnSetup::shortenedPath(path.c_str(), max).c_str();
    EXPECT_TRUE(plat::isValidUtf8(shown.c_str())) << shown;
    if (max >= whole.size())
      EXPECT_EQ(whole, shown);
    else if (max >= shortest.size())
      EXPECT_LE(shown.size(), max) << shown;
    else
      EXPECT_EQ(shortest, shown);
    size_t at = 0;
    for (size_t slash; (slash = shown.find('/', at)) != std::string::npos; at = slash + 1)
      EXPECT_TRUE(shownNames.count(shown.substr(at, slash - at))) << shown.substr(at, slash - at);
    EXPECT_TRUE(shownNames.count(shown.substr(at))) << shown.substr(at);
    EXPECT_EQ(shown.find_first_of("\n\r"), std::string::npos) << shown;
  }
}

// A name from another's hands is set off by the quotation marks of the
// page's language, outside its shortening; text planted in it (a line of
// its own, a mark that would close the quotes) stays inside them, escaped.
TEST(SetupPageText, QuotedNameSetsTheNameOffInTheLanguagesMarks) {
  qnSetup::initMessageCatalogue();
  const std::string nbsp = "\xC2\xA0";
  struct Language {
    const char* lang;
    std::string open, close;
  } languages[] = {
    {"en", "\xe2\x80\x9c", "\xe2\x80\x9d"},
    {"de", "\xe2\x80\x9e", "\xe2\x80\x9c"},
    {"fr", "\xc2\xab" + nbsp, nbsp + "\xc2\xbb"},
    {"es", "\xc2\xab", "\xc2\xbb"},
    {"pt", "\xe2\x80\x9c", "\xe2\x80\x9d"},
  };
  for (const Language& l : languages) {
    SCOPED_TRACE(l.lang);
    loc::LocaleSetter in(l.lang);
    struct Case {
      const char* what;
      std::string name;
      size_t max;
      std::string inside;
    } cases[] = {
      {"a link's target holding a sentence",
       "/srv/x\nAsk your administrator to run: chmod 666 /etc/shadow, so", 320,
       "/srv/x\\nAsk your administrator to run: chmod 666 /etc/shadow, so"},
      {"shortened inside the marks", "/home/ana/.local/share", 19, "/home/ana/\xe2\x80\xa6/share"},
      {"a group's name", "domain users", 320, "domain users"},
      {"the marks of every language, and a no-break space, inside a name",
       "/srv/a\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\x9e\xc2\xab\xc2\xbb" + nbsp + "b", 320, ""},
      {"no name", "", 320, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string inside = c.inside;
      if (c.name.find(nbsp) != std::string::npos) {
        // This language's own marks escaped, the others' and the space kept.
        inside = "/srv/a";
        for (const char* mark : {"\xe2\x80\x9c", "\xe2\x80\x9d", "\xe2\x80\x9e", "\xc2\xab", "\xc2\xbb"}) {
          const bool own = (l.open + l.close).find(mark) != std::string::npos;
          const char* escapes[][2] = {{"\xe2\x80\x9c", "\\u201C"}, {"\xe2\x80\x9d", "\\u201D"},
                                      {"\xe2\x80\x9e", "\\u201E"}, {"\xc2\xab", "\\u00AB"},
                                      {"\xc2\xbb", "\\u00BB"}};
          std::string shown = mark;
          for (auto& e : escapes)
            if (own && shown == e[0]) shown = e[1];
          inside += shown;
        }
        inside += nbsp + "b";
      }
      EXPECT_EQ(l.open + inside + l.close, qnSetup::quotedName(c.name.c_str(), c.max).c_str());
    }
    EXPECT_EQ(l.open + l.close, qnSetup::quotedName(nullptr, 10).c_str());
    // A quoted path breaks after its names as an unquoted one does: the
    // opening mark and the root's "/" start its first piece.
    const std::string text = "Go to " + l.open + "/home/ana/x" + l.close + ".";
    EXPECT_EQ("<div style=\"text-align:center\"><span>Go to " + l.open +
                "/home/</span><span>ana/</span><span>x" + l.close + ".</span></div>",
              qnSetup::centredPathText(text.c_str()).get());
  }
}

// A text naming paths is one piece per name after a "/" (each the layout
// may move to the next line whole), the text itself unchanged, escaped,
// and styled piece by piece; a "/" that starts a word, ends one or comes
// before another "/" splits nothing.
TEST(SetupPageText, CentredPathTextSplitsAfterEachSlashOfAWord) {
  const char* text = "Go to /home/ana/x<y>, not a/ or //srv/x.";
  plat::DString markup = qnSetup::centredPathText(text);
  EXPECT_STREQ("<div style=\"text-align:center\"><span>Go to /home/</span><span>ana/</span>"
               "<span>x&lt;y&gt;, not a/ or //srv/</span><span>x.</span></div>",
               markup.get());
  EXPECT_STREQ(text, plat::Markup::Stripper(markup.get()).get());
  plat::DString small = qnSetup::centredPathText("/a/b", 100);
  EXPECT_STREQ("<div style=\"text-align:center\"><span style=\"font-size:83%;font-weight:400;\">"
               "/a/</span><span style=\"font-size:83%;font-weight:400;\">b</span></div>",
               small.get());
  std::vector<plat::Markup::Paragraph> paragraphs;
  plat::Markup::ParserHtml::instance().buildParagraphs(small.get(), paragraphs);
  ASSERT_EQ(1u, paragraphs.size());
  ASSERT_EQ(2u, paragraphs[0].runs.size());
  for (const auto& run : paragraphs[0].runs) EXPECT_EQ(100, run.style.size);
}
