// Rich text: runs and paragraph placement, links (hover, keyboard focus,
// activation), copying, and the memoised preferred sizes.

#include "zudadu/uilibs/wvw/WRichText.h"
#include "zudadu/uilibs/wvw/WvwTestSeam.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

namespace {

class LinkLog : public plat::Markup::LinkCallback {
public:
  bool linkActivated(const char* url) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

const char* twoLinks = "<a href=\"http://x/\">alpha</a> and <a href=\"http://x/\">beta</a> "
                       "then <a href=\"http://y/\">gamma</a>";

// A rich text in a layout beside a focusable box, hosted and sized.
struct Scene {
  TestHost host;
  wvw::WLayout top;
  LinkLog links;
  wvw::WRichText text;
  Box after;

  explicit Scene(const char* markup, bool withCallback = true, fb::Size size = fb::Size(300, 60))
      : text(withCallback ? &links : nullptr, markup) {
    top.resize(fb::Size(size.width + 20, size.height));
    top.addChildAt(&text, fb::Rect(0, 0, size.width, size.height));
    top.addChildAt(&after, fb::Rect(size.width, 0, size.width + 20, 10));
    host.host(&top);
  }
  // The centre of run i in the layout's coordinates.
  fb::Point centre(int i) const {
    const fb::Rect& r = text.runs()[i].rect;
    return fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  }
  int runOf(const std::string& t) const {
    for (size_t i = 0; i < text.runs().size(); i++)
      if (text.runs()[i].text == t) return (int)i;
    ADD_FAILURE() << "no run " << t;
    return 0;
  }
  void click(const fb::Point& down, const fb::Point& up) {
    top.setMouseState(down, 1);
    top.setMouseState(up, 1);
    top.setMouseState(up, 0);
  }
};

// The colours of the glyph pixels inside a run's rectangle (not the
// background, not the underline row).
std::set<std::string> inkOf(const fb::FullFramePixelBuffer& pb, const wvw::WRichText::Run& r) {
  std::set<std::string> out;
  int lh = r.colours.font->getLineHeight();
  for (int y = r.rect.y1; y < r.rect.y1 + lh - 2; y++)
    for (int x = r.rect.x1; x < r.rect.x2; x++) {
      std::string c = str(colourAt(pb, x, y));
      if (c != "216,216,216") out.insert(c);
    }
  return out;
}

} // namespace

TEST(WRichText, LinksToOneAddressActAsOne) {
  Scene s(twoLinks);
  int alpha = s.runOf("alpha"), beta = s.runOf("beta"), gamma = s.runOf("gamma");
  // Hovering either run of one address paints both in the hover red.
  s.top.setMouseState(s.centre(beta), 0);
  EXPECT_EQ(s.text.hoverLink(), beta);
  auto pb = s.host.paint();
  EXPECT_EQ(inkOf(*pb, s.text.runs()[alpha]), std::set<std::string>{"200,0,0"});
  EXPECT_EQ(inkOf(*pb, s.text.runs()[beta]), std::set<std::string>{"200,0,0"});
  EXPECT_EQ(inkOf(*pb, s.text.runs()[gamma]), std::set<std::string>{"56,56,200"});
  EXPECT_EQ(inkOf(*pb, s.text.runs()[s.runOf(" and ")]), std::set<std::string>{"0,0,0"});
  s.top.setMouseState(fb::Point(310, 50), 0);
  EXPECT_EQ(s.text.hoverLink(), -1);

  // Tab visits the address once: alpha, gamma, then the focus leaves.
  s.text.setFocus();
  ASSERT_TRUE(s.text.hasFocus());
  EXPECT_EQ(s.text.focusLink(), alpha);
  s.top.deliverKey(wvw::keys::tab, true);
  EXPECT_EQ(s.text.focusLink(), gamma);
  s.top.deliverKey(wvw::keys::tab, true);
  EXPECT_TRUE(s.after.hasFocus());
  EXPECT_EQ(s.text.focusLink(), -1);
  // Shift+Tab comes back to the last link; Return activates it.
  s.host.setKeyDown(wvw::keys::shiftL, true);
  s.top.deliverKey(wvw::keys::tab, true);
  s.host.setKeyDown(wvw::keys::shiftL, false);
  EXPECT_EQ(s.text.focusLink(), gamma);
  s.top.deliverKey(wvw::keys::returnKey, true);
  s.top.deliverKey(' ', true);
  EXPECT_EQ(s.links.urls, (std::vector<std::string>{"http://y/", "http://y/"}));
}

// A new layout (a resize that wraps the text differently, a new style)
// keeps the focused link: Return still activates it and Tab goes on from
// it; only the focus leaving drops it.
TEST(WRichText, RelayoutKeepsTheFocusedLink) {
  Scene s(twoLinks);
  s.text.setFocus();
  s.top.deliverKey(wvw::keys::tab, true);
  ASSERT_EQ(s.text.focusLink(), s.runOf("gamma"));
  // Narrow: "gamma" moves to a line of its own, so its run number changes.
  const zududi::Font& f = *wvw::WColours::defaults().font;
  s.text.resize(fb::Size(f.textWidth("alpha and beta then") + 2, 60));
  int gamma = s.runOf("gamma");
  EXPECT_GT(s.text.runs()[gamma].rect.y1, s.text.runs()[s.runOf("alpha")].rect.y1);
  EXPECT_EQ(s.text.focusLink(), gamma);
  s.text.coloursChanged();
  EXPECT_EQ(s.text.focusLink(), s.runOf("gamma"));
  s.top.deliverKey(wvw::keys::returnKey, true);
  EXPECT_EQ(s.links.urls, (std::vector<std::string>{"http://y/"}));
  // Shift+Tab goes back to the link before it.
  s.host.setKeyDown(wvw::keys::shiftL, true);
  s.top.deliverKey(wvw::keys::tab, true);
  s.host.setKeyDown(wvw::keys::shiftL, false);
  EXPECT_EQ(s.text.focusLink(), s.runOf("beta"));
  // Focus gone: no focused link, also after the next layout.
  s.after.setFocus();
  EXPECT_EQ(s.text.focusLink(), -1);
  s.text.resize(fb::Size(300, 60));
  EXPECT_EQ(s.text.focusLink(), -1);
}

TEST(WRichText, LinkStyleAndParagraphPlacement) {
  Scene s("<div style=\"padding-left:2\">plain <a href=\"u\">link</a></div>");
  const zududi::Font& f = *wvw::WColours::defaults().font;
  int lh = f.getLineHeight();
  const auto& runs = s.text.runs();
  ASSERT_EQ(runs.size(), 2u);
  // The indent counts once, after the margin.
  EXPECT_EQ(runs[0].rect.x1, 4 + 2 * lh);
  EXPECT_EQ(runs[0].rect.y1, (60 - lh) / 2);
  EXPECT_EQ(runs[1].rect.x1, runs[0].rect.x2);
  // A link without a colour: link blue, underlined at the line's
  // height - 2.
  auto pb = s.host.paint();
  const fb::Rect& r = runs[1].rect;
  for (int x = r.x1; x < r.x2; x++) EXPECT_EQ(str(colourAt(*pb, x, r.y1 + lh - 2)), "56,56,200");
  EXPECT_EQ(str(colourAt(*pb, r.x2, r.y1 + lh - 2)), "216,216,216");
  EXPECT_FALSE(runs[0].underline);

  // A centred paragraph 100 pixels wide in a widget 300 wide with no
  // margin starts at 100.
  std::string text;
  for (int n = 0; n <= 100 && text.empty(); n++) {
    std::string t(n, 'n');
    while (f.textWidth(t.c_str()) < 100) t += 'i';
    if (f.textWidth(t.c_str()) == 100) text = t;
  }
  ASSERT_FALSE(text.empty());
  plat::DString markup;
  plat::Markup::appendDivOpen(markup, plat::Markup::AlignCenter, nullptr);
  markup.append(text.c_str());
  markup.append("</div>");
  Scene c(markup.c_str());
  c.text.setMargin(0);
  ASSERT_EQ(c.text.runs().size(), 1u);
  EXPECT_EQ(c.text.runs()[0].rect.x1, 100);
  EXPECT_EQ(c.text.runs()[0].rect.x2, 200);
  // Right-aligned: against the margin.
  plat::DString right;
  plat::Markup::appendDivOpen(right, plat::Markup::AlignRight, nullptr);
  right.append("end</div>");
  Scene e(right.c_str());
  EXPECT_EQ(e.text.runs()[0].rect.x2, 300 - 4);
}

TEST(WRichText, Activation) {
  struct Case {
    const char* name;
    bool enabled, callback;
    const char* press;
    const char* release;
    std::vector<std::string> activated;
  } cases[] = {
      {"same link", true, true, "gamma", "gamma", {"http://y/"}},
      {"press on one link, release on another", true, true, "alpha", "gamma", {}},
      {"press on one run, release on the other of one address", true, true, "alpha", "beta", {}},
      {"disabled", false, true, "gamma", "gamma", {}},
      {"no callback", true, false, "gamma", "gamma", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(twoLinks, c.callback);
    s.text.setEnabled(c.enabled);
    s.click(s.centre(s.runOf(c.press)), s.centre(s.runOf(c.release)));
    EXPECT_EQ(s.links.urls, c.activated);
  }
  // Disabled: every run in the disabled colour.
  Scene d(twoLinks);
  d.text.setEnabled(false);
  auto pb = d.host.paint();
  for (const auto& r : d.text.runs())
    EXPECT_EQ(inkOf(*pb, r), std::set<std::string>{"128,128,128"}) << r.text;
  // No callback: Return on a focused link does nothing, handled all the same.
  Scene n(twoLinks, false);
  n.text.setFocus();
  ASSERT_GE(n.text.focusLink(), 0);
  EXPECT_TRUE(n.text.keyEvent(wvw::keys::returnKey, true, &n.text));
  EXPECT_TRUE(n.text.hasFocus());
}

TEST(WRichText, CopyJoinsLinesAndLeavesTheClipboardWithoutASelection) {
  Scene s("first part<br/>second part");
  s.text.setSelectable(true);
  const auto& runs = s.text.runs();
  ASSERT_EQ(runs.size(), 2u);
  const zududi::Font& f = *wvw::WColours::defaults().font;
  fb::Point a(runs[0].rect.x1 + f.textWidth("first ") + 1, runs[0].rect.y1 + 2);
  fb::Point b(runs[1].rect.x1 + f.textWidth("second") + 1, runs[1].rect.y1 + 2);
  s.host.setKeyDown(wvw::keys::controlR, true);
  s.click(a, a);
  s.top.deliverKey('c', true);
  EXPECT_TRUE(s.host.cutTexts.empty());
  EXPECT_EQ(s.host.bells, 0);
  s.click(a, b);
  s.top.deliverKey('C', true);
  EXPECT_EQ(s.host.cutTexts, std::vector<std::string>{"part\nsecond"});
}

TEST(WRichText, PreferredSizesAreRememberedUntilTheTextChanges) {
  std::string markup;
  for (int i = 0; i < 20; i++)
    markup += "Some words <a href=\"http://h/" + std::to_string(i) + "\">link " +
              std::to_string(i) + "</a> and more. ";
  wvw::WRichText t(nullptr, markup.c_str());
  t.resize(fb::Size(250, 100));
  int h = t.preferredHeight(200), w = t.preferredWidth();
  EXPECT_GT(h, 3 * wvw::WColours::defaults().font->getLineHeight());
  int runs = wvw::richTextLayoutCount();
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(t.preferredHeight(200), h);
    EXPECT_EQ(t.preferredWidth(), w);
  }
  EXPECT_EQ(wvw::richTextLayoutCount(), runs);
  // The same answers as a fresh widget gives.
  wvw::WRichText fresh(nullptr, markup.c_str());
  fresh.resize(fb::Size(200, 10));
  EXPECT_EQ(fresh.laidOutHeight(), h);
  // Any change of text, margin, wrapping or style drops them.
  t.setMargin(10);
  EXPECT_NE(t.preferredWidth(), w);
  EXPECT_GT(wvw::richTextLayoutCount(), runs);
  runs = wvw::richTextLayoutCount();
  t.setText("short");
  EXPECT_LT(t.preferredHeight(200), h);
  t.setWrap(false);
  EXPECT_EQ(t.preferredHeight(200), wvw::WColours::defaults().font->getLineHeight());
  wvw::WColours other = wvw::WColours::defaults();
  t.preferredWidth();
  runs = wvw::richTextLayoutCount();
  t.setColours(&other);
  runs = wvw::richTextLayoutCount();  // the widget's own layout
  t.preferredWidth();
  EXPECT_EQ(wvw::richTextLayoutCount(), runs + 1);
}
