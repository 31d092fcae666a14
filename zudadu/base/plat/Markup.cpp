/*
 * Writes small pieces of styled markup into a DString and reads such markup back. The writers turn
 * a Style into style text and escape plain text, while markup arguments go in as they are. Reading
 * wraps the markup in one root element, has the XML parser build a tree, and walks that tree into
 * paragraphs of runs, each run holding its text, style and optional link. Only when the whole tree
 * has been walked are the paragraphs played to a Handler, so bad markup produces no partial
 * output. The stripper is such a handler that keeps just the text.
 */
#include "zudadu/base/plat/Markup.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/xml/Parser.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace plat {

static LogSrc vlog("MarkupParser");

namespace Markup {

Handler::~Handler() {}
// Empty defaults, so a handler overrides these two only when it needs them.
void Handler::endParagraph(bool) {}
void Handler::endDocument() {}
Parser::~Parser() {}
LinkCallback::~LinkCallback() {}

// ---------------------------------------------------------------- writers

namespace {

const char* alignmentName(uint32_t a) {
  switch (a) {
  case AlignLeft: return "left";
  case AlignCenter: return "center";
  case AlignRight: return "right";
  default: return "justify";
  }
}

// a * num / den rounded to nearest, halves away from zero, clamped to int.
int scaleRounded(long long a, long long num, long long den) {
  // Half the divisor is added before the truncating division; a negative value is mirrored first
  // so that it rounds the same way. A size of 100 as a percentage of 120 gives (10000 + 60) / 120
  // = 83.
  long long p = a * num;
  long long r = p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den);
  if (r > INT_MAX) return INT_MAX;
  if (r < INT_MIN) return INT_MIN;
  return (int)r;
}

} // namespace

DString& appendEscaped(DString& out, const char* text) {
  if (!text) return out;
  xml::EscapeBuffer buf;
  return out.append(buf.escape(String(text)));
}

DString& appendStyleText(DString& out, const Style& s) {
  // Sizes are held so that 120 stands for 100%: 90 is written as "75%". applyProperty() does the
  // reverse. The colour names below go in unescaped, so a caller must escape the finished text
  // before placing it in an attribute.
  out.format("font-size:%d%%;font-weight:%d;", scaleRounded(s.size, 100, 120), s.weight);
  if (s.flags & Style::Italic) out.append("font-style:italic;");
  if (s.flags & Style::Underline) out.append("text-decoration:underline;");
  if (s.color) out.format("color:%s;", s.color.get());
  if (s.background) out.format("background-color:%s;", s.background.get());
  return out;
}

DString& appendDivOpen(DString& out, uint32_t alignment, const Style* style) {
  out.format("<div style=\"text-align:%s", alignmentName(alignment));
  if (style) {
    out.append(";");
    // Style texts hold the caller's colour names: escape them like any text.
    DString st;
    appendStyleText(st, *style);
    appendEscaped(out, st.get());
  }
  return out.append("\">");
}

static DString& appendLinkTail(DString& out, const char* text, const char* target) {
  out.append(">");
  // A link without a text shows its target.
  appendEscaped(out, text ? text : target);
  return out.append("</a>");
}

// Target and colour both end up inside quoted attributes, so they are escaped; a quote in either
// would otherwise end the attribute early.
DString& appendLink(DString& out, const char* text, const char* target, const char* colour) {
  out.append("<a href=\"");
  appendEscaped(out, target);
  out.append("\"");
  if (colour) {
    out.append(" style=\"color:");
    appendEscaped(out, colour);
    out.append("\"");
  }
  return appendLinkTail(out, text, target);
}

DString& appendStyledLink(DString& out, const char* text, const char* target, const Style& style) {
  out.append("<a href=\"");
  appendEscaped(out, target);
  out.append("\" style=\"");
  DString st;
  appendStyleText(st, style);
  appendEscaped(out, st.get());
  out.append("\"");
  return appendLinkTail(out, text, target);
}

// The markup is inserted unescaped and must already be well formed; plain text goes through
// appendStyledEscaped(). A default style adds no span at all.
DString& appendSpan(DString& out, const char* markup, const Style& style) {
  if (style.isDefault()) return out.append(markup);
  DString st;
  appendStyleText(st, style);
  out.append("<span style=\"");
  appendEscaped(out, st.get());
  out.append("\">");
  out.append(markup);
  return out.append("</span>");
}

DString& appendStyledEscaped(DString& out, const char* text, const Style& style) {
  DString esc;
  // Escaped here exactly once, since appendSpan() copies its markup argument unchanged.
  appendEscaped(esc, text);
  return appendSpan(out, esc.get(), style);
}

