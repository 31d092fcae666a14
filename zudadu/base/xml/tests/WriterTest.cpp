/*
 * Checks that XML trees survive being written and read back, that edits to a tree land where they
 * should in the output, and that Base64 text encodes and decodes with the right sizes and errors.
 * The XML tests go through three helpers: parse builds a tree and checks the parser's result, str
 * writes it out, and expectSameTree walks two trees side by side. Most edits are checked against
 * the whole written text, so a wrong order shows as well as a wrong value. The parser's options
 * are global state, which one test changes and must put back.
 */
#include "zudadu/base/xml/Base64.h"
#include "zudadu/base/xml/Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

xml::Node parse(const char* text) {
  xml::ParseResult r;
  xml::Node n = xml::Node::parseString(text, nullptr, &r);
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this helper
  // returns a node. The calling test goes on with whatever tree came back.
  EXPECT_LT(r.error, 3) << text;
  return n;
}

std::string str(const xml::Node& n, bool format) { return n.createString(format).c_str(); }

// Structural equality: names, flags, attributes, texts, clear sections and
// the document order.
void expectSameTree(const xml::Node& a, const xml::Node& b) {
  // A failed ASSERT leaves this call only: a recursive caller still goes on to its next item.
  ASSERT_EQ(a.isEmpty(), b.isEmpty());
  if (a.isEmpty()) return;
  EXPECT_STREQ(a.getName(), b.getName());
  EXPECT_EQ(a.isDeclaration(), b.isDeclaration());
  // Needed before the loop, which uses a's indexes on b. The name is tested because a nameless
  // root has a null one, which must not be streamed.
  ASSERT_EQ(a.nElement(), b.nElement()) << (a.getName() ? a.getName() : "(root)");
  for (int i = 0; i < a.nElement(); i++) {
    xml::ContentItem x = a.enumContents(i), y = b.enumContents(i);
    ASSERT_EQ(x.kind, y.kind);
    switch (x.kind) {
    case xml::ContentAttribute:
      EXPECT_STREQ(x.attribute.name, y.attribute.name);
      EXPECT_STREQ(x.attribute.value, y.attribute.value);
      break;
    case xml::ContentText: EXPECT_STREQ(x.text, y.text); break;
    case xml::ContentClear:
      EXPECT_STREQ(x.clear.value, y.clear.value);
      EXPECT_STREQ(x.clear.openTag, y.clear.openTag);
      EXPECT_STREQ(x.clear.closeTag, y.clear.closeTag);
      break;
    case xml::ContentChild: expectSameTree(x.child, y.child); break;
    default: break;
    }
  }
}

