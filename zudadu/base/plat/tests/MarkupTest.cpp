/*
 * Exercises the markup code from both ends. Text is parsed into paragraphs of styled runs, the
 * same parse is fed to a handler as events, markup is reduced to plain text, and the writers build
 * markup that must read back with the same styles. Parsing goes through one shared ParserHtml
 * instance, so a failed parse must leave nothing behind that changes the next. buildParagraphs
 * reports bad markup by throwing, while parse returns false and logs the reason. The last test
 * covers the callback that hands a link's address to an installed opener.
 */
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/xml/Parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::Markup::Paragraph;
using plat::Markup::ParserHtml;
using plat::Markup::Style;

// Each call fills a list of its own, and an exception from bad markup passes straight through to
// the test.
std::vector<Paragraph> build(const char* markup) {
  std::vector<Paragraph> out;
  ParserHtml::instance().buildParagraphs(markup, out);
  return out;
}

TEST(MarkupParser, DivsMakeParagraphsWithTheirAlignment) {
  // Text outside a div gets a paragraph of its own, left-aligned, so the div in the middle splits
  // this into three.
  std::vector<Paragraph> p = build("a<div style=\"text-align:center\">b</div>c");
  ASSERT_EQ(3u, p.size());
  const struct {
    const char* text;
    uint32_t align;
  } want[] = {{"a", plat::Markup::AlignLeft}, {"b", plat::Markup::AlignCenter}, {"c", plat::Markup::AlignLeft}};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(1u, p[i].runs.size());
    EXPECT_STREQ(want[i].text, p[i].runs[0].text.get());
    EXPECT_EQ(want[i].align, p[i].alignment);
  }

  // Values are trimmed and matched without regard to case, so " Right " is accepted. The unknown
  // value middle falls back to left instead of failing the parse.
  p = build("<div style=\"text-align: Right ;padding-left:1.5; padding-right: 2\">x</div>"
            "<div style=\"text-align:justify\"></div><div style='text-align:middle'>y</div>");
  ASSERT_EQ(3u, p.size());
  EXPECT_EQ(plat::Markup::AlignRight, p[0].alignment);
  EXPECT_FLOAT_EQ(1.5f, p[0].leftPadding);
  EXPECT_FLOAT_EQ(2.0f, p[0].rightPadding);
  EXPECT_EQ(plat::Markup::AlignJustify, p[1].alignment);
  EXPECT_TRUE(p[1].runs.empty());
  EXPECT_EQ(plat::Markup::AlignLeft, p[2].alignment);

  // An explicit div makes a paragraph even without content, whereas null input makes no paragraph.
  EXPECT_EQ(1u, build("<div></div>").size());
  EXPECT_TRUE(build("<div></div>")[0].runs.empty());
  EXPECT_TRUE(build("").empty());
  EXPECT_TRUE(build(nullptr).empty());
}

TEST(MarkupParser, StylesOfRuns) {
  std::vector<Paragraph> p = build(
    "<b>B</b><i>I</i><u>U</u>"
    "<span style=\"font-size:150%;color: red ;font-weight:600\">S</span>"
    "<span style=\"font-size:90;font-style:italic;text-decoration:underline\">T</span>"
    "<font color=\"blue\" size=\"100\">F<b>G</b>H</font>"
    "<a href=\"http://x/?a=1&amp;b\">L<b>M</b></a>"
    "<span style=\"background-color:#fff\">K</span>plain");
  ASSERT_EQ(1u, p.size());
  const std::vector<plat::Markup::Run>& r = p[0].runs;
  // A change of style starts a new run. In order the runs are B, I, U, S, T, then F, G, H from the
  // font element, L and M from the link, K, and the plain tail.
  ASSERT_EQ(12u, r.size());
  EXPECT_EQ(700, r[0].style.weight);
  EXPECT_EQ((uint32_t)Style::Italic, r[1].style.flags);
  EXPECT_EQ((uint32_t)Style::Underline, r[2].style.flags);
  // A percentage is taken of the default size 120: 150 * 120 / 100 = 180. A bare number, as in the
  // next span, is used as it is.
  EXPECT_EQ(180, r[3].style.size);
  EXPECT_STREQ("red", r[3].style.color.get());
  EXPECT_EQ(600, r[3].style.weight);
  EXPECT_EQ(90, r[4].style.size);
  EXPECT_EQ((uint32_t)(Style::Italic | Style::Underline), r[4].style.flags);
  // font's colour and size outlive the reload after its b child.
  EXPECT_STREQ("F", r[5].text.get());
  EXPECT_STREQ("blue", r[5].style.color.get());
  EXPECT_EQ(100, r[5].style.size);
  EXPECT_EQ(700, r[6].style.weight);
  EXPECT_STREQ("blue", r[6].style.color.get());
  EXPECT_STREQ("H", r[7].text.get());
  // The weight goes back to 400 once the b element closes, while the colour of the enclosing font
  // stays.
  EXPECT_EQ(400, r[7].style.weight);
  EXPECT_STREQ("blue", r[7].style.color.get());
  // Links carry the target and the link flag, also inside b.
  EXPECT_STREQ("L", r[8].text.get());
  EXPECT_STREQ("http://x/?a=1&b", r[8].link.get());
  EXPECT_TRUE(r[8].style.flags & Style::Link);
  EXPECT_STREQ("http://x/?a=1&b", r[9].link.get());
  EXPECT_EQ(700, r[9].style.weight);
  // background-color is the background, not the text colour.
  EXPECT_STREQ("#fff", r[10].style.background.get());
  // A null colour means that none was set.
  EXPECT_TRUE(r[10].style.color.isNull());
  EXPECT_TRUE(r[11].style.isDefault());
}

