/*
 * Checks that a Configuration survives the trip through its XML form: parameters attached to it
 * are written as text, and reading that text creates equal parameters in another Configuration.
 * The first test pins the exact text, the second reads it back, and the others cover refused
 * documents and a filter that picks elements. Reading works element by element, so a filter can
 * skip one and an error leaves the earlier ones in place.
 */
#include "zudadu/base/plat/XmlConfig.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The null ends the list. The ampersand makes the writer escape an option, and the three entries
// give the enum its written range of 0 to 2.
const char* const kColours[] = {"red", "green", "blue & co", nullptr};

TEST(XmlConfig, WritesEachParameterInTheDocumentedForm) {
  plat::Configuration cfg("Test");
  plat::IntParameter foo("Foo", "The <foo> \"count\"", 5, false, &cfg);
  // This adds a second value beside the default: 5 stays at priority 0 and 7 joins it at priority
  // 10, and both are written.
  foo.setParam("7", 10);
  plat::EnumParameter colour("colour", "Pick", "green", kColours, true, &cfg, "noPolicy");
  plat::StringParameter hidden("_Hidden", "h", "x", false, &cfg);
  plat::BoolParameter keyed("Keyed", plat::LocDesc("plat_test_key"), true, false, &cfg);

  std::string xml = plat::writeXmlConfig(&cfg, false, false).c_str();
  // Elements are ordered by name without regard to case, so colour comes before Foo although Foo
  // was created first. With both switches false, _Hidden is left out and the key of Keyed appears
  // as its description. Foo, given no limits, shows the full range of a 32-bit int.
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<config>\n"
            "<enum   name=\"colour\"\n"
            "        description=\"Pick\"\n"
            "        advanced=\"true\"\n"
            "        flags=\"noPolicy\"\n"
            "        min=\"0\"\n"
            "        max=\"2\">\n"
            "    <value data=\"green\" priority=\"0\"/>\n"
            "    <opt data=\"red\"/>\n"
            "    <opt data=\"green\"/>\n"
            "    <opt data=\"blue &amp; co\"/>\n"
            "</enum>\n"
            "<int    name=\"Foo\"\n"
            "        description=\"The &lt;foo&gt; &quot;count&quot;\"\n"
            "        advanced=\"false\"\n"
            "        min=\"-2147483648\"\n"
            "        max=\"2147483647\">\n"
            "    <value data=\"5\" priority=\"0\"/>\n"
            "    <value data=\"7\" priority=\"10\"/>\n"
            "</int>\n"
            "<bool   name=\"Keyed\"\n"
            "        description=\"plat_test_key\"\n"
            "        advanced=\"false\">\n"
            "    <value data=\"1\" priority=\"0\"/>\n"
            "</bool>\n"
            "</config>\n",
            xml);

  std::string all = plat::writeXmlConfig(&cfg, true, true).c_str();
  EXPECT_NE(std::string::npos, all.find("<string name=\"_Hidden\"\n")) << all;
  EXPECT_NE(std::string::npos, all.find("        locDesc=\"plat_test_key\"\n")) << all;
}

TEST(XmlConfig, ReadsBackWhatItWrote) {
  plat::Configuration src("Src");
  plat::IntParameter foo("Foo", "f", 5, false, &src, -3, 90);
  foo.setParam("7", 10);
  foo.setParam("9", 30);
  plat::EnumParameter colour("colour", "Pick", "green", kColours, true, &src, "noPolicy");
  // Markup characters and quotes in a value must be escaped on writing and restored on reading.
  plat::StringParameter text("Text", "t", "a<b>&\"c\"", false, &src);
  plat::S64Parameter big("Big", "b", -5, false, &src);
  plat::BoolParameter flag("Flag", plat::LocDesc("plat_test_key"), false, false, &src);
  flag.setParam("1", 10);
  std::string xml = plat::writeXmlConfig(&src, true, true).c_str();

  plat::Configuration dst("Dst");
  // dst starts empty, so its parameters, with their types, limits and flags, come from the
  // document alone; the null filter lets each of them in.
  plat::readXmlConfig(&dst, xml.c_str(), nullptr);
  EXPECT_TRUE(src.equals(dst));
  EXPECT_EQ(xml, plat::writeXmlConfig(&dst, true, true).c_str());
  // The lookup ignores case: "foo" finds Foo. Of its values 5, 7 and 9 at priorities 0, 10 and 30,
  // the last one is in effect.
  plat::IntParameter* rf = dst.getIntParam("foo");
  EXPECT_EQ(-3, rf->getMin());
  EXPECT_EQ(90, rf->getMax());
  EXPECT_EQ(30, rf->getPriority());
  EXPECT_TRUE(dst.find("colour")->hasFlag("noPolicy"));
  EXPECT_TRUE(dst.find("colour")->isAdvanced());
  EXPECT_STREQ("plat_test_key", dst.find("Flag")->getLocDesc());

  // Reading again replaces the parameters of the first read.
  plat::readXmlConfig(
    &dst, "<config><string name=\"A\" description=\"d\"><value data=\"x\" priority=\"10\"/></string></config>",
    nullptr);
  EXPECT_EQ(nullptr, dst.find("Foo"));
  plat::StringParameter* a = dst.getStringParam("A");
  EXPECT_STREQ("x", a->getValuePtr());
  EXPECT_EQ(10, a->getPriority());
  // The document gave only a value of priority 10, so the value at 0 reads as an empty string
  // instead of failing.
  EXPECT_STREQ("", a->getValueStrAt(0).c_str());
}