// Mixes the forms that are easy to lose in writing: a flag without a value beside an empty value,
// double quotes inside a single-quoted attribute, markup characters inside CDATA, and a two-byte
// UTF-8 letter. A C++ hex escape runs on through any hex digits after it; the '<' ends \xA9 here.
const char* kDoc =
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<!DOCTYPE cfg [ <!ENTITY x \"y\"> ]>\n"
  "<cfg name=\"a &amp; b\" flag q='it&apos;s \"q\"'>\n"
  "  <item id=\"1\">one &lt;1&gt;</item>\n"
  "  <item id=\"2\"/>\n"
  "  lead text\n"
  "  <!-- a comment -->\n"
  "  <group><inner>x</inner><![CDATA[raw <&> bytes]]>tail \xC3\xA9</group>\n"
  "  <empty a=\"\"></empty>\n"
  "</cfg>\n";

TEST(XmlWriter, ParseWriteParseKeepsTheTree) {
  xml::Node first = parse(kDoc);
  ASSERT_FALSE(first.isEmpty());
  for (bool format : {false, true}) {
    SCOPED_TRACE(format);
    std::string text = str(first, format);
    xml::Node again = parse(text.c_str());
    expectSameTree(first, again);
    // Writing is stable from there on.
    EXPECT_EQ(text, str(again, format));
  }
  int len = 0;
  plat::String s = first.createString(false, &len);
  // The reported length leaves out the terminating NUL.
  EXPECT_EQ((int)strlen(s.get()), len);
}

TEST(XmlWriter, FormattedAndCompactShapes) {
  // In formatted output <t>, holding one text, stays on one line, while <m>, holding a text and a
  // child, gets a line for each, one tab deeper.
  xml::Node n = parse("<r><t>x</t><e/><a k=\"v\" n/><m>y<e/></m></r>");
  EXPECT_EQ(
    "<r>\n"
    "\t<t>x</t>\n"
    "\t<e/>\n"
    "\t<a k=\"v\" n/>\n"
    "\t<m>\n"
    "\t\ty\n"
    "\t\t<e/>\n"
    "\t</m>\n"
    "</r>\n",
    str(n, true));
  EXPECT_EQ("<r><t>x</t><e/><a k=\"v\" n/><m>y<e/></m></r>", str(n, false));
  EXPECT_EQ("<e/>\n", str(parse("<e></e>"), true));
  // Formatting needs dropWhiteSpace: without it the output stays compact.
  xml::setGlobalOptions(xml::CharEncodingUTF8, true, false, true);
  EXPECT_EQ("<r><t>x</t></r>", str(parse("<r><t>x</t></r>"), true));
  // Without this call the changed options would stay in force for the tests that run after this
  // one in the same process.
  xml::setGlobalOptions();
  EXPECT_TRUE(xml::Node().createString().isNull());
}

TEST(XmlWriter, InsertionPositionsFollowTheContentOrder) {
  xml::Node n = parse("<r>a<c/>b</r>");
  n.addText("first", 0);
  EXPECT_EQ("<r>firsta<c/>b</r>", str(n, false));
  // Text indexes count texts alone, positions count all content. After the insertion the positions
  // are first 0, a 1, c 2, b 3, while b is text 2.
  EXPECT_STREQ("first", n.getText(0));
  EXPECT_STREQ("a", n.getText(1));
  EXPECT_EQ(0, n.positionOfText(0));

  // Between the child and "b": before the first text that follows.
  n.addText("mid", 3);
  EXPECT_EQ("<r>firsta<c/>midb</r>", str(n, false));
  EXPECT_STREQ("mid", n.getText(2));
  // Position 1 lies between "first" and "a", so d comes before c and becomes child 0.
  n.addChild("d", false, 1);
  EXPECT_EQ("<r>first<d/>a<c/>midb</r>", str(n, false));
  EXPECT_STREQ("d", n.getChildNode(0).getName());
  // Position -1 appends, and null tags give a CDATA section.
  n.addClear("z", nullptr, nullptr, -1);
  n.addClear(plat::String("w"), xml::ClearCommentOpen, xml::ClearCommentClose, 0);
  EXPECT_EQ("<r><!--w-->first<d/>a<c/>midb<![CDATA[z]]></r>", str(n, false));

  n.deleteText("a");
  n.deleteClear(0);
  EXPECT_EQ("<r>first<d/><c/>midb<![CDATA[z]]></r>", str(n, false));
  // The content is now first, d, c, mid, b, so text 1 ("mid") sits at position 3.
  EXPECT_EQ(3, n.positionOfText(1));
  // The new value comes first and the old one picks the text. "mid" and "b" are separate texts
  // although they are written as "midb", so only the second changes.
  n.updateText("B", "b");
  n.updateText(plat::String("F"), 0);
  n.updateClear("Z", "z");
  n.updateName("root");
  EXPECT_EQ("<root>F<d/><c/>midB<![CDATA[Z]]></root>", str(n, false));
  n.deleteText(7);  // out of range: nothing
  EXPECT_EQ(3, n.nText());
}

TEST(XmlWriter, AttributesEditing) {
  xml::Node n = parse("<a x=\"1\" y=\"2\"/>");
  n.addAttribute("z", "3");
  n.addAttribute(plat::String("w"), plat::String());
  // Arguments are value, new name, then the attribute to change. The name is matched without
  // regard to case, and a null new name keeps the old spelling, x.
  n.updateAttribute("10", nullptr, "X");
  n.updateAttribute("20", "yy", "y");
  n.updateAttribute("new", nullptr, "v");  // absent: added
  // By index: x 0, y (now yy) 1, z 2.
  n.updateAttribute(plat::String("30"), plat::String(), 2);
  EXPECT_EQ("<a x=\"10\" yy=\"20\" z=\"30\" w v=\"new\"/>", str(n, false));
  n.deleteAttribute("yy");
  // With yy gone, index 0 is x.
  n.deleteAttribute(0);
  EXPECT_EQ("<a z=\"30\" w v=\"new\"/>", str(n, false));
  EXPECT_STREQ("&lt;&quot;", xml::EscapeBuffer().escape("<\""));
  n.updateAttribute("<\"&>", nullptr, "z");
  EXPECT_EQ("<a z=\"&lt;&quot;&amp;&gt;\" w v=\"new\"/>", str(n, false));
  expectSameTree(n, parse(str(n, false).c_str()));

  xml::Node empty;
  // Edits on an empty node give back null or empty results instead of creating anything.
  EXPECT_EQ(nullptr, empty.addAttribute("a", "b").name);
  EXPECT_EQ(nullptr, empty.addText(plat::String("t")));
  EXPECT_TRUE(empty.addChild("c").isEmpty());
}

TEST(XmlWriter, CopiesPathsAndReparenting) {
  xml::Node n = parse("<r><a><b k=\"1\">t</b></a><c/></r>");
  xml::Node copy = n.deepCopy();
  expectSameTree(n, copy);
  copy.getChildNode("a", 0).getChildNode(0).updateText("changed");
  EXPECT_STREQ("t", n.getChildNode(0).getChildNode(0).getText());

  EXPECT_STREQ("1", n.getChildNodeByPath("a/b").getAttribute("k"));
  // Leading, doubled and trailing separators are skipped, and names match without regard to case.
  EXPECT_STREQ("1", n.getChildNodeByPath("/A//B/").getAttribute("k"));
  EXPECT_TRUE(n.getChildNodeByPath("a/x").isEmpty());
  EXPECT_EQ(n, n.getChildNodeByPath(""));
  // With true the missing steps are made: c exists and is reused, d and e are new, and e is
  // returned.
  xml::Node made = n.getChildNodeByPath("c.d.e", true, '.');
  EXPECT_FALSE(made.isEmpty());
  EXPECT_EQ("<r><a><b k=\"1\">t</b></a><c><d><e/></d></c></r>", str(n, false));

  // Moving b under c detaches it from a.
  xml::Node b = n.getChildNodeByPath("a/b");
  n.getChildNode("c", 0).addChild(b, 0);
  EXPECT_EQ("<r><a/><c><b k=\"1\">t</b><d><e/></d></c></r>", str(n, false));
  EXPECT_EQ(n.getChildNode("c", 0), b.getParentNode());
  // A node cannot go below itself.
  EXPECT_TRUE(b.addChild(n).isEmpty());

  // A nameless root hands over its children.
  xml::Node loose = parse("<x/><y/>");
  EXPECT_EQ(nullptr, loose.getName());
  n.getChildNode("a", 0).addChild(loose);
  EXPECT_EQ("<r><a><x/><y/></a><c><b k=\"1\">t</b><d><e/></d></c></r>", str(n, false));
  EXPECT_EQ(0, loose.nChildNode());

  // deleteNodeContent detaches and empties, other handles stay valid.
  xml::Node c = n.getChildNode("c", 0);
  c.deleteNodeContent();
  EXPECT_EQ(0, c.nElement());
  EXPECT_TRUE(c.getParentNode().isEmpty());
  EXPECT_TRUE(b.getParentNode().isEmpty());
  EXPECT_STREQ("t", b.getText());
  EXPECT_EQ("<r><a><x/><y/></a></r>", str(n, false));
}

TEST(XmlBase64, EncodesWithPaddingAndLineBreaks) {
  xml::Base64 b;
  // The length is given apart from the text because the last case ends in a zero byte, where
  // strlen would stop at 3.
  const struct {
    const char* in;
    int n;
    const char* out;
  } cases[] = {{"", 0, ""}, {"a", 1, "YQ=="}, {"ab", 2, "YWI="}, {"abc", 3, "YWJj"},
               {"\xff\xfe\xfd\x00", 4, "//79AA=="}};
  for (const auto& c : cases) {
    int n = c.n;
    EXPECT_STREQ(c.out, b.encode((const unsigned char*)c.in, n));
    EXPECT_GE(xml::Base64::encodedSize(n), (int)strlen(c.out) + 1);
  }
  // Sizes count whole groups of four plus the NUL: 4 bytes need two groups, 8 + 1 = 9. Zero bytes
  // still reserve one group.
  EXPECT_EQ(5, xml::Base64::encodedSize(0));
  EXPECT_EQ(5, xml::Base64::encodedSize(3));
  EXPECT_EQ(9, xml::Base64::encodedSize(4));
  EXPECT_EQ(74, xml::Base64::encodedSize(54, true));  // 72 + '\n' + NUL

  std::vector<unsigned char> bytes(60);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 37);
  std::string f = b.encode(bytes.data(), 60, true);
  // 60 bytes make 80 characters; the one break follows the 72nd, leaving 8 on the last line with
  // no break after them.
  EXPECT_EQ(80u + 1, f.size());
  EXPECT_EQ('\n', f[72]);
  EXPECT_EQ(std::string::npos, f.find('\n', 73));
  EXPECT_LE(f.size() + 1, (size_t)xml::Base64::encodedSize(60, true));
  int size = 0, err = -1;
  const unsigned char* back = b.decode(std::string(f).c_str(), &size, &err);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0, err);
  EXPECT_EQ(std::vector<unsigned char>(back, back + size), bytes);
}

