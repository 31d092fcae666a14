#include "zudadu/base/plat/MarkupLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::Markup::Layout;
using plat::Markup::ParserHtml;
using plat::Markup::Rect;
using plat::Markup::Style;

// Measures every byte as 10 pixels; lines are 20 high, paragraphs 5 apart.
struct FakeCanvas : Layout::Callback {
  struct Piece {
    std::string text;
    std::string link;
    Rect r;
    int line;
  };
  void setAlignment(uint32_t a) override { alignments.push_back(a); }
  void endParagraph(int l, int r) override { indents.push_back({l, r}); }
  bool setStyle(const Style& s) override {
    weights.push_back(s.weight);
    return true;
  }
  int lineHeight() override { return 20; }
  int paragraphGap() override { return 5; }
  int textWidth(const char* b, const char* e) override {
    measures++;
    return (int)(e - b) * 10;
  }
  void drawText(const char* b, const char* e, const Rect& r, int line) override {
    pieces.push_back({std::string(b, e), "", r, line});
  }
  void drawLink(const char* target, const char* b, const char* e, const Rect& r, int line) override {
    pieces.push_back({std::string(b, e), target, r, line});
  }
  void endDocument() override { ended = true; }

  std::string lines() const {
    // "line:text|" for each piece, in order.
    std::string s;
    for (const Piece& p : pieces) s += std::to_string(p.line) + ":" + p.text + "|";
    return s;
  }

  std::vector<Piece> pieces;
  std::vector<uint32_t> alignments;
  std::vector<std::pair<int, int>> indents;
  std::vector<int> weights;
  int measures = 0;
  bool ended = false;
};

struct Laid {
  FakeCanvas canvas;
  int width = 0, height = 0, lineCount = 0;
};

Laid lay(const char* markup, int maxWidth) {
  Laid l;
  Layout layout(l.canvas, maxWidth);
  EXPECT_TRUE(ParserHtml::instance().parse(markup, &layout)) << markup;
  l.width = layout.usedWidth();
  l.height = layout.usedHeight();
  l.lineCount = layout.lineCount();
  return l;
}

TEST(MarkupLayout, BreaksLinesWhereTheRulesSay) {
  const struct {
    const char* markup;
    int width;
    const char* lines;
  } cases[] = {
    // Without a maximum only line breaks in the text break lines.
    {"aaa bbb ccc<br/>ddd", 0, "0:aaa bbb ccc|1:ddd|"},
    // Words that fit stay together; the blank at the break is dropped.
    {"aaa bbb ccc", 75, "0:aaa bbb|1:ccc|"},
    {"aaa bbb ccc", 110, "0:aaa bbb ccc|"},
    {"aaa   bbb", 50, "0:aaa|1:bbb|"},
    // A word longer than the line is broken between characters; the
    // character fit leaves the last character's room free.
    {"abcdefghijkl", 50, "0:abcd|1:efgh|2:ijkl|"},
    // A word that does not fit after other text moves to the next line
    // first.
    {"aaa <b>bbbbbb</b>", 80, "0:aaa |1:bbbbbb|"},
    // Multi-byte characters are never split (here too the character fit
    // gives up the last character that would fit).
    {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 50, "0:\xC3\xA9|1:\xC3\xA9|2:\xC3\xA9\xC3\xA9|"},
    // A line break in the text, and one that starts a run after text.
    {"ab\ncd", 100, "0:ab|1:cd|"},
    {"<b>ab</b>\ncd", 100, "0:ab|1:|2:cd|"},
    // Too narrow for even one character: the rest is not drawn.
    {"abc def", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    Laid l = lay(c.markup, c.width);
    EXPECT_EQ(c.lines, l.canvas.lines());
    for (const FakeCanvas::Piece& p : l.canvas.pieces) {
      EXPECT_EQ((int)p.text.size() * 10, p.r.x2 - p.r.x1);
      EXPECT_EQ(20, p.r.y2 - p.r.y1);
      EXPECT_EQ(p.line * 20, p.r.y1);
      if (c.width > 0) {
        EXPECT_LE(p.r.x2, c.width);
      }
    }
    EXPECT_TRUE(l.canvas.ended);
  }
}

TEST(MarkupLayout, LinksSplitAcrossLines) {
  Laid l = lay("see <a href=\"http://u/\">the long link</a> end", 100);
  EXPECT_EQ("0:see |0:the|1:long link|2:end|", l.canvas.lines());
  ASSERT_EQ(4u, l.canvas.pieces.size());
  const FakeCanvas::Piece* p = l.canvas.pieces.data();
  EXPECT_EQ("", p[0].link);
  EXPECT_EQ("http://u/", p[1].link);
  EXPECT_EQ(40, p[1].r.x1);
  EXPECT_EQ(70, p[1].r.x2);
  EXPECT_EQ("http://u/", p[2].link);
  EXPECT_EQ(0, p[2].r.x1);
  EXPECT_EQ(20, p[2].r.y1);
  EXPECT_EQ("", p[3].link);
  EXPECT_EQ(40, p[3].r.y1);
  EXPECT_EQ(90, l.width);
  EXPECT_EQ(60, l.height);
  EXPECT_EQ(3, l.lineCount);
}

TEST(MarkupLayout, ParagraphsIndentsAndSizes) {
  Laid l = lay("<div style=\"text-align:center;padding-left:1;padding-right:0.5\">aa bb cc</div>"
               "<div style=\"text-align:right\"><b>x</b></div>",
               100);
  // Left indent 20, right 10: line width 70, but the room also loses the
  // left indent once more (x starts at it): 50 pixels for text.
  EXPECT_EQ("0:aa bb|1:cc|2:x|", l.canvas.lines());
  const FakeCanvas::Piece* p = l.canvas.pieces.data();
  EXPECT_EQ(20, p[0].r.x1);
  EXPECT_EQ(20, p[1].r.x1);
  EXPECT_EQ(20, p[1].r.y1);
  // The second paragraph starts below the first line plus the gap... of
  // the paragraph's last line: 20 + 20 + 5.
  EXPECT_EQ(45, p[2].r.y1);
  EXPECT_EQ(0, p[2].r.x1);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), l.canvas.alignments);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{20, 10}, {0, 0}}), l.canvas.indents);
  EXPECT_EQ((std::vector<int>{400, 700}), l.canvas.weights);
  EXPECT_EQ(70, l.width);
  EXPECT_EQ(65, l.height);

  // Absurd paddings are clamped instead of overflowing.
  Laid big = lay("<div style=\"padding-left:1e300;padding-right:-1e300\">x</div>", 100);
  EXPECT_TRUE(big.canvas.pieces.empty());
}

TEST(MarkupLayout, EstimatesInsteadOfMeasuringEveryPrefix) {
  std::string words;
  for (int i = 0; i < 200; i++) words += "word ";
  Laid l = lay(words.c_str(), 300);
  EXPECT_EQ(34, l.lineCount);  // 6 words of 50 px per 300 px line
  // A handful of measurements per line, not one per byte.
  EXPECT_LT(l.canvas.measures, 34 * 8);
}

} // namespace
