/*
 * Feeds small documents to the parser and compares the resulting tree, error code and position
 * with fixed expectations, then does the same for the escaping, conversion, encoding-guess and
 * file functions. Most tests go through parse(), which hands a string to Node::parseString and
 * reports through a ParseResult that is reused from call to call. The parser's options are
 * process-wide, so a test that changes them holds an OptionsGuard, and the tests without one rely
 * on the defaults being in force. Tables of cases run under SCOPED_TRACE so that a failure names
 * its input.
 */
#include "zudadu/base/xml/Parser.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Restores the process-wide options after a test changed them.
struct OptionsGuard {
  // Calling setGlobalOptions without arguments brings the defaults back. Doing it in a destructor
  // covers the early return of a failed ASSERT as well, which would otherwise leak the options
  // into later tests.
  ~OptionsGuard() { xml::setGlobalOptions(); }
};

// The text is passed as a C string, so a NUL inside it would end the document early.
xml::Node parse(const std::string& text, xml::ParseResult* r, const char* firstTag = nullptr) {
  return xml::Node::parseString(text.c_str(), firstTag, r);
}

TEST(XmlParser, EndTagClosesOpenElementsUpToItsMatchWithAWarning) {
  xml::ParseResult r;
  xml::Node a = parse("<a><b>x</a>", &r);
  // The end tag names a while b is still open, so b is closed on the way. The result is a warning
  // code together with a usable tree. The name sits at column 10, counted from 1.
  EXPECT_EQ(xml::ErrorMissingEndTag, r.error);
  EXPECT_STREQ("Warning: Unmatched end tag", xml::getErrorText(r.error));
  // Position of the end tag's name.
  EXPECT_EQ(1, r.line);
  EXPECT_EQ(10, r.column);
  ASSERT_FALSE(a.isEmpty());
  EXPECT_STREQ("a", a.getName());
  ASSERT_EQ(1, a.nChildNode());
  EXPECT_STREQ("b", a.getChildNode(0).getName());
  EXPECT_STREQ("x", a.getChildNode(0).getText());
  EXPECT_EQ(0, a.nText());
  // The returned element replaced the document root: it has no parent.
  EXPECT_TRUE(a.getParentNode().isEmpty());
}

TEST(XmlParser, EndTagNamingNoOpenElementIsAnError) {
  const struct {
    const char* doc;
    int line, column;
  } cases[] = {
    {"<a>x</b>", 1, 7},
    {"<a>\n <c><d/></e>\n</a>", 2, 14},
    {"</x>", 1, 3},
    {"<a/></x>", 1, 7},
  };
  // A document without elements keeps the error it ran into.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    xml::ParseResult r;
    xml::Node n = parse(c.doc, &r);
    // Unlike an end tag that skips over open elements, one that matches none of them discards the
    // tree, even when a complete element came before it.
    EXPECT_EQ(xml::ErrorUnmatchedEndTag, r.error);
    EXPECT_TRUE(n.isEmpty());
    EXPECT_EQ(c.line, r.line);
    EXPECT_GT(r.column, 0);
  }
}

TEST(XmlParser, DeclarationHoldsTheRestOfTheDocument) {
  xml::ParseResult r;
  xml::Node n = parse("<?xml version=\"1.0\"?><config/>", &r);
  EXPECT_EQ(0, r.error);
  // The declaration becomes the top node and the element after it becomes its child, so callers
  // who want the element itself have to step down or name it as the first tag.
  EXPECT_STREQ("xml", n.getName());
  EXPECT_TRUE(n.isDeclaration());
  EXPECT_STREQ("1.0", n.getAttribute("version"));
  EXPECT_EQ(1, n.nAttribute());
  EXPECT_STREQ("config", n.getChildNode(0).getName());

  // Naming a first tag returns that element cut loose from the declaration above it, which is why
  // it has no parent.
  xml::Node c = parse("<?xml version=\"1.0\"?><config/>", &r, "config");
  EXPECT_EQ(0, r.error);
  EXPECT_STREQ("config", c.getName());
  EXPECT_TRUE(c.getParentNode().isEmpty());

  xml::Node none = parse("<?xml version=\"1.0\"?><config/>", &r, "other");
  // The document itself is well formed and just lacks the wanted tag, so there is no position to
  // report and the line stays 0.
  EXPECT_EQ(xml::ErrorFirstTagNotFound, r.error);
  EXPECT_EQ(0, r.line);
  EXPECT_TRUE(none.isEmpty());

  // A nested declaration is closed by its "?>".
  xml::Node nested = parse("<a><?pi x=1 ?><b/></a>", &r);
  EXPECT_EQ(0, r.error);
  // The inner declaration takes no children: b follows it as a sibling, whereas at the top level
  // the rest of the document hangs below the declaration.
  ASSERT_EQ(2, nested.nChildNode());
  EXPECT_TRUE(nested.getChildNode(0).isDeclaration());
  EXPECT_STREQ("1", nested.getChildNode(0).getAttribute("x"));
  EXPECT_STREQ("b", nested.getChildNode(1).getName());
}