TEST(XmlConfig, BadDocumentsAreRefused) {
  // In order, the incompatible cases are: no value, no name, no description, a value without
  // priority, a value without data, an unknown type, a limit that is no number, a limit beyond
  // int, and a negative priority. The last two texts are not well-formed XML and get the other
  // message.
  struct {
    const char* text;
    const char* error;
  } cases[] = {
    {"<config><int name=\"A\" description=\"d\"/></config>", "Incompatible XML config"},
    {"<config><int description=\"d\"><value data=\"1\" priority=\"0\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\"><value data=\"1\" priority=\"0\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\" description=\"d\"><value data=\"1\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\" description=\"d\"><value priority=\"1\"/></int></config>",
     "Incompatible XML config"},
    {"<config><float name=\"A\" description=\"d\"><value data=\"1\" priority=\"0\"/></float></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\" description=\"d\" min=\"x\"><value data=\"1\" priority=\"0\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\" description=\"d\" min=\"99999999999\"><value data=\"1\" priority=\"0\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\" description=\"d\"><value data=\"1\" priority=\"-4\"/></int></config>",
     "Incompatible XML config"},
    {"<config><int name=\"A\"", "XML error "},
    {"", "XML error "},
  };
  for (auto& c : cases) {
    plat::Configuration cfg("Bad");
    try {
      plat::readXmlConfig(&cfg, c.text, nullptr);
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (plat::Exception& e) {
      // rfind from position 0 finds only a match at the very start, so this compares the beginning
      // of the message and leaves room for details after it.
      EXPECT_EQ(0u, std::string(e.message).rfind(c.error, 0)) << c.text << ": " << e.message;
    }
  }
  // Parameters before the bad element stay adopted.
  plat::Configuration cfg("Partial");
  // B is complete, but A has no value and makes the read throw. Nothing is rolled back, so a
  // caller that catches the exception holds a partly filled Configuration.
  EXPECT_THROW(plat::readXmlConfig(&cfg,
                                   "<config><bool name=\"B\" description=\"d\"><value data=\"1\" "
                                   "priority=\"0\"/></bool><int name=\"A\" description=\"d\"/></config>",
                                   nullptr),
               plat::Exception);
  ASSERT_NE(nullptr, cfg.find("B"));
  EXPECT_TRUE(cfg.getBool("B", false));
}

// Records each element it is offered and accepts just the advanced ones, so a test can compare
// what was asked with what was adopted.
class OnlyAdvanced : public plat::XmlConfigFilter {
public:
  bool acceptParam(const char* name, const char* description, const char* typeName,
                   bool advanced) override {
    // The description is null when an element carries only a locDesc; appending a null pointer to
    // a std::string is undefined, hence the "<key>" text in its place.
    seen.push_back(std::string(name) + "|" + (description ? description : "<key>") + "|" +
                   typeName);
    return advanced;
  }
  std::vector<std::string> seen;
};

TEST(XmlConfig, FilterSkipsElements) {
  plat::Configuration cfg("Filtered");
  OnlyAdvanced filter;
  // Plain has no advanced attribute, which counts as false, so the filter rejects it; "TRUE" in
  // capitals counts as true, and Adv is kept.
  plat::readXmlConfig(&cfg,
                      "<config>"
                      "<bool name=\"Plain\" description=\"p\"><value data=\"1\" priority=\"0\"/></bool>"
                      "<binary name=\"Adv\" locDesc=\"k\" advanced=\"TRUE\"><value data=\"0a0b\" priority=\"10\"/></binary>"
                      "</config>",
                      &filter);
  // The filter is asked once per element in document order, also for the one it turns down.
  EXPECT_EQ((std::vector<std::string>{"Plain|p|bool", "Adv|<key>|binary"}), filter.seen);
  EXPECT_EQ(nullptr, cfg.find("Plain"));
  ASSERT_NE(nullptr, cfg.find("Adv"));
  EXPECT_STREQ("0a0b", cfg.find("Adv")->getValueStr().c_str());
}

} // namespace
