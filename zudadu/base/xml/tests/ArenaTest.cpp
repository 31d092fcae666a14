// A parsed tree's records, texts and arrays share storage blocks; these
// tests keep parts past their document, edit and copy them, and re-parent
// them into trees made by hand, so that the sanitizers see any block freed
// too early, twice or never.

#include "zudadu/base/xml/Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

std::string sections(int n) {
  std::string s = "<doc>";
  for (int i = 0; i < n; i++) {
    std::string k = std::to_string(i);
    s += "<section id=\"s" + k + "\" flag><title>T &amp; " + k + "</title>text " + k +
         "<!-- c --> more<![CDATA[raw <" + k + ">]]></section>";
  }
  return s + "</doc>";
}

} // namespace

TEST(XmlArena, PartsOutliveTheirDocument) {
  xml::Node first, middle, title;
  const char* attr = nullptr;
  {
    xml::ParseResult r;
    xml::Node doc = xml::Node::parseString(sections(2000).c_str(), nullptr, &r);
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(doc.nChildNode(), 2000);
    first = doc.getChildNode(0);
    middle = doc.getChildNode(1000);
    title = doc.getChildNode(1999).getChildNode("title", 0);
    attr = middle.getAttribute("id");
  }
  EXPECT_STREQ(attr, "s1000");
  EXPECT_STREQ(middle.getText(0), "text 1000more");  // joined across the comment
  EXPECT_STREQ(middle.getClear(0).value, "raw <1000>");
  EXPECT_STREQ(title.getText(0), "T & 1999");

  // Kept parts stay editable: texts replaced, handed over and added past
  // what the parse sized, a child moved into a tree made by hand.
  middle.updateName(plat::String("renamed"));
  middle.updateAttribute("v", nullptr, "id");
  for (int i = 0; i < 20; i++) middle.addText(plat::String(("t" + std::to_string(i)).c_str()));
  middle.deleteText(0);
  xml::Node own = xml::Node::parseString("<own/>").deepCopy();
  own.addChild(title);
  xml::Node copy = middle.deepCopy();
  EXPECT_STREQ(copy.getName(), "renamed");
  EXPECT_STREQ(copy.getAttribute("id"), "v");
  EXPECT_EQ(copy.nText(), 20);
  first.deleteNodeContent();
  middle = xml::Node();
  EXPECT_STREQ(own.getChildNode(0).getText(0), "T & 1999");
  EXPECT_STREQ(copy.createString(false).get(), copy.deepCopy().createString(false).get());
}

TEST(XmlArena, FailedParsesReleaseEverything) {
  std::string doc = sections(3);
  for (size_t cut = 1; cut < doc.size(); cut += 3) {
    std::string part = doc.substr(0, cut);
    xml::ParseResult r;
    xml::Node n = xml::Node::parseString(part.c_str(), nullptr, &r);
    EXPECT_NE(r.error, 0) << cut;
  }
  xml::ParseResult r;
  EXPECT_TRUE(xml::Node::parseString((sections(500) + "<a>&bogus;</a>").c_str(), nullptr, &r).isEmpty());
  EXPECT_EQ(r.error, xml::ErrorUnknownCharacterEntity);
}