DString& appendColoured(DString& out, const char* markup, const char* colour, int size) {
  // Size 120 is 100%, so without a colour there is nothing for a span to say.
  if (size == 120 && !colour) return out.append(markup);
  Style s;
  s.size = size;
  if (colour) s.color.assign(colour);
  return appendSpan(out, markup, s);
}

DString& appendColouredEscaped(DString& out, const char* text, const char* colour, int size) {
  DString esc;
  appendEscaped(esc, text);
  return appendColoured(out, esc.get(), colour, size);
}

DString& appendBold(DString& out, const char* text, const char* colour, int size) {
  // The tags are written raw and only the text between them is escaped; the result then counts as
  // markup, hence appendColoured() and not its escaping sibling.
  DString b("<b>");
  appendEscaped(b, text);
  b.append("</b>");
  return appendColoured(out, b.get(), colour, size);
}

// ---------------------------------------------------------------- parser

namespace {

void trim(const char*& s, const char*& e) {
  while (s < e && isBlank(*s)) s++;
  while (e > s && isBlank(e[-1])) e--;
}

// A decimal number at the start of [s, e); false when there is none.
// Values are clamped to the int range. *after gets the first byte after.
bool parseDecimal(const char* s, const char* e, long long* value, const char** after) {
  // A sign without digits is refused, because the scan then ends where it began.
  const char* p = s;
  bool neg = false;
  if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
  uint64_t digits;
  const char* q = scanDecimal(p, e, digits);
  if (q == p) return false;
  p = q;
  // The limit is one above INT_MAX so that "-2147483648" still reaches INT_MIN; the same digits
  // without the minus are cut to INT_MAX below.
  long long v = (long long)std::min<uint64_t>(digits, (uint64_t)INT_MAX + 1);
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = v;
  if (after) *after = p;
  return true;
}

// The range need not end in a null byte, so strstr() cannot be used. Case matters here, unlike in
// equalsNoCase().
bool contains(const char* s, const char* e, const char* needle) {
  size_t n = strlen(needle);
  for (const char* p = s; p + n <= e; p++)
    if (!memcmp(p, needle, n)) return true;
  return false;
}

bool equalsNoCase(const char* s, const char* e, const char* word) {
  size_t n = strlen(word);
  return (size_t)(e - s) == n && !strncasecmp(s, word, n);
}

// One "name:value" property applied to a style; false when the name is
// not a style property.
void applyProperty(Style& st, const char* ns, const char* ne, const char* vs, const char* ve) {
  // Names are matched by substring because forEachProperty() leaves blanks around them. The order
  // of the tests therefore matters: "background-color" also contains "color" and has to be tried
  // first. A value that is not understood leaves the style as it was.
  long long n = 0;
  const char* after = nullptr;
  if (contains(ns, ne, "font-style")) {
    if (equalsNoCase(vs, ve, "normal"))
      st.flags = 0;
    else if (equalsNoCase(vs, ve, "italic"))
      st.flags |= Style::Italic;
  } else if (contains(ns, ne, "font-size")) {
    // With a percent sign directly after the number, "75%" becomes 75 * 120 / 100 = 90; without
    // one the number is taken as the size itself.
    if (parseDecimal(vs, ve, &n, &after))
      st.size = after < ve && *after == '%' ? scaleRounded(n, 120, 100) : (int)n;
  } else if (contains(ns, ne, "font-weight")) {
    // Only numbers count, so a word such as "bold" changes nothing.
    if (parseDecimal(vs, ve, &n, &after)) st.weight = (int)n;
  } else if (contains(ns, ne, "text-decoration")) {
    if (equalsNoCase(vs, ve, "underline")) st.flags |= Style::Underline;
  } else if (contains(ns, ne, "background-color")) {
    st.background.assign(vs, (int)(ve - vs));
  } else if (contains(ns, ne, "color")) {
    st.color.assign(vs, (int)(ve - vs));
  }
}

// Splits a style text at ';' and ':'; calls fn(nameStart, nameEnd,
// valueStart, valueEnd) with trimmed values.
template <typename Fn>
void forEachProperty(const char* text, Fn fn) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    const char* end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    // The first colon splits the pair, so a value may hold further colons. A piece without any
    // colon is skipped.
    const char* colon = (const char*)memchr(p, ':', end - p);
    if (colon) {
      const char* vs = colon + 1;
      const char* ve = end;
      trim(vs, ve);
      fn(p, colon, vs, ve);
    }
    // Steps over the ';', or stays on the final null byte, which ends the loop.
    p = *end ? end + 1 : end;
  }
}

void applyStyle(Style& st, const char* text) {
  forEachProperty(text, [&](const char* ns, const char* ne, const char* vs, const char* ve) {
    applyProperty(st, ns, ne, vs, ve);
  });
}

bool nameIs(const char* name, const char* want) { return name && !strcasecmp(name, want); }