TEST(MarkupParser, LineBreaksAndWhiteSpace) {
  // A break joins the run before it, so the one after the b element ends the bold run. The leading
  // break has no run to join and gets its own. The newline and space in the source before c are
  // kept as text.
  std::vector<Paragraph> p = build("<br/>a <b>b</b><br/>\n c");
  ASSERT_EQ(1u, p.size());
  ASSERT_EQ(4u, p[0].runs.size());
  EXPECT_STREQ("\n", p[0].runs[0].text.get());
  EXPECT_STREQ("a ", p[0].runs[1].text.get());
  EXPECT_STREQ("b\n", p[0].runs[2].text.get());
  EXPECT_STREQ("\n c", p[0].runs[3].text.get());
}

TEST(MarkupParser, InvalidMarkupThrowsItsReason) {
  const struct {
    const char* markup;
    const char* message;
  } cases[] = {
    {"<b>x", "XML error 3:32 Warning: Unmatched end tag"},
    {"&nbsp;", "XML error 3:34 Error: Unknown character entity"},
    {"<font face=\"x\">t</font>", "Unexpected attribute (face = x)"},
    {"<b class=\"x\">t</b>", "Unexpected attribute (class = x)"},
    {"<a>t</a>", "Invalid hyperlink spec!"},
    {"<p>t</p>", "Unexpected tag p"},
    {"<![CDATA[x]]>", "Unexpected node type 3"},
    {"<!-- c -->x", "Unexpected node type 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    // One paragraph is put in beforehand, so that both clearing the list and adding to it would
    // show in its size.
    std::vector<Paragraph> keep(1);
    try {
      ParserHtml::instance().buildParagraphs(c.markup, keep);
      ADD_FAILURE() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.message, e.message);
      EXPECT_STREQ("", e.typeName);
    }
    EXPECT_EQ(1u, keep.size());  // the caller's list is left alone
    // The same markup through parse gives false instead of an exception. With a null handler the
    // call only checks validity.
    EXPECT_FALSE(ParserHtml::instance().parse(c.markup, nullptr));
  }
  // Accepted: unknown attributes on span/div/a, comments between texts.
  EXPECT_TRUE(ParserHtml::instance().parse("<span class=\"x\">t</span>", nullptr));
  EXPECT_TRUE(ParserHtml::instance().parse("a<!-- c -->b", nullptr));
  // The XML options are back to their defaults afterwards.
  EXPECT_TRUE(xml::getDropWhiteSpace());
  // These are read after the failing cases too, so the reset has to happen on the throwing path as
  // well as after a success.
  EXPECT_EQ(xml::CharEncodingUTF8, xml::getCharEncoding());
}

// Joins level, source name and text into one string per log line, so a single comparison checks
// all three.
class Capture : public plat::LogDest {
public:
  Capture() : plat::LogDest(nullptr) {}
  void write(int level, const char* src, const char* text) override {
    lines.push_back(std::to_string(level) + " " + src + " " + text);
  }
  std::vector<std::string> lines;
};