TEST(XmlBase64, DecodingReportsItsProblems) {
  int err = -1;
  EXPECT_EQ(3, xml::Base64::decodedSize(" YW\nJj\t", &err));
  EXPECT_EQ(0, err);
  EXPECT_EQ(1, xml::Base64::decodedSize("YQ==", &err));
  EXPECT_EQ(0, err);
  // The whole group counts for 3 bytes although the stray fifth character sets the error.
  EXPECT_EQ(3, xml::Base64::decodedSize("YWJjZ", &err));
  EXPECT_EQ(xml::ErrorBase64DataSizeIsNotMultipleOf4, err);
  EXPECT_EQ(0, xml::Base64::decodedSize("YW*j", &err));
  EXPECT_EQ(xml::ErrorBase64DecodeIllegalCharacter, err);

  unsigned char buf[8];
  // decode returns 2 for complete input, 1 for input that ends inside a group, and 0 when it
  // refuses. A buffer of exactly the decoded size is enough.
  EXPECT_EQ(2, xml::Base64::decode("YWJj", buf, 3, &err));
  EXPECT_EQ(0, memcmp(buf, "abc", 3));
  EXPECT_EQ(2, xml::Base64::decode("YWI=", buf, 2, &err));
  EXPECT_EQ(0, memcmp(buf, "ab", 2));
  EXPECT_EQ(1, xml::Base64::decode("YWJjY", buf, 8, &err));
  EXPECT_EQ(xml::ErrorBase64DecodeTruncatedData, err);
  // Three characters of an unpadded last group still yield two bytes, so 3 + 2 = 5 are written
  // despite the result 1.
  EXPECT_EQ(1, xml::Base64::decode("YWJjYWI", buf, 8, &err));
  EXPECT_EQ(0, memcmp(buf, "abcab", 5));
  EXPECT_EQ(0, xml::Base64::decode("YW!j", buf, 8, &err));
  EXPECT_EQ(xml::ErrorBase64DecodeIllegalCharacter, err);
  // Eight characters decode to 6 bytes, one more than the buffer holds.
  EXPECT_EQ(0, xml::Base64::decode("YWJjYWJj", buf, 5, &err));
  EXPECT_EQ(xml::ErrorBase64DecodeBufferTooSmall, err);
  EXPECT_EQ(0, xml::Base64::decode("YWI=", buf, 1, &err));
  EXPECT_EQ(xml::ErrorBase64DecodeBufferTooSmall, err);

  xml::Base64 b;
  int size = -1;
  // Null input counts as empty: a non-null result of size 0 that starts with a zero byte. Null is
  // returned for bad input, as below.
  const unsigned char* p = b.decode(nullptr, &size, &err);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, size);
  EXPECT_EQ(0, p[0]);
  EXPECT_EQ(nullptr, b.decode("a$bc", &size, &err));
  EXPECT_EQ(xml::ErrorBase64DecodeIllegalCharacter, err);
}

} // namespace