// Parsed texts are decoded straight into their element's record; each must
// read as xml::unescape (the heap path) reads the same bytes, with the same
// error code when a reference is broken, as element text and attribute.
TEST(XmlArena, TextsPlacedInTheirRecordReadAsUnescapeReadsThem) {
  struct Restore {
    ~Restore() { xml::setGlobalOptions(); }
  } restore;
  const char* const texts[] = {
    "plain",
    "a &amp; b",
    "&lt;&gt;&quot;&apos;&AMP;",
    "&#65;&#x42;&#233;&#xff;&#127;",
    "\xC3\xA9t\xC3\xA9 &amp; caf\xC3\xA9 abcdefghijklmnop&lt;",
    "abcdefg&amp;abcdefgh&amp;abcdefghi",
    "&bogus;",
    "&#300;",
    "&#300; &bogus;",  // the unknown entity is reported first
    "&#;",
    "&#0;",
    "&#12",
    "&amp",
  };
  for (xml::CharEncoding enc : {xml::CharEncodingUTF8, xml::CharEncodingAscii, xml::CharEncodingShiftJIS}) {
    xml::setGlobalOptions(enc);
    for (const char* t : texts) {
      SCOPED_TRACE(std::string(t) + " in encoding " + std::to_string(enc));
      int want = 0;
      plat::String expected = xml::unescape(t, -1, &want);
      for (bool asAttribute : {false, true}) {
        std::string doc = asAttribute ? std::string("<r a=\"") + t + "\"/>" : std::string("<r>") + t + "</r>";
        xml::ParseResult r;
        xml::Node n = xml::Node::parseString(doc.c_str(), nullptr, &r);
        EXPECT_EQ(r.error, want) << asAttribute;
        if (want) continue;
        EXPECT_STREQ(asAttribute ? n.getAttribute("a") : n.getText(), expected.get()) << asAttribute;
      }
    }
  }
}

// Every kind of item a parse placed in a record is replaced, deleted and
// added around, and the arrays grow past the room the parse gave them; the
// sanitizers see any placed text freed on its own.
TEST(XmlArena, PlacedItemsAreEditedLikeAnyOther) {
  xml::ParseResult r;
  xml::Node n = xml::Node::parseString(
    "<e a=\"1\" b=\"&lt;2\" c>one<x/>two &amp; more<!-- c --> joined<![CDATA[cd]]><y/><![CDATA[]]></e>",
    nullptr, &r);
  ASSERT_EQ(r.error, 0);
  ASSERT_EQ(n.nText(), 2);
  EXPECT_STREQ(n.getText(1), "two & morejoined");  // trimmed, then joined
  EXPECT_EQ(n.getClear(1).value, nullptr);
  EXPECT_EQ(n.getAttribute("c"), nullptr);
  EXPECT_TRUE(n.isAttributeSet("c"));

  EXPECT_STREQ(n.updateName("E"), "E");
  n.updateAttribute(plat::String("<"), plat::String("B"), "b");
  n.updateAttribute("3", nullptr, "c");
  n.deleteAttribute("a");
  EXPECT_STREQ(n.updateText("ONE", 0), "ONE");
  n.deleteText(1);
  n.updateClear(plat::String("CD"), 0);
  n.deleteClear(1);
  for (int i = 0; i < 6; i++) {
    n.addChild(("k" + std::to_string(i)).c_str(), false, 0);
    n.addText(("t" + std::to_string(i)).c_str(), 1);
    n.addAttribute(("n" + std::to_string(i)).c_str(), "v");
    n.addClear("more", nullptr, nullptr, 2);
  }
  n.getChildNode("x", 0).deleteNodeContent();
  EXPECT_EQ(n.nChildNode(), 7);
  EXPECT_EQ(n.nText(), 7);
  EXPECT_EQ(n.nClear(), 7);
  EXPECT_EQ(n.nAttribute(), 8);
  EXPECT_STREQ(n.getAttributeName(0), "B");
  EXPECT_STREQ(n.getAttribute("B"), "<");
  EXPECT_STREQ(n.getAttribute("c"), "3");
  EXPECT_STREQ(n.createString(false).get(),
               "<E B=\"&lt;\" c=\"3\" n0=\"v\" n1=\"v\" n2=\"v\" n3=\"v\" n4=\"v\" n5=\"v\">"
               "<k5/>t5<![CDATA[more]]><k4/>t4<![CDATA[more]]><k3/>t3<![CDATA[more]]><k2/>t2<![CDATA[more]]>"
               "<k1/>t1<![CDATA[more]]><k0/>t0<![CDATA[more]]>ONE<![CDATA[CD]]><y/></E>");
  n.deleteNodeContent();
  EXPECT_EQ(n.nElement(), 0);
  EXPECT_EQ(n.getName(), nullptr);
}
