// Rich texts: the links of the current markup in document order, the
// automation "click" on a link number, the two ready-made texts, and the
// widget flavour (escaped first text, colours from the style, transparency,
// links activated in the widget).

#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mutest::TestContainer;

// Keeps the addresses in the order the calls came, so a test can compare the whole list and notice
// a missing or repeated activation. A null address is stored as "(null)", because a std::string
// can't be built from a null pointer.
struct Links : plat::Markup::LinkCallback {
  bool linkActivated(const char* url) override {
    urls.push_back(url ? url : "(null)");
    return answer;
  }
  std::vector<std::string> urls;
  bool answer = true;
};

// Installs the widget factory for one scope. The destructor sets the hook to null and doesn't put
// back an earlier value, so nesting two of these would leave the outer scope without a factory.
struct TextHook {
  TextHook() { mui::muTextFactory = mui::MuTextWvw::factory; }
  ~TextHook() { mui::muTextFactory = nullptr; }
};

// Drops whatever the dump holds before the text's own section. If the section is missing, the
// whole dump comes back, so a failed comparison shows what was there.
std::string tail(const plat::DString& dump) {
  std::string s = dump.get();
  size_t at = s.find("element Text");
  return at == std::string::npos ? s : s.substr(at);
}

std::vector<std::string> linksOf(mui::MuText* t) {
  std::vector<std::string> out;
  for (const plat::String& l : t->links()) out.push_back(l.get());
  return out;
}

// The second link sits inside bold and the third in another block, so the expected numbers 0, 1
// and 2 hold only if nested elements are visited in document order.
const char* threeLinks =
    "<div>see <a href=\"http://a/\">one</a>, <b><a href=\"http://b/\">two</a></b></div>"
    "<div>and <a href=\"http://c/\">three</a></div>";

TEST(MuText, LinksAreCollectedInDocumentOrderForEachText) {
  TestContainer root(nullptr, "dlg");
  // Constructed directly, not through MuText::create, so this test needs no factory hook.
  auto* t = root.add<mui::MuText>("t", nullptr, nullptr, false);
  EXPECT_EQ("element Text\n", tail(t->stateDump())) << "no links, nothing more";
  t->setText(threeLinks);
  EXPECT_EQ((std::vector<std::string>{"http://a/", "http://b/", "http://c/"}), linksOf(t));
  EXPECT_EQ("element Text\n0 http://a/\n1 http://b/\n2 http://c/\n", tail(t->stateDump()));
  EXPECT_STREQ(threeLinks, t->markup());

  // The same markup again is parsed again: the list stays the same.
  t->setText(threeLinks);
  // A list that was added to and not rebuilt would hold six entries here.
  EXPECT_EQ(3u, t->links().size());

  // A new text starts over; the same address twice has two numbers.
  t->setText("<a href=\"x\">1</a> <a href=\"x\">2</a>");
  EXPECT_EQ((std::vector<std::string>{"x", "x"}), linksOf(t));

  // Invalid markup is kept as the text and yields no links; null clears.
  t->setText("<a href=\"y\">open");
  EXPECT_STREQ("<a href=\"y\">open", t->markup());
  EXPECT_TRUE(t->links().empty());
  t->setText(threeLinks);
  t->setText(nullptr);
  EXPECT_EQ(nullptr, t->markup());
  EXPECT_TRUE(t->links().empty());
  EXPECT_STREQ("text", t->typeName());
}

