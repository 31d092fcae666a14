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
