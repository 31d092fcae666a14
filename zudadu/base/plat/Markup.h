#pragma once
// The small HTML-like markup of the program's rich texts: writers that
// build it with correct escaping, the parser that turns it into paragraphs
// of styled runs and feeds them to a handler, and the plain-text stripper.
// The line-breaking layout is in MarkupLayout.h.
//
// Accepted elements: body, div (alignment and paddings through "style"),
// span, font, br, b, i, u and a (with "href"). Markup that does not parse is
// logged on the source "MarkupParser" and parse() returns false.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <vector>

namespace plat {
namespace Markup {

struct Style {
  enum : uint32_t { Italic = 1, Underline = 2, Link = 4 };

  uint32_t flags = 0;
  int size = 120;  // 120 is 100 %
  int weight = 400;
  String color;       // as written in the markup, or null
  String background;  // or null

  bool isDefault() const {
    return flags == 0 && size == 120 && weight == 400 && color.isNull() && background.isNull();
  }
};

enum Alignment : uint32_t { AlignLeft = 0, AlignCenter = 1, AlignRight = 2, AlignJustify = 3 };

struct Run {
  DString text;
  String link;  // target, or null for plain text
  Style style;
};

struct Paragraph {
  uint32_t alignment = AlignLeft;
  float rightPadding = 0;  // in units of the line height
  float leftPadding = 0;
  std::vector<Run> runs;
};

class Handler {
public:
  virtual ~Handler();
  virtual void startParagraph(uint32_t alignment, float leftPadding, float rightPadding) = 0;
  virtual void endParagraph(bool isLast);
  virtual void text(const Style& style, const char* text) = 0;
  virtual void link(const Style& style, const char* target, const char* text) = 0;
  virtual void endDocument();
};

class Parser {
public:
  virtual ~Parser();
  // True when the markup is valid; with a null handler it only validates.
  virtual bool parse(const char* markup, Handler* handler) = 0;
  // Replaces out with the paragraphs of the markup; throws plat::Exception
  // on invalid markup (out is then unchanged).
  virtual void buildParagraphs(const char* markup, std::vector<Paragraph>& out) = 0;
};

class ParserHtml : public Parser {
public:
  static ParserHtml& instance();

  bool parse(const char* markup, Handler* handler) override;
  void buildParagraphs(const char* markup, std::vector<Paragraph>& out) override;
};

// The plain text of a markup: run texts joined, line breaks only from br
// and from the texts. Invalid markup gives an empty text.
class Stripper : public DString, public Handler {
public:
  explicit Stripper(const char* markup);

  void startParagraph(uint32_t, float, float) override {}
  void text(const Style& style, const char* text) override;
  void link(const Style& style, const char* target, const char* text) override;
};

class LinkCallback {
public:
  virtual ~LinkCallback();
  // Returns true when the link was handled.
  virtual bool linkActivated(const char* url) = 0;
};

// ---- Writers: each appends to out and returns it. "Escaped" texts have
// invalid UTF-8 replaced by U+FFFD and the XML special characters turned
// into entities.
DString& appendEscaped(DString& out, const char* text);
// "<div style=\"text-align:...[;style]\">"
DString& appendDivOpen(DString& out, uint32_t alignment, const Style* style);
DString& appendLink(DString& out, const char* text, const char* target, const char* colour);
DString& appendStyledLink(DString& out, const char* text, const char* target, const Style& style);
// The markup unchanged for the default style, else wrapped in a span.
DString& appendSpan(DString& out, const char* markup, const Style& style);
DString& appendStyledEscaped(DString& out, const char* text, const Style& style);
DString& appendColoured(DString& out, const char* markup, const char* colour, int size);
DString& appendColouredEscaped(DString& out, const char* text, const char* colour, int size);
DString& appendBold(DString& out, const char* text, const char* colour, int size);
// The CSS text of a style: "font-size:%d%%;font-weight:%d;" and the
// italic, underline, colour and background properties that are set.
DString& appendStyleText(DString& out, const Style& style);

} // namespace Markup

// Opens activated links in the desktop's browser through the opener the
// operating-system layer installs (setOpener); without one, links are not
// handled.
class LinkCbOpenUrl : public Markup::LinkCallback {
public:
  using Opener = bool (*)(const char* url);
  static void setOpener(Opener opener);
  static LinkCbOpenUrl& defaultInstance();

  bool linkActivated(const char* url) override;
};

} // namespace plat