// Collects the result of a walk: current is the paragraph being filled, and emit() moves it to the
// finished list.
struct Builder {
  std::vector<Paragraph> paragraphs;
  Paragraph current;

  void emit() {
    paragraphs.push_back(std::move(current));
    // Assigned afresh because a moved-from paragraph has no dependable content, and so that
    // alignment and padding do not carry over to the next one.
    current = Paragraph();
  }

  void addRun(const char* text, const Style& st, const char* link) {
    Run r;
    r.text.append(text);
    r.style = st;
    if (link) {
      // The target and the Link flag are set together; parse() later tells links from text by the
      // target.
      r.link.assign(link);
      r.style.flags |= Style::Link;
    }
    current.runs.push_back(std::move(r));
  }

  void walk(const xml::Node& e, Style& handed, const char* link);
};

// Walks one element, calling itself for its children. own styles the text directly inside this
// element; handed belongs to the caller and is changed in place, so the caller sees what is
// written to it. link is the target inherited from an enclosing "a", or null outside links.
// Exceptions for unaccepted markup pass through all levels and end in parse().
void Builder::walk(const xml::Node& e, Style& handed, const char* link) {
  Style own = handed;
  const char* name = e.getName();
  // Unknown attributes are ignored on these tags and refused on the others. "body" has to be among
  // them, since the wrapper that buildParagraphs() adds carries a class attribute.
  const bool tolerant =
    nameIs(name, "div") || nameIs(name, "span") || nameIs(name, "a") || nameIs(name, "body");
  if (nameIs(name, "a")) link = e.getAttribute("href");
  const int n = e.nElement();
  for (int i = 0; i < n; i++) {
    xml::ContentItem item = e.enumContents(i);
    switch (item.kind) {
    case xml::ContentAttribute: {
      const char* an = item.attribute.name;
      const char* av = item.attribute.value;
      if (!strcasecmp(an, "style")) {
        // For a div or span the caller has already applied this text to handed. Applying it twice
        // is harmless: values are set outright, and percentages refer to 120, not to the current
        // size.
        applyStyle(own, av);
      } else if (!strcasecmp(an, "color")) {
        own.color.assign(av);
        // Stored in handed too, because own takes its colour and size back from there after each
        // inline child.
        handed.color.assign(av);
      } else if (!strcasecmp(an, "size")) {
        long long v;
        if (av && parseDecimal(av, av + strlen(av), &v, nullptr)) own.size = handed.size = (int)v;
      } else if (!tolerant) {
        throw ExceptionFmt("Unexpected attribute (%s = %s)", an, av ? av : "(null)");
      }
      break;
    }
    case xml::ContentText:
      addRun(item.text, own, link);
      break;
    case xml::ContentClear:
      throw ExceptionFmt("Unexpected node type %d", 3);
    case xml::ContentChild: {
      const xml::Node& c = item.child;
      const char* cn = c.getName();
      if (nameIs(cn, "div")) {
        // Text gathered before the div becomes a paragraph of its own. If there is none, current
        // stays, along with any alignment or padding an enclosing div has set on it.
        if (!current.runs.empty()) emit();
        // A div starts from the default style and does not inherit the surrounding one.
        handed = Style();
        forEachProperty(c.getAttribute("style"),
                        [&](const char* ns, const char* ne, const char* vs, const char* ve) {
                          if (contains(ns, ne, "text-align")) {
                            if (equalsNoCase(vs, ve, "right"))
                              current.alignment = AlignRight;
                            else if (equalsNoCase(vs, ve, "center"))
                              current.alignment = AlignCenter;
                            else if (equalsNoCase(vs, ve, "justify"))
                              current.alignment = AlignJustify;
                          } else if (contains(ns, ne, "padding-left")) {
                            // The value is not null-terminated at ve, so it is copied first.
                            // strtof() stops at a unit: "12px" gives 12.
                            current.leftPadding = strtof(String(vs, (int)(ve - vs)).c_str(), nullptr);
                          } else if (contains(ns, ne, "padding-right")) {
                            current.rightPadding = strtof(String(vs, (int)(ve - vs)).c_str(), nullptr);
                          } else {
                            applyProperty(handed, ns, ne, vs, ve);
                          }
                        });
        walk(c, handed, link);
        // Done even without runs, so an empty div still yields an empty paragraph.
        emit();
        handed = Style();
      } else if (nameIs(cn, "span")) {
        // The span's style goes into handed before the walk, as the nested call copies its own
        // style from there.
        applyStyle(handed, c.getAttribute("style"));
        walk(c, handed, link);
        handed = Style();
      } else if (nameIs(cn, "font") || nameIs(cn, "br") || nameIs(cn, "b") || nameIs(cn, "i") ||
                 nameIs(cn, "u") || nameIs(cn, "a")) {
        // Set before the nested walk, which starts from own; the assignments after the walk take
        // it back for the text that follows the tag.
        if (nameIs(cn, "b")) own.weight = 700;
        if (nameIs(cn, "i")) own.flags |= Style::Italic;
        if (nameIs(cn, "u")) own.flags |= Style::Underline;
        if (nameIs(cn, "a") && !c.isAttributeSet("href")) throw Exception("Invalid hyperlink spec!");
        if (nameIs(cn, "br")) {
          // The break joins the last run when there is one, whatever its style or link; at the
          // start of a paragraph it gets a plain run of its own.
          if (!current.runs.empty())
            current.runs.back().text.append("\n");
          else
            addRun("\n", Style(), nullptr);
        }
        walk(c, own, link);
        // Also undoes a colour or size that the child wrote into own, which it received as its
        // handed style.
        own.flags = handed.flags;
        own.size = handed.size;
        own.weight = handed.weight;
        own.color = handed.color;
        own.background = handed.background;
      } else {
        throw ExceptionFmt("Unexpected tag %s", cn ? cn : "");
      }
      break;
    }
    default:
      break;
    }
  }
}

} // namespace