TEST(MuText, ClickActivatesTheLinkOfThatNumber) {
  // The arguments probe the number's limits: with three links, "2" is the last valid one and "3"
  // is already outside, while "1x" must be refused as a whole and not read as 1.
  struct Case {
    const char* name;
    const char* action;
    const char* argument;
    bool withCallback, disabled;
    bool handled;
    const char* url;  // the address the callback got; null for none
  } cases[] = {
      {"third link", "click", "2", true, false, true, "http://c/"},
      {"first link", "click", "0", true, false, true, "http://a/"},
      {"one past the last", "click", "3", true, false, false, nullptr},
      {"no argument", "click", nullptr, true, false, false, nullptr},
      {"empty argument", "click", "", true, false, false, nullptr},
      {"not a number", "click", "1x", true, false, false, nullptr},
      {"negative", "click", "-1", true, false, false, nullptr},
      {"another action", "select", "1", true, false, false, nullptr},
      {"no callback", "click", "1", false, false, false, nullptr},
      {"disabled", "click", "1", true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder and tree for each case, so no address or disabled state carries over to the
    // next.
    Links links;
    links.answer = false;  // what the callback answers does not matter
    TestContainer root(nullptr, "dlg");
    auto* t =
        root.add<mui::MuText>("t", nullptr, c.withCallback ? &links : nullptr, false);
    t->setText(threeLinks);
    if (c.disabled) t->setEnabled(false);
    EXPECT_EQ(c.handled, t->automationAction(c.action, c.argument));
    // Comparing whole lists also checks that a handled click calls back exactly once and a refused
    // one not at all.
    EXPECT_EQ(c.url ? std::vector<std::string>{c.url} : std::vector<std::string>{}, links.urls);
  }
}

TEST(MuText, ACallbackThatReplacesTheTextIsSafe) {
  TestContainer root(nullptr, "dlg");
  struct Replacer : plat::Markup::LinkCallback {
    bool linkActivated(const char* url) override {
      // Copied before setText, since the address is a bare pointer and may not outlive the links
      // being replaced.
      got = url;
      text->setText("gone");
      return true;
    }
    mui::MuText* text = nullptr;
    std::string got;
  } replacer;
  auto* t = root.add<mui::MuText>("t", nullptr, &replacer, false);
  // Set afterwards because the text takes the callback in its constructor, so neither can be given
  // the other up front.
  replacer.text = t;
  t->setText(threeLinks);
  EXPECT_TRUE(t->automationAction("click", "1"));
  EXPECT_EQ("http://b/", replacer.got);
  EXPECT_TRUE(t->links().empty());
}

TEST(MuText, ReadyMadeTextsAndTheHook) {
  TestContainer root(nullptr, "dlg");
  // Has to come before the hook is installed, as the assertion fires only while the factory is
  // null. The statement runs in a child process, so the container here gains no child from it.
  EXPECT_DEATH(mui::MuText::create(&root, "t", "x", nullptr, false),
               "Assertion 'muTextFactory' failed");
  TextHook hook;
  Links links;
  mui::MuText* t = mui::MuText::create(&root, "t", "a < b", &links, false);
  EXPECT_EQ(t, root.childAt(0));
  EXPECT_STREQ("a &lt; b", t->markup()) << "the first text is plain";
  EXPECT_EQ(&links, t->linkCallback());
  EXPECT_FALSE(t->selectable());

  // The text is escaped first and wrapped second: the ampersand becomes an entity while the bold
  // tags stay markup.
  mui::MuText* bold = mui::MuText::createWithText(&root, "b", "x & y");
  EXPECT_STREQ("<b>x &amp; y</b>", bold->markup());
  EXPECT_TRUE(bold->selectable());
  EXPECT_EQ(nullptr, bold->linkCallback());

  mui::MuText* right = mui::MuText::createRightAligned(&root, "r", "1 < 2");
  EXPECT_STREQ("<div style=\"text-align:right\">1 &lt; 2</div>", right->markup());
  EXPECT_TRUE(right->selectable());
  EXPECT_EQ(nullptr, right->linkCallback());
  // One child for each successful create call, which shows that create adds the text to its parent
  // itself.
  EXPECT_EQ(3, root.childCount());
}

// A text flavour hosted off-screen.
struct Shown {
  explicit Shown(const char* text, bool selectable = false) {
    t = root.add<mui::MuTextWvw>("t", text, &links, selectable);
    host.host(&t->widget());
    t->resize(fb::Size(300, 60));
  }
  // Runs before the members are destroyed, so the host lets go of the widget while root, which
  // owns the text, still exists.
  ~Shown() { host.unhost(); }
  // Made only when no manager is current, as may be the case when a test holds two of these. Being
  // the first member, it is destroyed last, after the host and the widget.
  std::unique_ptr<plat::TimerManager> timers{
      plat::TimerManager::currentOrNull() ? nullptr : new plat::TimerManager(true)};
  wvwtest::TestHost host;
  Links links;
  TestContainer root{nullptr, "dlg"};
  mui::MuTextWvw* t;
};

TEST(MuTextWvw, FirstTextIsEscapedAndMarkupReachesTheWidget) {
  Shown s("<b>not bold</b>", true);
  EXPECT_STREQ("&lt;b&gt;not bold&lt;/b&gt;", s.t->widget().text());
  EXPECT_TRUE(s.t->widget().isSelectable());
  EXPECT_EQ(0, s.t->widget().margin());
  EXPECT_EQ(&s.t->colours(), &s.t->widget().colours()) << "a record of its own";
  s.t->setText(threeLinks);
  // Unlike the constructor's text, setText takes markup and passes it on unescaped.
  EXPECT_STREQ(threeLinks, s.t->widget().text());
  EXPECT_EQ(3u, s.t->links().size());
  Shown plain(nullptr);
  EXPECT_FALSE(plain.t->widget().isSelectable());
  EXPECT_STREQ("", plain.t->widget().text());
}

TEST(MuTextWvw, StyleGivesColoursAndABackgroundMakesItTransparent) {
  Shown s("words");
  // The colour is the backdrop painted behind the widget. Pixel (299, 59) is the last one of the
  // 300 by 60 area, so it shows either the text's background or that backdrop.
  auto opaque = s.host.paint(0x123456);
  const plat::Colour bg = s.t->colours().background;
  EXPECT_EQ(wvwtest::str(bg), wvwtest::str(wvwtest::colourAt(*opaque, 299, 59)));

  s.t->setStyleBackgroundColour("helpBg");
  auto clear = s.host.paint(0x123456);
  // 0x123456 split into its bytes: 0x12 is 18, 0x34 is 52 and 0x56 is 86, so the backdrop shows
  // through.
  EXPECT_EQ("18,52,86", wvwtest::str(wvwtest::colourAt(*clear, 299, 59)));

  // Null takes the background name away again, and the last check expects an opaque widget even
  // though a text colour is now set.
  s.t->setStyleBackgroundColour(nullptr);
  s.t->setStyleTextColour("disabledText");
  EXPECT_EQ(wvwtest::str(wvw::WColours::defaults().disabledText),
            wvwtest::str(s.t->colours().text));
  auto again = s.host.paint(0x123456);
  EXPECT_EQ(wvwtest::str(s.t->colours().background),
            wvwtest::str(wvwtest::colourAt(*again, 299, 59)));
}

TEST(MuTextWvw, LinkClickedInTheWidgetGoesToTheCallback) {
  Shown s("");
  s.t->setText(threeLinks);
  const auto& runs = s.t->widget().runs();
  int third = -1;
  // Searches the laid-out runs, as the click needs a position. If the link were split over several
  // runs, the last one would be used.
  for (size_t i = 0; i < runs.size(); i++)
    if (runs[i].isLink && runs[i].link == "http://c/") third = (int)i;
  ASSERT_GE(third, 0);
  fb::Point p((runs[third].rect.x1 + runs[third].rect.x2) / 2,
              (runs[third].rect.y1 + runs[third].rect.y2) / 2);
  // Button down, then up at the same point; the pair must give a single activation.
  s.t->widget().setMouseState(p, 1);
  s.t->widget().setMouseState(p, 0);
  EXPECT_EQ(std::vector<std::string>{"http://c/"}, s.links.urls);

  // Without a callback the widget's link goes nowhere.
  wvwtest::TestHost host;
  TestContainer root(nullptr, "dlg");
  auto* bare = root.add<mui::MuTextWvw>("b", nullptr, nullptr, false);
  EXPECT_FALSE(bare->linkActivated("http://c/"));
}

TEST(MuTextWvw, CachedPreferredSizesFollowTheMarkup) {
  Shown s("ab");
  // These first calls fill the caches. Without them the later comparisons couldn't tell whether
  // setText discards old values.
  int w = s.t->cachedPreferredWidth(0);
  int h = s.t->cachedPreferredHeight(300);
  s.t->setText("abcdefghijklmnopqrstuvwxyz");
  EXPECT_GT(s.t->cachedPreferredWidth(0), w);
  // Width 300 is asked both times, so only the line break can make the text taller: two lines
  // against one.
  s.t->setText("ab<br/>cd");
  EXPECT_GT(s.t->cachedPreferredHeight(300), h);
}

} // namespace