// Turns each callback into a string, which makes the order of calls comparable as one list.
// Paddings are cut to whole numbers.
struct Recorder : plat::Markup::Handler {
  void startParagraph(uint32_t a, float l, float r) override {
    events.push_back("start " + std::to_string(a) + " " + std::to_string((int)l) + " " +
                     std::to_string((int)r));
  }
  void endParagraph(bool last) override { events.push_back(last ? "end last" : "end"); }
  void text(const Style&, const char* t) override { events.push_back(std::string("text ") + t); }
  void link(const Style&, const char* target, const char* t) override {
    events.push_back(std::string("link ") + target + " " + t);
  }
  void endDocument() override { events.push_back("doc"); }
  std::vector<std::string> events;
};

TEST(MarkupParser, ParseFeedsTheHandlerOrLogsTheFailure) {
  Recorder rec;
  ASSERT_TRUE(ParserHtml::instance().parse(
    "x<div style=\"padding-left:2\">y<a href=\"u\">z</a></div>", &rec));
  // The text before the div is a paragraph that ends when the div opens. Only the final
  // endParagraph carries the last flag, and endDocument follows it.
  std::vector<std::string> want = {"start 0 0 0", "text x", "end",     "start 0 2 0",
                                   "text y",      "link u z", "end last", "doc"};
  EXPECT_EQ(want, rec.events);

  plat::LogSrc* src = nullptr;
  // The log source is looked up by name in the linked list of sources. The assertion after the
  // loop stops the test before a null pointer could be used.
  for (plat::LogSrc* s = plat::LogSrc::first(); s; s = s->getNext())
    if (!strcmp(s->getName(), "MarkupParser")) src = s;
  ASSERT_NE(nullptr, src);
  Capture cap;
  src->attach(&cap, plat::LogLevelAll);
  Recorder none;
  // An EXPECT rather than an ASSERT, because returning here would skip the detach and leave the
  // source pointing at a destroyed cap.
  EXPECT_FALSE(ParserHtml::instance().parse("<b>x", &none));
  src->detach(&cap);
  // The b element and its text come before the missing end tag, yet no callback may have been
  // made: the handler gets a valid document or nothing.
  EXPECT_TRUE(none.events.empty());
  ASSERT_EQ(1u, cap.lines.size());
  EXPECT_EQ("0 MarkupParser Invalid markup (XML error 3:32 Warning: Unmatched end tag): ### <b>x ###",
            cap.lines[0]);
}

TEST(MarkupStripper, PlainTextOfMarkup) {
  // A br becomes a newline, but the border between two divs adds nothing, hence "a\nbc". A link
  // leaves its text and drops its target.
  const struct {
    const char* markup;
    const char* text;
  } cases[] = {
    {"<div>a<br/>b</div><div>c</div>", "a\nbc"},
    {"x <a href=\"http://h/\">link</a> &amp; <b>y</b>", "x link & y"},
    {"<b>broken", ""},
    {"", ""},
  };
  for (const auto& c : cases) {
    plat::Markup::Stripper s(c.markup);
    EXPECT_STREQ(c.text, s.get()) << c.markup;
  }
}

