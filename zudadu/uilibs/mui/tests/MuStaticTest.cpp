// Static texts: the kinds and the bold rule of setText, the state dump,
// the markup the widget flavour shows (alignment, escaping, cutting to the
// width with an ellipsis), and its measuring text, built once per text and
// style.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuStaticWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::TestContainer;

// The three UTF-8 bytes of U+2026, one character on screen. The tests below compare bytes, so the
// ellipsis takes size() == 3 at the end of a shown text.
const std::string ellipsis = "\xE2\x80\xA6";

// Drops whatever the dump holds before the first occurrence of "from", so a test can compare the
// static's own lines exactly. When "from" is missing the whole dump comes back, and the failed
// comparison then prints all of it.
std::string tail(const plat::DString& dump, const char* from) {
  std::string s = dump.get();
  size_t at = s.find(from);
  return at == std::string::npos ? s : s.substr(at);
}

// Looks up the font for a style so that expected widths come from real font metrics instead of
// fixed numbers. The static reference keeps the font held after the return, but each call replaces
// it: finish with one result before asking for the next.
const zududi::Font& fontOf(const plat::Markup::Style& st) {
  zududi::FontDesc desc;
  desc.style = (int)st.flags;
  desc.size = st.size;
  desc.weight = st.weight;
  static zududi::FontRef keep;
  keep = zududi::Font::getFont(desc);
  return *keep;
}

// Installs the widget factory for one scope. The destructor sets the hook to null rather than to
// its earlier value, so scopes of this kind must not be nested.
struct StaticHook {
  StaticHook() { mui::muStaticFactory = mui::MuStaticWvw::factory; }
  ~StaticHook() { mui::muStaticFactory = nullptr; }
};