ParserHtml& ParserHtml::instance() {
  static ParserHtml parser;
  return parser;
}

void ParserHtml::buildParagraphs(const char* markup, std::vector<Paragraph>& out) {
  DString doc("<?xml version=\"1.0\"?>\n");
  // XML allows a single root element, so the wrapper lets the markup be bare text or several tags
  // side by side.
  doc.append("\n<body class=\"mui-markup\">");
  doc.append(markup);
  doc.append("</body>");

  xml::ParseResult r;
  // These options are global to the XML parser; the third one is switched off for this parse. It
  // is switched on again before the error check, whose throw would otherwise leave it off for
  // other users.
  xml::setGlobalOptions(xml::CharEncodingUTF8, true, false, true);
  xml::Node body = xml::Node::parseString(doc.get(), "body", &r);
  xml::setGlobalOptions(xml::CharEncodingUTF8, true, true, true);
  if (r.error != 0) throw Exception(1, "XML error %i:%i %s", r.line, r.column, xml::getErrorText(r.error));

  Builder b;
  Style style;
  b.walk(body, style, nullptr);
  // Picks up text after the last div. When a div came last, current is empty and no extra
  // paragraph appears.
  if (!b.current.runs.empty()) b.emit();
  // Reached only on success; when something throws, out keeps its former content.
  out.swap(b.paragraphs);
}

// Returns false, without calling the handler, when the markup is not accepted. A null handler
// turns the call into a plain validity check.
bool ParserHtml::parse(const char* markup, Handler* handler) {
  std::vector<Paragraph> paragraphs;
  try {
    buildParagraphs(markup, paragraphs);
  } catch (Exception& e) {
    vlog.error("Invalid markup (%s): ### %s ###", e.message, markup ? markup : "");
    return false;
  }
  if (!handler) return true;
  for (size_t i = 0; i < paragraphs.size(); i++) {
    const Paragraph& p = paragraphs[i];
    handler->startParagraph(p.alignment, p.leftPadding, p.rightPadding);
    for (const Run& run : p.runs) {
      if (run.link)
        handler->link(run.style, run.link.get(), run.text.get());
      else
        handler->text(run.style, run.text.get());
    }
    // The argument is true for the last paragraph only: with three paragraphs, at i = 2.
    handler->endParagraph(i + 1 == paragraphs.size());
  }
  // Also called when the markup held no paragraph.
  handler->endDocument();
  return true;
}

// ---------------------------------------------------------------- stripper

Stripper::Stripper(const char* markup) {
  append("");  // an empty text even when the markup yields nothing
  // The result is ignored: invalid markup leaves the text empty. Calls made back during
  // construction reach the text() and link() defined here, not overrides in a derived class.
  ParserHtml::instance().parse(markup, this);
}

void Stripper::text(const Style&, const char* t) { append(t); }

void Stripper::link(const Style&, const char* target, const char* t) { append(t ? t : target); }

} // namespace Markup

// ---------------------------------------------------------------- links

static std::atomic<LinkCbOpenUrl::Opener> g_opener{nullptr};

void LinkCbOpenUrl::setOpener(Opener opener) { g_opener.store(opener); }

LinkCbOpenUrl& LinkCbOpenUrl::defaultInstance() {
  static LinkCbOpenUrl instance;
  return instance;
}

bool LinkCbOpenUrl::linkActivated(const char* url) {
  // Loaded once, so a concurrent setOpener(nullptr) cannot come between the test and the call.
  // Until an opener is set, links report false.
  Opener open = g_opener.load();
  return open && url ? open(url) : false;
}

} // namespace plat