TEST(MarkupWriters, BuildEscapedMarkup) {
  using namespace plat::Markup;
  plat::DString out;
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. Appending
  // null adds nothing.
  appendEscaped(out, "a<b>&\"'\xFF");
  appendEscaped(out, nullptr);
  EXPECT_STREQ("a&lt;b&gt;&amp;&quot;&apos;\xEF\xBF\xBD", out.get());

  Style s;
  s.flags = Style::Italic | Style::Underline;
  s.size = 150;
  s.weight = 700;
  s.color.assign("red");
  s.background.assign("#00f");
  // Assigning one temporary DString to another gives the writers an lvalue to append to. Both
  // temporaries die with the full expression, so the result is copied into a std::string.
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
    {appendDivOpen(plat::DString() = plat::DString(), 1, nullptr).get(), "<div style=\"text-align:center\">"},
    {appendDivOpen(plat::DString() = plat::DString(), 9, nullptr).get(), "<div style=\"text-align:justify\">"},
    {appendDivOpen(plat::DString() = plat::DString(), 2, &s).get(),
     "<div style=\"text-align:right;font-size:125%;font-weight:700;font-style:italic;"
     "text-decoration:underline;color:red;background-color:#00f;\">"},
    {appendLink(plat::DString() = plat::DString(), "t<", "http://a/?x&y", "blue").get(),
     "<a href=\"http://a/?x&amp;y\" style=\"color:blue\">t&lt;</a>"},
    {appendLink(plat::DString() = plat::DString(), nullptr, "http://a/", nullptr).get(),
     "<a href=\"http://a/\">http://a/</a>"},
    {appendStyledLink(plat::DString() = plat::DString(), "t", "u", Style()).get(),
     "<a href=\"u\" style=\"font-size:100%;font-weight:400;\">t</a>"},
    {appendSpan(plat::DString() = plat::DString(), "<b>x</b>", Style()).get(), "<b>x</b>"},
    {appendStyledEscaped(plat::DString() = plat::DString(), "<", s).get(),
     "<span style=\"font-size:125%;font-weight:700;font-style:italic;text-decoration:underline;"
     "color:red;background-color:#00f;\">&lt;</span>"},
    {appendColoured(plat::DString() = plat::DString(), "m", nullptr, 120).get(), "m"},
    {appendColoured(plat::DString() = plat::DString(), "m", nullptr, 90).get(),
     "<span style=\"font-size:75%;font-weight:400;\">m</span>"},
    {appendColouredEscaped(plat::DString() = plat::DString(), "&", "green", 120).get(),
     "<span style=\"font-size:100%;font-weight:400;color:green;\">&amp;</span>"},
    {appendBold(plat::DString() = plat::DString(), "b&", nullptr, 120).get(), "<b>b&amp;</b>"},
    {appendBold(plat::DString() = plat::DString(), "b", "red", 121).get(),
     "<span style=\"font-size:101%;font-weight:400;color:red;\"><b>b</b></span>"},
  };
  // Sizes are written as percentages of 120: 150 gives 125%, 90 gives 75%, and 121 gives 100.83,
  // rounded to 101%. A default style adds no span, and a link without text shows its target.
  for (const auto& c : cases) EXPECT_EQ(c.want, c.got);

  // What the writers build parses back to the same styles.
  plat::DString doc;
  appendDivOpen(doc, 1, nullptr);
  appendStyledEscaped(doc, "x<y", s);
  appendLink(doc, "here", "http://h/?a&b", "blue");
  // appendDivOpen leaves the element open, so the caller has to close it before the document can
  // parse.
  doc.append("</div>");
  std::vector<Paragraph> p;
  ParserHtml::instance().buildParagraphs(doc.get(), p);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(AlignCenter, p[0].alignment);
  ASSERT_EQ(2u, p[0].runs.size());
  const plat::Markup::Run& r = p[0].runs[0];
  EXPECT_STREQ("x<y", r.text.get());
  EXPECT_EQ(s.flags, r.style.flags);
  // Written as 125% and read back as 125 * 120 / 100 = 150.
  EXPECT_EQ(150, r.style.size);
  EXPECT_EQ(700, r.style.weight);
  EXPECT_STREQ("red", r.style.color.get());
  EXPECT_STREQ("#00f", r.style.background.get());
  EXPECT_STREQ("http://h/?a&b", p[0].runs[1].link.get());
  EXPECT_STREQ("blue", p[0].runs[1].style.color.get());
}

TEST(MarkupLinks, DefaultCallbackUsesTheInstalledOpener) {
  // Static, so that the lambda below can reach it without a capture.
  static std::string opened;
  plat::LinkCbOpenUrl& cb = plat::LinkCbOpenUrl::defaultInstance();
  // The opener is set for the whole class, so it is cleared first to keep the result independent
  // of earlier tests. Without one, activating a link returns false.
  plat::LinkCbOpenUrl::setOpener(nullptr);
  EXPECT_FALSE(cb.linkActivated("http://x/"));
  plat::LinkCbOpenUrl::setOpener([](const char* url) {
    opened = url;
    return true;
  });
  EXPECT_TRUE(cb.linkActivated("http://y/"));
  EXPECT_EQ("http://y/", opened);
  plat::LinkCbOpenUrl::setOpener(nullptr);
}

} // namespace