// Each kind gets the same bold setText; only the heading stays at 400 here. That is the base
// class: the widget flavour gives a heading weight 700 through its own style, as a later test
// checks.
TEST(MuStatic, BoldSetsWeight700OnEveryKindButHeading) {
  struct Case {
    int kind;
    const char* name;
    int weight;
  } cases[] = {
      {0, "Text", 700},    {1, "LeftText", 700}, {2, "CenteredText", 700}, {3, "RightText", 700},
      {4, "Heading", 400}, {5, "Detail", 700},   {6, "Selectable", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* s = root.add<mui::MuStatic>("s", nullptr, (uint32_t)c.kind);
    s->setText("Hello", true, 0);
    EXPECT_STREQ("Hello", s->text());
    EXPECT_EQ(c.weight, s->effectiveStyle().weight);
    // The dump derives "bold" from the weight, with 550 as the lowest bold one: 700 gives 1, the
    // heading's 400 gives 0.
    EXPECT_EQ(std::string("element Static\ntype ") + c.name + "\nbold " +
                  (c.weight >= 550 ? "1" : "0") + "\n",
              tail(s->stateDump(), "element Static"));
  }
}

TEST(MuStatic, TextFlagIsAlwaysStoredAndFalseBoldKeepsTheWeight) {
  TestContainer root(nullptr, "dlg");
  auto* s = root.add<mui::MuStatic>("s", nullptr, 0u);
  EXPECT_EQ(nullptr, s->text());
  EXPECT_EQ(0, s->textFlag());
  EXPECT_EQ(nullptr, s->ownStyle()) << "no record until one is needed";
  s->setText("a", true, 1);
  // Bold can be switched on through setText but not off: false leaves the 700 of the call before,
  // while the flag goes from 1 to 3.
  s->setText("a", false, 3);
  EXPECT_EQ(3, s->textFlag());
  EXPECT_EQ(700, s->effectiveStyle().weight);
  s->setText(nullptr, false, 0);
  EXPECT_EQ(nullptr, s->text());
  EXPECT_EQ(0, s->textFlag());
  EXPECT_EQ("static", std::string(s->typeName()));

  // Without a record of its own the dump reads the nearest ancestor's.
  auto* plain = root.add<mui::MuStatic>("p", nullptr, 0u);
  // 550 and 549 sit on either side of the bold limit. The new static has no style of its own, so
  // changing the root's weight is enough to change its dump.
  root.style().weight = 550;
  EXPECT_EQ("element Static\ntype Text\nbold 1\n", tail(plain->stateDump(), "element Static"));
  root.style().weight = 549;
  EXPECT_EQ("element Static\ntype Text\nbold 0\n", tail(plain->stateDump(), "element Static"));
}

TEST(MuStatic, CreateNeedsTheHookAndAddsToTheParent) {
  TestContainer root(nullptr, "dlg");
  // Has to come before the hook is set, as the assertion fires only on a null factory. The death
  // test runs the call in a child process, so this root gains no child and the count of 1 below
  // belongs to the second create.
  EXPECT_DEATH(mui::MuStatic::create(&root, "s", "x", 0), "Assertion 'muStaticFactory' failed");
  StaticHook hook;
  mui::MuStatic* s = mui::MuStatic::create(&root, "s", "x < y", 3);
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(s, root.childAt(0));
  EXPECT_STREQ("x < y", s->text());
  EXPECT_EQ(3, s->kind());
}

TEST(MuStaticWvw, MarkupFollowsKindAndEscapesTheText) {
  struct Case {
    int kind;
    const char* markup;
  } cases[] = {
      {0, "<div style=\"text-align:left\">a &lt;b&gt; &amp; c</div>"},
      {2, "<div style=\"text-align:center\">a &lt;b&gt; &amp; c</div>"},
      {3, "<div style=\"text-align:right\">a &lt;b&gt; &amp; c</div>"},
      {5, "<div style=\"text-align:left\">a &lt;b&gt; &amp; c</div>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TestContainer root(nullptr, "dlg");
    auto* s = root.add<mui::MuStaticWvw>("s", "a <b> & c", (uint32_t)c.kind);
    EXPECT_STREQ(c.markup, s->widget().text());
    EXPECT_FALSE(s->widget().isSelectable());
    EXPECT_EQ(0, s->widget().margin());
  }

  // A heading is bold by its own style and says so in its span.
  TestContainer root(nullptr, "dlg");
  auto* h = root.add<mui::MuStaticWvw>("h", "Title", 4u);
  EXPECT_EQ(700, h->ownStyle()->weight);
  // The expected markup is put together with the Markup helpers, so the test does not fix how a
  // span is spelled. The separate search for "font-weight:700" makes sure that the weight is
  // really there.
  plat::DString want;
  plat::Markup::appendDivOpen(want, plat::Markup::AlignLeft, nullptr);
  plat::Markup::appendStyledEscaped(want, "Title", *h->ownStyle());
  want.append("</div>");
  EXPECT_STREQ(want.get(), h->widget().text());
  EXPECT_NE(nullptr, strstr(h->widget().text(), "font-weight:700"));

  // Selectable kind; a null text shows an empty division.
  auto* sel = root.add<mui::MuStaticWvw>("sel", nullptr, 6u);
  EXPECT_TRUE(sel->widget().isSelectable());
  EXPECT_STREQ("<div style=\"text-align:left\"></div>", sel->widget().text());

  // Bold through setText and a text colour through the style show up.
  auto* t = root.add<mui::MuStaticWvw>("t", "x", 0u);
  t->setText("y", true, 0);
  EXPECT_NE(nullptr, strstr(t->widget().text(), "font-weight:700"));
  t->setStyleTextColour("disabledText");
  EXPECT_NE(nullptr, strstr(t->widget().text(), "disabledText"));
}

TEST(MuStaticWvw, ElidingCutsToTheWidthAndFollowsResizes) {
  wvwtest::TestHost host;
  TestContainer root(nullptr, "dlg");
  const char* text = "A static text far too long for its place";
  auto* s = root.add<mui::MuStaticWvw>("s", text, 0u);
  host.host(&s->widget());
  const zududi::Font& font = fontOf(s->effectiveStyle());
  // Precondition of the test: a text that fitted into 120 pixels would never be cut.
  ASSERT_GT(font.textWidth(text), 120);

  s->resize(fb::Size(120, 20));
  EXPECT_EQ(std::string::npos, std::string(s->widget().text()).find(ellipsis))
      << "not cut while the flag is clear";
  EXPECT_TRUE(s->widget().wrap());

  s->setText(text, false, 1);
  std::string markup = s->widget().text();
  ASSERT_NE(std::string::npos, markup.find(ellipsis + "</div>")) << markup;
  EXPECT_FALSE(s->widget().wrap());
  ASSERT_FALSE(s->widget().runs().empty());
  // Kept as a copy, since the resize below lays the text out anew and the two lengths are
  // compared.
  const std::string shown = s->widget().runs().back().text;
  EXPECT_EQ(ellipsis, shown.substr(shown.size() - ellipsis.size()));
  EXPECT_LE(s->widget().runs().back().rect.x2, 120);
  EXPECT_EQ(1u, s->widget().runs().size()) << "one line";

  // Wider: more of the text; wide enough: all of it.
  s->resize(fb::Size(200, 20));
  std::string wider = s->widget().runs().back().text;
  EXPECT_GT(wider.size(), shown.size());
  // The boundary case: a box exactly as wide as the text cuts nothing.
  s->resize(fb::Size(font.textWidth(text), 20));
  EXPECT_EQ(text, s->widget().runs().back().text);

  // Escaping comes after the cut: entities are never split.
  s->setText("<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", false, 1);
  s->resize(fb::Size(60, 20));
  markup = s->widget().text();
  EXPECT_NE(std::string::npos, markup.find("&lt;" + ellipsis + "</div>")) << markup;

  // The flag cleared: the whole text, wrapped again.
  s->setText(text, false, 0);
  EXPECT_EQ(std::string::npos, std::string(s->widget().text()).find(ellipsis));
  EXPECT_TRUE(s->widget().wrap());
  // The root is declared after the host and so destroyed first; the widget is taken off the host
  // while both still exist.
  host.unhost();
}

TEST(MuStaticWvw, PreferredWidthIsTheWholeTextMeasuredOncePerTextAndStyle) {
  TestContainer root(nullptr, "dlg");
  auto* s = root.add<mui::MuStaticWvw>("s", "Hello world", 0u);
  const int plain = fontOf(s->effectiveStyle()).textWidth("Hello world");
  EXPECT_EQ(plain, s->preferredWidth(0));
  // The argument 50 does not narrow the answer, and the single build counted below covers both
  // calls.
  EXPECT_EQ(plain, s->preferredWidth(50));
  EXPECT_EQ(1, s->measureBuilds());

  // Cut to fit, it still wants the whole text.
  s->setText("Hello world", false, 1);
  s->resize(fb::Size(30, 20));
  EXPECT_EQ(plain, s->preferredWidth(0));

  // The same text again measures nothing new; a new text or style does.
  int builds = s->measureBuilds();
  s->setText("Hello world", false, 1);
  EXPECT_EQ(plain, s->preferredWidth(0));
  EXPECT_EQ(builds, s->measureBuilds());
  s->setText("Hello", false, 1);
  EXPECT_EQ(fontOf(s->effectiveStyle()).textWidth("Hello"), s->preferredWidth(0));
  EXPECT_EQ(builds + 1, s->measureBuilds());
  // Same text, only the weight changes: the style alone must cause a new measuring text.
  s->setText("Hello", true, 1);
  int bold = s->preferredWidth(0);
  EXPECT_EQ(fontOf(s->effectiveStyle()).textWidth("Hello"), bold);
  EXPECT_EQ(builds + 2, s->measureBuilds());
  s->setStyleSize(200);
  EXPECT_GT(s->preferredWidth(0), bold);
  EXPECT_EQ(builds + 3, s->measureBuilds());
  // A style change above the static reaches it too.
  auto* inherits = root.add<mui::MuStaticWvw>("i", "Hello", 0u);
  int before = inherits->preferredWidth(0);
  root.setStyleSize(200);
  EXPECT_GT(inherits->preferredWidth(0), before);
}

// Reads the cached sizes before each change, so a setText that failed to drop them would return
// the old numbers and fail the comparisons. The width grows with a longer text and with bold, the
// height with a second line.
TEST(MuStaticWvw, CachedPreferredSizesFollowTheText) {
  TestContainer root(nullptr, "dlg");
  auto* s = root.add<mui::MuStaticWvw>("s", "ab", 0u);
  int shortWidth = s->cachedPreferredWidth(0);
  int shortHeight = s->cachedPreferredHeight(500);
  s->setText("abcdefghijklmnop", false, 0);
  EXPECT_GT(s->cachedPreferredWidth(0), shortWidth);
  s->setText("abcdefghijklmnop\nsecond line", false, 0);
  EXPECT_GT(s->cachedPreferredHeight(500), shortHeight);
  int normal = s->cachedPreferredWidth(0);
  s->setText("abcdefghijklmnop\nsecond line", true, 0);
  EXPECT_GT(s->cachedPreferredWidth(0), normal) << "bold is wider";
}

TEST(MuStaticWvw, OpaqueUnlessDebugLayout) {
  TestContainer root(nullptr, "dlg");
  auto* s = root.add<mui::MuStaticWvw>("s", "x", 0u);
  wvwtest::TestHost host;
  host.host(&s->widget());
  s->resize(fb::Size(40, 20));
  // Opaque: the widget paints its background over the buffer's colour.
  auto pb = host.paint(0x123456);
  // The fill 0x123456 is 18,52,86 in decimal (0x12, 0x34, 0x56). Pixel 39,19 is the last corner of
  // the 40 by 20 widget, away from the short text at the left, so it shows background alone.
  EXPECT_NE("18,52,86", wvwtest::str(wvwtest::colourAt(*pb, 39, 19)));
  host.unhost();

  // With "_DebugLayout" the layouts' colours show through.
  filetest::ParamScope debug("_DebugLayout", "1");
  // A second static, built while the parameter is set; the first one was built without it.
  auto* clear = root.add<mui::MuStaticWvw>("c", "x", 0u);
  host.host(&clear->widget());
  clear->resize(fb::Size(40, 20));
  pb = host.paint(0x123456);
  EXPECT_EQ("18,52,86", wvwtest::str(wvwtest::colourAt(*pb, 39, 19)));
  host.unhost();
}

} // namespace