TEST(XmlParser, EntitiesAndCharacterReferences) {
  OptionsGuard g;
  const struct {
    xml::CharEncoding enc;
    const char* doc;
    int error;
    const char* text;
  } cases[] = {
    {xml::CharEncodingUTF8, "<a>1 &lt; 2 &#65;&#x42;</a>", 0, "1 < 2 AB"},
    {xml::CharEncodingUTF8, "<a>&AMP;&Quot;&apos;&gt;</a>", 0, "&\"'>"},
    {xml::CharEncodingUTF8, "<a>&#256;</a>", xml::ErrorCharCodeAbove255, nullptr},
    {xml::CharEncodingUTF8, "&#256;", xml::ErrorCharCodeAbove255, nullptr},
    {xml::CharEncodingUTF8, "<a>&#x100;</a>", xml::ErrorCharCodeAbove255, nullptr},
    {xml::CharEncodingUTF8, "<a>&#99999999999999999999;</a>", xml::ErrorCharCodeAbove255, nullptr},
    {xml::CharEncodingUTF8, "<a>&foo;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&amp</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    // Only letters fold: other bytes must match the name exactly.
    {xml::CharEncodingUTF8, "<a>&amp\x1B</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&\x01mp;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&gT;&Lt;&APos;&quoT;</a>", 0, "><'\""},
    // Plain runs of every length around the word size before a reference.
    {xml::CharEncodingUTF8, "<a>abcdefg&amp;abcdefgh&amp;abcdefghi&lt;\xC3\xA9" "abcdefgh&gt;</a>", 0,
     "abcdefg&abcdefgh&abcdefghi<\xC3\xA9" "abcdefgh>"},
    {xml::CharEncodingUTF8, "<a>&#65</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&#6x;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    // Empty and zero references would put a NUL into the text.
    {xml::CharEncodingUTF8, "<a>&#;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&#x;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&#0;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    {xml::CharEncodingUTF8, "<a>&#x00;</a>", xml::ErrorUnknownCharacterEntity, nullptr},
    // In UTF-8 mode a reference becomes the character's UTF-8 bytes.
    {xml::CharEncodingUTF8, "<a>&#233;&#xFF;&#127;</a>", 0, "\xC3\xA9\xC3\xBF\x7F"},
    {xml::CharEncodingAscii, "<a>&#233;&#xFF;</a>", 0, "\xE9\xFF"},
    {xml::CharEncodingUTF8, "<a b=\"&lt;&#233;\"/>", 0, nullptr},
    {xml::CharEncodingUTF8, "<a b=\"&bad;\"/>", xml::ErrorUnknownCharacterEntity, nullptr},
  };
  // A row with neither an error nor a text only has to parse. The attribute row of that kind has
  // its value checked after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    xml::setGlobalOptions(c.enc);
    xml::ParseResult r;
    xml::Node n = parse(c.doc, &r);
    EXPECT_EQ(c.error, r.error);
    if (c.error) {
      EXPECT_TRUE(n.isEmpty());
    } else if (c.text) {
      EXPECT_STREQ(c.text, n.getText());
    }
  }
  xml::ParseResult r;
  // The last row left the encoding at UTF-8, so reference 233 has to become the two bytes C3 A9
  // and not the single byte E9.
  EXPECT_STREQ("<\xC3\xA9", parse("<a b=\"&lt;&#233;\"/>", &r).getAttribute("b"));

  int err = 0;
  // A failed unescape returns a null string and puts the reason into err; -1 takes the text up to
  // its terminator.
  EXPECT_TRUE(xml::unescape("&#256;", -1, &err).isNull());
  EXPECT_EQ(xml::ErrorCharCodeAbove255, err);
  // The length bounds the text: the reference is cut and thus malformed.
  EXPECT_TRUE(xml::unescape("&#65;", 4, &err).isNull());
  EXPECT_EQ(xml::ErrorUnknownCharacterEntity, err);
  // A bound that cuts plain text is no error: two of the three bytes come back.
  EXPECT_STREQ("ab", xml::unescape("abc", 2, &err).get());
}

// Text broken by many comments is joined in time linear in its length:
// about 6 MB of it parse in a few seconds even under sanitizers (a join
// that rebuilt the text at each comment took minutes).
TEST(XmlParser, TextBetweenManyCommentsJoinsInLinearTime) {
  // Each piece has 10 text bytes and an 8-byte comment, so the document comes to 320000 * 18 =
  // 5760000 bytes plus the a tags.
  const int pieces = 320000;
  std::string doc = "<a>";
  doc.reserve(pieces * 18 + 8);
  for (int i = 0; i < pieces; i++) doc += "xxxxxxxxxx<!--c-->";
  doc += "</a>";
  auto t0 = std::chrono::steady_clock::now();
  xml::ParseResult r;
  xml::Node a = parse(doc, &r);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(0, r.error);
  // Every comment but the last stands between two texts and vanishes in the join, which leaves one
  // text of 3200000 bytes.
  ASSERT_EQ(1, a.nText());
  EXPECT_EQ(1, a.nClear());  // the last comment has no text after it
  EXPECT_EQ((size_t)pieces * 10, strlen(a.getText()));
  EXPECT_LT(secs, 60.0);  // generous: a loaded machine under sanitizers
}

TEST(XmlParser, TextRunsToTheNextTagWhereverItFalls) {
  // Text between elements is read in whole words at a time: its end, a
  // multi-byte character hiding a '<' byte, and markup characters that do
  // not start a tag are found at every offset.
  for (size_t k = 0; k < 18; k++) {
    // Padding from 0 to 17 bytes moves the end of the text across every offset of an eight-byte
    // word and past two whole words.
    SCOPED_TRACE(k);
    std::string pad(k, 'x');
    xml::ParseResult r;
    xml::Node a = parse("<a>" + pad + "</a>", &r);
    EXPECT_EQ(0, r.error);
    if (k)
      EXPECT_STREQ(pad.c_str(), a.getText());
    else
      EXPECT_EQ(0, a.nText());
    // The blanks before w and the tab before the b element are trimmed, while blanks inside the
    // text stay. The padding after the b element forms a second text, which is why the first is
    // asked for by index.
    a = parse("<a>  w" + pad + " x=\"y\" > /> 'q' = \xC3\xA9" + pad + "\t<b/>" + pad + "</a>", &r);
    EXPECT_EQ(0, r.error);
    EXPECT_EQ("w" + pad + " x=\"y\" > /> 'q' = \xC3\xA9" + pad, a.getText(0));
    ASSERT_EQ(1, a.nChildNode());
    // A lead byte whose character takes the '<' that follows it.
    a = parse("<a>" + pad + "\xC3<b/>z</a>", &r);
    EXPECT_EQ(0, r.error);
    // C3 announces a two-byte UTF-8 character and takes the opening bracket as its second byte.
    // What is left of the b tag is then plain text and no child appears.
    EXPECT_EQ(pad + "\xC3<b/>z", a.getText());
    EXPECT_EQ(0, a.nChildNode());
    // The end of the input inside a text.
    a = parse("<a><b/>" + pad + "y", &r);
    // Running out of input inside the text is a warning, and the text read so far is still stored
    // in its element.
    EXPECT_EQ(xml::ErrorMissingEndTag, r.error);
    EXPECT_EQ(pad + "y", a.getText());
  }
}

TEST(XmlParser, ContentOfElementsLeftOpenOrJoinedIsKept) {
  xml::ParseResult r;
  // Elements the input leaves open keep what they hold.
  xml::Node a = parse("<a><b q='1'>x<!--c-->x2<c>y<![CDATA[z]]>", &r);
  // Three elements are open when the input ends. The single warning covers them all, and each must
  // still hold its attributes, texts and clear sections.
  EXPECT_EQ(xml::ErrorMissingEndTag, r.error);
  ASSERT_EQ(1, a.nChildNode());
  xml::Node b = a.getChildNode(0);
  EXPECT_STREQ("1", b.getAttribute("q"));
  EXPECT_STREQ("xx2", b.getText());
  EXPECT_EQ(0, b.nClear());
  ASSERT_EQ(1, b.nChildNode());
  EXPECT_STREQ("y", b.getChildNode(0).getText());
  EXPECT_STREQ("z", b.getChildNode(0).getClear().value);
  // The joined text takes entry 0 and the c element entry 1; the comment removed by the join
  // leaves no gap in the order.
  EXPECT_EQ(1, b.positionOfChildNode(0));

  // Texts joined across comments in an element and in its child, each
  // left joining when the other starts.
  a = parse("<a>t1<!--c-->t2<!--c-->t3<b>u1<!--c-->u2</b>t4<!--c-->t5<!--k--></a>", &r);
  EXPECT_EQ(0, r.error);
  // The b element ends the first run of joins, so its parent gets two texts. The last comment has
  // no text after it and stays as a clear section, giving the order text, child, text, clear.
  ASSERT_EQ(2, a.nText());
  EXPECT_STREQ("t1t2t3", a.getText(0));
  EXPECT_STREQ("t4t5", a.getText(1));
  EXPECT_STREQ("u1u2", a.getChildNode(0).getText());
  EXPECT_EQ(1, a.getChildNode(0).nText());
  ASSERT_EQ(1, a.nClear());
  EXPECT_STREQ("k", a.getClear().value);
  EXPECT_EQ(0, a.positionOfText(0));
  EXPECT_EQ(1, a.positionOfChildNode(0));
  EXPECT_EQ(2, a.positionOfText(1));
  EXPECT_EQ(3, a.positionOfClear(0));
}

TEST(XmlParser, WhiteSpaceCommentsAndAttributes) {
  OptionsGuard g;
  xml::ParseResult r;
  // With the default options blanks around a text are trimmed, and a text of nothing but blanks
  // isn't stored at all.
  EXPECT_STREQ("x", parse("<a>  x  </a>", &r).getText());
  EXPECT_EQ(0, parse("<a>   </a>", &r).nText());
  xml::Node joined = parse("<a>x<!--c-->y</a>", &r);
  EXPECT_EQ(1, joined.nText());
  EXPECT_EQ(0, joined.nClear());
  EXPECT_STREQ("xy", joined.getText());
  // A comment not between two texts stays.
  EXPECT_EQ(1, parse("<a><!--c-->y</a>", &r).nClear());
  // Runs of joins in several elements, nested and one after the other.
  xml::Node runs = parse("<a>x<!--c-->y<!--c-->&amp;<b>m<!--c-->n</b>z<!--c-->w<c/>p</a>", &r);
  EXPECT_EQ(0, r.error);
  // Pieces are decoded before they are joined, so the reference adds a plain ampersand to the
  // first text. The b and c elements each end a run, which makes three texts.
  ASSERT_EQ(3, runs.nText());
  EXPECT_EQ(0, runs.nClear());
  EXPECT_STREQ("xy&", runs.getText(0));
  EXPECT_STREQ("zw", runs.getText(1));
  EXPECT_STREQ("p", runs.getText(2));
  EXPECT_STREQ("mn", runs.getChildNode("b", 0).getText());

  // The last two arguments switch off trimming and the dropping of comments between texts. The
  // comment then keeps its own entry and the texts on either side stay apart.
  xml::setGlobalOptions(xml::CharEncodingUTF8, true, false, false);
  EXPECT_STREQ("  x  ", parse("<a>  x  </a>", &r).getText());
  xml::Node three = parse("<a>x<!--c-->y</a>", &r);
  ASSERT_EQ(3, three.nElement());
  EXPECT_EQ(xml::ContentText, three.enumContents(0).kind);
  EXPECT_EQ(xml::ContentClear, three.enumContents(1).kind);
  EXPECT_STREQ("c", three.enumContents(1).clear.value);
  EXPECT_STREQ(xml::ClearCommentOpen, three.enumContents(1).clear.openTag);
  EXPECT_STREQ("y", three.enumContents(2).text);
  // The rest of the test expects the defaults again, and the guard restores them only when the
  // test ends.
  xml::setGlobalOptions();

  xml::Node a = parse("<a b c=\"1\" d=2 c='3'>t</a>", &r);
  EXPECT_EQ(0, r.error);
  // Repeated names are kept as separate attributes in document order, so c counts twice and the
  // total is 4.
  ASSERT_EQ(4, a.nAttribute());
  EXPECT_STREQ("b", a.getAttributeName(0));
  // An attribute without a value reads as null, just like a missing one; isAttributeSet tells the
  // two apart. Names are matched without regard to case.
  EXPECT_EQ(nullptr, a.getAttributeValue(0));
  EXPECT_TRUE(a.isAttributeSet("B"));
  EXPECT_STREQ("1", a.getAttribute("c"));
  EXPECT_STREQ("3", a.getAttribute("C", 1));
  EXPECT_STREQ("2", a.getAttribute("d"));
  // Passing a pointer walks through the attributes of that name: the call moves it past the match,
  // and null marks the end.
  int it = 0;
  EXPECT_STREQ("1", a.getAttribute("c", &it));
  EXPECT_STREQ("3", a.getAttribute("c", &it));
  EXPECT_EQ(nullptr, a.getAttribute("c", &it));

  // Stray '>', '=' and "/>" in text are content; an unclosed quote makes
  // an ordinary text.
  EXPECT_STREQ("x = y > z/>", parse("<a>x = y > z/></a>", &r).getText());
  xml::Node q = parse("<a b=\"x>t</a>", &r);
  EXPECT_EQ(0, r.error);
  // No closing quote is found, so the opening quote becomes part of an unquoted value that ends at
  // the closing bracket, and the rest of the document parses normally.
  EXPECT_STREQ("\"x", q.getAttribute("b"));
  EXPECT_STREQ("t", q.getText());

  xml::Node empty = parse("", &r);
  // An empty string still yields a node, one without name or content, while a null pointer further
  // down yields an empty handle and a different code.
  EXPECT_EQ(xml::ErrorNoXMLTagFound, r.error);
  ASSERT_FALSE(empty.isEmpty());
  EXPECT_EQ(nullptr, empty.getName());
  EXPECT_EQ(0, empty.nElement());

  xml::Node none = xml::Node::parseString(nullptr, nullptr, &r);
  EXPECT_EQ(xml::ErrorNoElements, r.error);
  EXPECT_TRUE(none.isEmpty());
}

TEST(XmlParser, MalformedDocumentsGiveTheirCodes) {
  const struct {
    const char* doc;
    int error;
  } cases[] = {
    {"<>", xml::ErrorMissingTagName},
    {"<a></>", xml::ErrorMissingEndTagName},
    {"<a></a x>", xml::ErrorMissingEndTagName},
    {"<a b=>", xml::ErrorUnexpectedToken},
    {"<a \"q\">", xml::ErrorUnexpectedToken},
    {"<a b", xml::ErrorUnexpectedToken},
    {"<a><![CDATA[x</a>", xml::ErrorUnmatchedEndClearTag},
    {"<a><!-- x</a>", xml::ErrorUnmatchedEndClearTag},
    {"<!DOCTYPE a [ <!ELEMENT a> <a/>", xml::ErrorUnmatchedEndClearTag},
    {"<a>x", xml::ErrorMissingEndTag},
    {"<a><b>", xml::ErrorMissingEndTag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    xml::ParseResult r;
    xml::Node n = parse(c.doc, &r);
    EXPECT_EQ(c.error, r.error);
    // Codes below 3 are warnings that come with a tree, such as the missing end tags in the last
    // two rows. For the other rows the caller must get an empty node.
    EXPECT_EQ(c.error >= 3, n.isEmpty());
    // Lines count from 1, so an error met while reading has to carry a real position.
    EXPECT_GE(r.line, 1);
  }
}

TEST(XmlParser, ClearSectionsKeepTheirBytes) {
  xml::ParseResult r;
  xml::Node n = parse(
    "<!DOCTYPE note [ <!ELEMENT note (#PCDATA)> ]><note><![CDATA[a<b>&amp;]]>"
    "<PRE>  x  </PRE><![CDATA[]]></note>",
    &r);
  EXPECT_EQ(0, r.error);
  // The doctype and the note element share a nameless top node. The doctype's value is everything
  // between its keyword and the closing delimiter, with the leading blank kept.
  ASSERT_EQ(1, n.nClear());
  EXPECT_STREQ(" note [ <!ELEMENT note (#PCDATA)> ", n.getClear().value);
  EXPECT_STREQ("]>", n.getClear().closeTag);
  xml::Node note = n.getChildNode("note", 0);
  // PRE is treated as a clear section like CDATA: its blanks aren't trimmed and it doesn't become
  // a child element.
  ASSERT_EQ(3, note.nClear());
  EXPECT_STREQ("a<b>&amp;", note.getClear(0).value);
  EXPECT_STREQ("  x  ", note.getClear(1).value);
  // A section with nothing between its delimiters has a null value, not an empty string, so
  // callers must check before using it.
  EXPECT_EQ(nullptr, note.getClear(2).value);

  xml::Node d = parse("<!DOCTYPE html><a/>", &r);
  EXPECT_EQ(0, r.error);
  EXPECT_STREQ(" html", d.getClear().value);
  // Without a bracketed part the doctype ends at the first closing bracket, and closeTag records
  // which of the two endings was met.
  EXPECT_STREQ(">", d.getClear().closeTag);
  EXPECT_EQ(nullptr, parse("<!DOCTYPE><a/>", &r).getClear().value);

  // The closing delimiter after partial ones, and cut short at the end.
  const struct {
    const char* doc;
    const char* value;  // of the element's first clear section; null: error
  } ends[] = {
    {"<a><![CDATA[x]]]></a>", "x]"},
    {"<a><![CDATA[]] ]]]]></a>", "]] ]]"},
    {"<a><!--x--->y<!--z--></a>", "x-"},
    {"<a><PRE></PR</PRE></a>", "</PR"},
    {"<a><![CDATA[x]]", nullptr},
    {"<a><![CDATA[x]", nullptr},
    {"<a><!--x--", nullptr},
    {"<a><PRE>x</PRE", nullptr},
  };
  // A failed partial match must not use up bytes that begin the real delimiter. After x come three
  // square brackets: the first belongs to the value and the other two start the end, giving "x]".
  for (const auto& e : ends) {
    SCOPED_TRACE(e.doc);
    xml::Node a = parse(e.doc, &r);
    if (!e.value) {
      EXPECT_EQ(xml::ErrorUnmatchedEndClearTag, r.error);
      continue;
    }
    EXPECT_EQ(0, r.error);
    EXPECT_STREQ(e.value, a.getClear().value);
  }
}

// Lengths by lead byte, as the encodings define them.
int expectedLength(xml::CharEncoding e, int b) {
  // Length 0 for the NUL keeps a loop that steps by character length from walking over the
  // terminator.
  if (b == 0) return 0;
  switch (e) {
  case xml::CharEncodingUTF8:
    // Bytes that can't start a UTF-8 character, namely 80 to C1 and F5 to FF, count as single
    // bytes, so scanning goes on after malformed input.
    return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
  case xml::CharEncodingShiftJIS:
    // The gap from A0 to DF is left at one byte because Shift-JIS has its half-width katakana
    // there.
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) ? 2 : 1;
  case xml::CharEncodingGB2312:
    return b >= 0xA1 && b <= 0xF7 ? 2 : 1;
  case xml::CharEncodingBig5:
  case xml::CharEncodingGBK:
    return b >= 0x81 && b <= 0xFE ? 2 : 1;
  default:
    return 1;
  }
}

TEST(XmlParser, EachEncodingStepsOverItsMultiByteCharacters) {
  OptionsGuard g;
  const xml::CharEncoding encodings[] = {xml::CharEncodingUTF8,    xml::CharEncodingAscii,
                                         xml::CharEncodingShiftJIS, xml::CharEncodingGB2312,
                                         xml::CharEncodingBig5,    xml::CharEncodingGBK};
  for (xml::CharEncoding e : encodings) {
    ASSERT_EQ(0, xml::setGlobalOptions(e));
    for (int b = 0; b < 256; b++) {
      SCOPED_TRACE(testing::Message() << "encoding " << e << " byte " << b);
      ASSERT_EQ(expectedLength(e, b), xml::charLength((unsigned char)b));
      // Bytes below 80 have length 1 at most in each of these encodings, and some of them, such as
      // the ampersand, would change the structure of the documents built below.
      if (b < 0x80) continue;
      // The bytes after a lead byte belong to its character: an entity
      // that starts inside it is copied as it stands.
      std::string doc = std::string("<a>") + (char)b + "&amp;</a>";
      xml::ParseResult r;
      xml::Node n = parse(doc, &r);
      ASSERT_EQ(0, r.error);
      // A two-byte lead takes the ampersand and longer ones take letters after it too, so no
      // reference is left to decode and the five bytes stay as written. After a single byte the
      // reference is decoded.
      std::string want = std::string(1, (char)b) + (expectedLength(e, b) > 1 ? "&amp;" : "&");
      EXPECT_EQ(want, n.getText());
      // Markup bytes inside a character are not markup either.
      std::string tag = std::string("<a x=\"") + (char)b + "\">t</a>";
      n = parse(tag, &r);
      int len = expectedLength(e, b);
      if (len == 2) {
        // The closing quote was swallowed: the quote stays unclosed and the
        // value is an ordinary text.
        EXPECT_EQ(0, r.error);
        EXPECT_EQ("\"" + std::string(1, (char)b) + "\"", n.getAttribute("x"));
      } else if (len > 2) {
        EXPECT_EQ(xml::ErrorUnexpectedToken, r.error);  // '>' swallowed as well
      } else {
        EXPECT_EQ(0, r.error);
        EXPECT_EQ(std::string(1, (char)b), n.getAttribute("x"));
      }
    }
  }
  // An encoding number out of range is refused with 1, and the setting stays at GBK, the last one
  // the loop chose.
  EXPECT_EQ(1, xml::setGlobalOptions((xml::CharEncoding)7));
  EXPECT_EQ(xml::CharEncodingGBK, xml::getCharEncoding());
}

TEST(XmlParser, MultiByteLeadBeforeTheEndNeverReadsPast) {
  OptionsGuard g;
  // Each document is its own exact-size heap copy, so a step over the
  // terminating NUL is caught by the address checker.
  const char* docs[] = {"<a>\xF0", "<a>x\xE0", "<a \xF0", "<a b=\"\xF0", "<a>&amp;\xC3",
                        "\xF4",    "<a><!DOCTYPE \xF0", "<a b='\xE0"};
  for (xml::CharEncoding e : {xml::CharEncodingUTF8, xml::CharEncodingShiftJIS}) {
    xml::setGlobalOptions(e);
    for (const char* d : docs) {
      SCOPED_TRACE(d);
      std::vector<char> copy(d, d + strlen(d) + 1);
      xml::ParseResult r;
      xml::Node n = xml::Node::parseString(copy.data(), nullptr, &r);
      EXPECT_NE(0, r.error);
      xml::EscapeBuffer b;
      // The measured length and the escaped output must agree even when a character is cut off by
      // the end of the text, since createString sizes its buffer by the first and fills it by the
      // second.
      EXPECT_EQ(xml::escapedLength(copy.data()), (int)strlen(b.escape(copy.data())));
    }
  }
}

// Builds depth elements inside each other around a single x. Compact output writes the same bytes
// back, so the result serves both as input and as the expected output.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; i++) s += "<e>";
  s += "x";
  for (int i = 0; i < depth; i++) s += "</e>";
  return s;
}

TEST(XmlParser, NestingDeeperThanTheLimitIsRefused) {
  xml::ParseResult r;
  // The limit itself is still allowed: MaxDepth levels parse, and one more is refused.
  xml::Node deep = parse(nested(xml::MaxDepth), &r);
  ASSERT_EQ(0, r.error);
  EXPECT_STREQ("Error: Elements nested too deeply", xml::getErrorText(xml::ErrorTooDeep));

  parse(nested(xml::MaxDepth + 1), &r);
  EXPECT_EQ(xml::ErrorTooDeep, r.error);
  // Far deeper input fails the same way instead of exhausting the stack.
  std::string huge;
  // None of these tags is closed, so the code shows that the depth is checked while elements are
  // opened, before the end of input could report a missing end tag.
  for (int i = 0; i < 100000; i++) huge += "<a>";
  parse(huge, &r);
  EXPECT_EQ(xml::ErrorTooDeep, r.error);

  // The deepest tree writes, copies and frees; nothing can be hung below it.
  xml::Node leaf = deep;
  while (leaf.nChildNode()) leaf = leaf.getChildNode(0);
  // The leaf already sits at the limit, so a child would be one level too deep; the refusal shows
  // as an empty node.
  EXPECT_TRUE(leaf.addChild("f").isEmpty());
  EXPECT_EQ(nested(xml::MaxDepth), deep.createString(false).get());
  xml::Node copy = deep.deepCopy();
  EXPECT_EQ(nested(xml::MaxDepth), copy.createString(false).get());
  // Re-hanging a whole deep subtree below another node is refused too.
  xml::Node host = parse("<h/>", &r);
  // The copy alone is MaxDepth levels high, so the height of the added subtree has to count along
  // with the depth of its new parent. After the refusal the host is unchanged.
  EXPECT_TRUE(host.addChild(copy).isEmpty());
  EXPECT_EQ(0, host.nChildNode());
}

TEST(XmlParser, QueriesOnChildrenAndOrder) {
  xml::ParseResult r;
  xml::Node n = parse(
    "<r><item id=\"1\"/>t1<Item id=\"2\" k=\"V\"/><other/><![CDATA[c]]>t2<item k=\"v\"/></r>", &r);
  ASSERT_EQ(0, r.error);
  EXPECT_EQ(4, n.nChildNode());
  // Child names are compared without regard to case, so Item counts together with the two spelled
  // item.
  EXPECT_EQ(3, n.nChildNode("ITEM"));
  EXPECT_EQ(7, n.nElement());
  EXPECT_STREQ("2", n.getChildNode("item", 1).getAttribute("id"));
  // Index -1 picks the last match, here the third item.
  EXPECT_STREQ("v", n.getChildNode("item", -1).getAttribute("k"));
  EXPECT_TRUE(n.getChildNode("item", 3).isEmpty());
  // The variable starts at 0 and each call moves it past the child it returned, so the next call
  // goes on from there.
  int it = 0;
  EXPECT_STREQ("1", n.getChildNode("item", &it).getAttribute("id"));
  EXPECT_EQ(1, it);
  EXPECT_STREQ("2", n.getChildNode("item", &it).getAttribute("id"));

  it = 0;
  // The attribute's value is compared without regard to case too: "V" on the second item matches
  // "v", then the third item matches, and the next call finds nothing.
  EXPECT_STREQ("2", n.getChildNodeWithAttribute("item", "k", "v", &it).getAttribute("id"));
  EXPECT_FALSE(n.getChildNodeWithAttribute("item", "k", "v", &it).isEmpty());
  EXPECT_TRUE(n.getChildNodeWithAttribute("item", "k", "v", &it).isEmpty());
  EXPECT_STREQ("1", n.getChildNodeWithAttribute("item", "id").getAttribute("id"));

  // Order: item, t1, Item, other, clear, t2, item.
  EXPECT_EQ(1, n.positionOfText(0));
  EXPECT_EQ(5, n.positionOfText(1));
  // An index past the last text gives the position of the last one, here entry 5. Children behave
  // the same further down, where index 7 gives entry 6.
  EXPECT_EQ(5, n.positionOfText(9));
  EXPECT_EQ(5, n.positionOfText("t2"));
  EXPECT_EQ(4, n.positionOfClear());
  EXPECT_EQ(4, n.positionOfClear("c"));
  EXPECT_EQ(3, n.positionOfChildNode(2));
  EXPECT_EQ(6, n.positionOfChildNode("item", 2));
  EXPECT_EQ(6, n.positionOfChildNode("item", 7));
  EXPECT_EQ(2, n.positionOfChildNode(n.getChildNode(1)));
  // With no match at all there is no last one to fall back on, so the answer is -1.
  EXPECT_EQ(-1, n.positionOfChildNode("none"));
  EXPECT_EQ(xml::ContentChild, n.enumContents(0).kind);
  // The order holds entries 0 to 6; asking beyond them gives ContentNone instead of failing.
  EXPECT_EQ(xml::ContentNone, n.enumContents(7).kind);

  // Queries on an empty handle answer with null, zero, -1 or another empty handle, so lookups can
  // be chained without checking each step.
  xml::Node empty;
  EXPECT_EQ(nullptr, empty.getName());
  EXPECT_EQ(0, empty.nElement());
  EXPECT_TRUE(empty.getChildNode(0).isEmpty());
  EXPECT_EQ(nullptr, empty.getText());
  EXPECT_EQ(xml::ContentNone, empty.enumContents(0).kind);
  EXPECT_EQ(-1, empty.positionOfText());
}

TEST(XmlParser, ErrorTextsAndVersion) {
  EXPECT_STREQ("No error", xml::getErrorText(0));
  EXPECT_STREQ("Error: Character code above 255 is forbidden in MultiByte char mode.",
               xml::getErrorText(13));
  EXPECT_STREQ("Error: Base64 decode output buffer is too small", xml::getErrorText(20));
  // Numbers outside the table on either side must give a fixed text and not an index out of
  // bounds.
  EXPECT_STREQ("Unknown", xml::getErrorText(22));
  EXPECT_STREQ("Unknown", xml::getErrorText(-1));
  EXPECT_STREQ("v2.43", xml::getVersion());
}

TEST(XmlParser, GuessesTheEncoding) {
  // In two rows the telling bytes come after these thirty blanks, so the guess has to look beyond
  // the start of the data.
  const std::string pad(30, ' ');
  const struct {
    std::string doc;
    bool useAttr;
    xml::CharEncoding want;
  } cases[] = {
    {"<a/>", true, xml::CharEncodingError},
    {"\xEF\xBB\xBF" + pad, true, xml::CharEncodingUTF8},
    {pad + "\xC3\xA9", false, xml::CharEncodingUTF8},
    {pad + "\xC3(", false, xml::CharEncodingAscii},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", true, xml::CharEncodingUTF8},
    {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\xE9 x", true, xml::CharEncodingError},
    {"<?xml version=\"1.0\" encoding = ' Shift-JIS'?>", true, xml::CharEncodingShiftJIS},
    {"<?xml version=\"1.0\" encoding=\"sjis\"?>", true, xml::CharEncodingShiftJIS},
    {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", true, xml::CharEncodingGB2312},
    {"<?xml version=\"1.0\" encoding=\"big5\"?>", true, xml::CharEncodingBig5},
    {"<?xml version=\"1.0\" encoding=\"gbk\"?>", true, xml::CharEncodingGBK},
    {"<?xml version=\"1.0\" encoding=\"latin1\"?>", true, xml::CharEncodingAscii},
    {"<?xml version=\"1.0\" encoding=latin1?>", true, xml::CharEncodingUTF8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // A declared utf-8 that the bytes contradict gives an error, as E9 before a blank is no valid
    // UTF-8. Blanks around the equals sign and inside the quotes are tolerated, but an unquoted
    // name is ignored and the bytes decide.
    EXPECT_EQ(c.want, xml::guessCharEncoding(c.doc.data(), (int)c.doc.size(), c.useAttr));
  }
}

TEST(XmlParser, EscaperAndConversions) {
  EXPECT_EQ(std::string("a&amp;&lt;&gt;&quot;&apos;\xC3\xA9"),
            [] {
              xml::EscapeBuffer b;
              // The result is copied into a string before b is destroyed, so the comparison
              // doesn't depend on the escaper's lifetime.
              return std::string(b.escape("a&<>\"'\xC3\xA9"));
            }());
  xml::EscapeBuffer b;
  EXPECT_STREQ("", b.escape((const char*)nullptr));
  // FF can't occur in UTF-8, so it is replaced by EF BF BD, the replacement character U+FFFD, and
  // the y after it survives.
  EXPECT_STREQ("x&lt;\xEF\xBF\xBDy", b.escape(plat::String("x<\xFFy")));
  EXPECT_STREQ("&amp;", b.escape(plat::String("&")));

  EXPECT_EQ(42, xml::toInt("42", 7));
  // For numbers an empty text counts as missing and gives the default. toString differs: it
  // returns an empty text as it is and uses the default just for null.
  EXPECT_EQ(7, xml::toInt("", 7));
  EXPECT_EQ(7, xml::toInt(nullptr, 7));
  // 300 is 0x12C and doesn't fit into eight bits, so the low byte 0x2C is what remains.
  EXPECT_EQ((char)0x2C, xml::toInt8("300"));
  EXPECT_EQ(-5L, xml::toLong("-5"));
  EXPECT_DOUBLE_EQ(1.5, xml::toDouble("1.5"));
  EXPECT_STREQ("", xml::toString("", "d"));
  EXPECT_STREQ("d", xml::toString(nullptr, "d"));
  EXPECT_EQ('q', xml::toChar("qz"));
  EXPECT_STREQ("ab", xml::stringDup("abc", 2).get());
  EXPECT_TRUE(xml::stringDup(nullptr).isNull());
}

class XmlFiles : public testing::Test {
protected:
  std::string file(const char* name, const std::string& content) { return tmp_.write(name, content); }
  std::string read(const std::string& p) { return filetest::readFile(p); }
  filetest::TempDir tmp_{"xml"};
  // Refers into tmp_, so it has to stay declared after it: members are initialized in the order of
  // their declaration.
  const std::string& dir_ = tmp_.path();
};

TEST_F(XmlFiles, ParseFileSkipsTheByteOrderMark) {
  OptionsGuard g;
  xml::ParseResult r;
  xml::Node n = xml::Node::parseFile(file("bom.xml", "\xEF\xBB\xBF<a>x</a>").c_str(), nullptr, &r);
  EXPECT_EQ(0, r.error);
  EXPECT_STREQ("x", n.getText());
  std::string ff = file("ff.xml", "\xFF\xFE<a>x</a>");
  // Only the UTF-8 mark is skipped by default: the others are text.
  EXPECT_STREQ("\xFF\xFE", xml::Node::parseFile(ff.c_str(), nullptr, &r).getText());
  // With false as the second argument the bytes FF FE are skipped as well. The rest of the file is
  // still read byte by byte, so its single-byte content parses as usual.
  xml::setGlobalOptions(xml::CharEncodingUTF8, false);
  EXPECT_STREQ("x", xml::Node::parseFile(ff.c_str(), nullptr, &r).getText());
  EXPECT_EQ(0, r.error);

  xml::Node::parseFile(file("empty.xml", "").c_str(), nullptr, &r);
  // An empty file and a missing one are told apart by their codes.
  EXPECT_EQ(xml::ErrorEmpty, r.error);
  xml::Node::parseFile((dir_ + "/missing.xml").c_str(), nullptr, &r);
  EXPECT_EQ(xml::ErrorFileNotFound, r.error);
}

TEST_F(XmlFiles, WriteToFileAddsHeaderAndMark) {
  OptionsGuard g;
  xml::ParseResult r;
  xml::Node n = parse("<a b=\"1\">x</a>", &r);
  std::string p = dir_ + "/out.xml";
  // In UTF-8 mode the header's encoding and the mark come from the global options, so the encoding
  // argument has no effect.
  ASSERT_EQ(0, n.writeToFile(p.c_str(), "ignored", false));
  EXPECT_EQ("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a b=\"1\">x</a>", read(p));

  xml::setGlobalOptions(xml::CharEncodingAscii);
  ASSERT_EQ(0, n.writeToFile(p.c_str(), "ISO-8859-15", true));
  // In this mode the argument does name the encoding and no mark is written. Formatting adds only
  // the final line end, since an element with a single text stays on one line.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<a b=\"1\">x</a>\n", read(p));
  xml::setGlobalOptions(xml::CharEncodingShiftJIS);
  xml::Node d = parse("<?xml version=\"1.0\"?><a/>", &r);
  ASSERT_EQ(0, d.writeToFile(p.c_str()));
  // The tree brings its own declaration, so none is added, and the existing one is written as it
  // stands without an encoding. The a element isn't indented, because a declaration doesn't
  // enclose what follows it.
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<a/>\n", read(p));

  // The directories on the way aren't created, so opening the file fails. An empty node reports
  // success without opening its path.
  EXPECT_EQ(xml::ErrorCannotOpenWriteFile, n.writeToFile((dir_ + "/no/such/dir.xml").c_str()));
  EXPECT_EQ(0, xml::Node().writeToFile((dir_ + "/never.xml").c_str()));
}

} // namespace
