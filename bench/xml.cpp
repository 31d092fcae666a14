// XML parse and write: our DOM parser against two DOM-building peers on the
// same documents (pugixml, and libxml2's xmlReadMemory tree), and our
// writer against pugixml's. Before timing, the trees are compared: the same
// elements, attributes with the same values, and the same text once blanks
// at the ends of each text are set aside (our parser drops them).

#include "zudadu/base/xml/Parser.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Generates two documents, checks that all parsers agree on them, then times parsing and writing.
// Each parsed tree is walked by its own overload of shapeOf and reduced to a Shape of totals, so
// trees of unrelated types can be compared with ==. Each benchmark makes that check ahead of its
// timed loop and calls SkipWithError on a mismatch, which keeps the loop from running. The
// registration lambda at the end runs during static initialization and passes each benchmark its
// document index or section count, read back as state.range(0).
std::string configDoc(int n) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config product=\"x\">\n";
  char buf[256];
  for (int i = 0; i < n; i++) {
    snprintf(buf, sizeof buf,
             "  <param name=\"Param%d\" type=\"int\" default=\"%d\" priority=\"10\">"
             "Value %d &amp; its description &lt;here&gt;</param>\n",
             i, i * 7, i);
    s += buf;
  }
  s += "</config>\n";
  return s;
}

// Each section gives five elements, one attribute and 15 bytes of CDATA, so textDoc(1000) has 5001
// elements counting doc, 1000 attributes and 15000 CDATA bytes. The b element splits its paragraph
// into two texts, and &#65; must decode to the single byte A for the text totals to agree.
std::string textDoc(int n) {
  std::string s = "<doc>\n";
  for (int i = 0; i < n; i++) {
    s += "  <section id=\"s";
    s += std::to_string(i);
    s += "\"><title>Section title</title><p>Lorem ipsum dolor sit amet, consectetur adipiscing "
         "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>"
         "<p>Ut enim ad minim veniam, quis <b>nostrud</b> exercitation &#65; ullamco.</p>"
         "<!-- note --><![CDATA[raw <data> here]]></section>\n";
  }
  s += "</doc>\n";
  return s;
}

const char* const kDocNames[] = {"config", "text"};

// Both documents are built on the first call and live until exit, so the returned reference stays
// valid. The index must be 0 or 1, in the same order as kDocNames.
const std::string& doc(int which) {
  static const std::string docs[] = {configDoc(2000), textDoc(1000)};
  return docs[which];
}

// What the comparison counts in a tree.
struct Shape {
  // The counters start at zero, so a failed parse and an empty tree give equal Shapes; callers
  // also require elements > 0.
  long elements = 0, attributes = 0, attrBytes = 0, textBytes = 0, cdataBytes = 0;
  bool operator==(const Shape&) const = default;
};

// Only the ends are trimmed: " a b\n" counts 3, since the inner blank stays. Null and all-blank
// text count 0, so it makes no difference whether a parser keeps the indentation between elements
// as text nodes.
long trimmedLength(const char* s) {
  if (!s) return 0;
  // The s < e test in the first loop also stops it at the terminator, which strchr would otherwise
  // find as a match in the blank set.
  const char* e = s + strlen(s);
  while (s < e && strchr(" \t\r\n", *s)) s++;
  while (e > s && strchr(" \t\r\n", e[-1])) e--;
  return e - s;
}

// Declared ahead because shapeOfElement and this overload call each other, one level of the tree
// at a time.
void shapeOf(const xml::Node& n, Shape& s);

void shapeOfElement(const xml::Node& c, Shape& s) {
  s.elements++;
  for (int a = 0; a < c.nAttribute(); a++) {
    s.attributes++;
    // A null value counts as zero bytes, the same as an empty one.
    s.attrBytes += (long)strlen(c.getAttributeValue(a) ? c.getAttributeValue(a) : "");
  }
  for (int t = 0; t < c.nText(); t++) s.textBytes += trimmedLength(c.getText(t));
  // Only items opened as CDATA are counted; other kinds are passed over, as the two peer walks
  // pass over comments.
  for (int k = 0; k < c.nClear(); k++)
    if (c.getClear(k).openTag == xml::ClearCDataOpen) s.cdataBytes += (long)strlen(c.getClear(k).value);
  shapeOf(c, s);
}

// Counts the children but not n itself, nor text directly in n. A declaration child is skipped
// along with its attributes, because the peer walks do not count the XML declaration either.
void shapeOf(const xml::Node& n, Shape& s) {
  for (int i = 0; i < n.nChildNode(); i++)
    if (!n.getChildNode(i).isDeclaration()) shapeOfElement(n.getChildNode(i), s);
}

// Also takes a pugi::xml_document, which derives from xml_node, so the walk starts at the
// top-level nodes. Node types without a branch here add nothing.
void shapeOf(const pugi::xml_node& n, Shape& s) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata) {
      s.textBytes += trimmedLength(c.value());
    } else if (c.type() == pugi::node_cdata) {
      s.cdataBytes += (long)strlen(c.value());
    } else if (c.type() == pugi::node_element) {
      s.elements++;
      for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
        s.attributes++;
        s.attrBytes += (long)strlen(a.value());
      }
      shapeOf(c, s);
    }
  }
}

// Unlike the other overloads, n is the first of a list of siblings to be counted, not their
// parent. An element without children passes null, which ends the recursion.
void shapeOf(xmlNode* n, Shape& s) {
  for (xmlNode* c = n; c; c = c->next) {
    if (c->type == XML_TEXT_NODE) {
      s.textBytes += trimmedLength((const char*)c->content);
    } else if (c->type == XML_CDATA_SECTION_NODE) {
      s.cdataBytes += (long)strlen((const char*)c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      s.elements++;
      for (xmlAttr* a = c->properties; a; a = a->next) {
        s.attributes++;
        // libxml2 keeps an attribute's value in child nodes, and an empty value may have none.
        // Reading the first child is enough for the generated documents, whose attribute values
        // hold no references.
        if (a->children && a->children->content) s.attrBytes += (long)strlen((const char*)a->children->content);
      }
      shapeOf(c->children, s);
    }
  }
}

// Our parser hands back the single top element itself; a top-level
// declaration holds the document's element.
Shape shapeOurs(const char* text) {
  xml::ParseResult r;
  xml::Node n = xml::Node::parseString(text, nullptr, &r);
  Shape s;
  // A failed parse returns the zero Shape, which the callers' elements > 0 test rejects.
  if (r.error != 0) return s;
  if (n.getName() && !n.isDeclaration())
    shapeOfElement(n, s);
  else
    shapeOf(n, s);
  return s;
}

Shape shapePugi(const char* text) {
  pugi::xml_document d;
  Shape s;
  if (d.load_string(text)) shapeOf(d, s);
  return s;
}

Shape shapeLibxml2(const std::string& text) {
  Shape s;
  xmlDocPtr d = xmlReadMemory(text.data(), (int)text.size(), "doc.xml", nullptr, XML_PARSE_NONET);
  if (!d) return s;
  // The root is passed as the head of a sibling list, so nodes before it are not visited. The
  // counting must come before xmlFreeDoc, which releases the strings it reads.
  shapeOf(xmlDocGetRootElement(d), s);
  xmlFreeDoc(d);
  return s;
}

// For the config document all three must find 2001 elements and 8001 attributes: four on each of
// 2000 params, plus product on the root. Totals are compared, not positions, so elements in a
// different order would still match.
bool sameTrees(int which) {
  const std::string& d = doc(which);
  Shape ours = shapeOurs(d.c_str());
  return ours.elements > 0 && ours == shapePugi(d.c_str()) && ours == shapeLibxml2(d);
}

// ---- parsing

void BM_ParseOurs(benchmark::State& state) {
  const int which = (int)state.range(0);
  if (!sameTrees(which)) state.SkipWithError("results differ");
  const std::string& d = doc(which);
  for (auto _ : state) {
    xml::ParseResult r;
    xml::Node n = xml::Node::parseString(d.c_str(), nullptr, &r);
    if (r.error) state.SkipWithError("parse failed");
    // Keeps the parse from being optimized away. The node is destroyed at the end of each pass, so
    // its teardown is timed too.
    benchmark::DoNotOptimize(n.nChildNode());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_ParsePugi(benchmark::State& state) {
  const int which = (int)state.range(0);
  if (!sameTrees(which)) state.SkipWithError("results differ");
  const std::string& d = doc(which);
  for (auto _ : state) {
    pugi::xml_document x;
    // load_buffer parses a private copy and leaves d unchanged, so every pass sees the same input;
    // the copy is part of the measured time.
    if (!x.load_buffer(d.data(), d.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(x.first_child());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

void BM_ParseLibxml2(benchmark::State& state) {
  const int which = (int)state.range(0);
  if (!sameTrees(which)) state.SkipWithError("results differ");
  const std::string& d = doc(which);
  for (auto _ : state) {
    xmlDocPtr x = xmlReadMemory(d.data(), (int)d.size(), "doc.xml", nullptr, XML_PARSE_NONET);
    if (!x) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(x);
    // Freed inside the loop, so teardown is timed as it is for the other parsers and memory does
    // not grow with the iterations.
    xmlFreeDoc(x);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}

// ---- writing the parsed tree back out, formatted

struct StringWriter : pugi::xml_writer {
  std::string s;
  // pugixml hands over its output in chunks that are not null-terminated, so each is appended by
  // its size.
  void write(const void* data, size_t size) override { s.append((const char*)data, size); }
};

// Formatted with a tab a level, as ours.
std::string pugiText(const pugi::xml_document& x) {
  StringWriter w;
  // With these flags save also writes an XML declaration when the tree has none; shapePugi does
  // not count it.
  x.save(w, "\t", pugi::format_default);
  return w.s;
}

// Each writer's output is read back by its own parser. The two results must match each other and
// the Shape of the source document, so a loss in either writer shows up.
bool sameWritten(int which) {
  const std::string& d = doc(which);
  xml::Node n = xml::Node::parseString(d.c_str());
  plat::String ours = n.createString(true);
  pugi::xml_document x;
  x.load_string(d.c_str());
  std::string peer = pugiText(x);
  Shape a = shapeOurs(ours.get()), b = shapePugi(peer.c_str());
  return a.elements > 0 && a == b && a == shapeOurs(d.c_str());
}

void BM_WriteOurs(benchmark::State& state) {
  const int which = (int)state.range(0);
  if (!sameWritten(which)) state.SkipWithError("results differ");
  // Parsed once outside the loop, so only the writing is timed.
  xml::Node n = xml::Node::parseString(doc(which).c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    int len = 0;
    plat::String s = n.createString(true, &len);
    // The rate is based on the bytes actually written, since the two writers may lay out the same
    // tree with different amounts of white space.
    bytes += (size_t)len;
    benchmark::DoNotOptimize(s.get());
  }
  state.SetBytesProcessed((int64_t)bytes);
}

void BM_WritePugi(benchmark::State& state) {
  const int which = (int)state.range(0);
  if (!sameWritten(which)) state.SkipWithError("results differ");
  pugi::xml_document x;
  x.load_string(doc(which).c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = pugiText(x);
    bytes += s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed((int64_t)bytes);
}

// Every side checks the trees before timing, as the fixed-size pairs do:
// the check's parses also settle the heap (glibc raises its mapping
// threshold once a large block is freed), so that no side's first timed
// parses map and fault in fresh pages for each copy of the document while
// the other's do not.
bool sameGrowthTrees(const std::string& text) {
  // One parser's Shape serves as the reference for the other two; requiring elements in it rules
  // out a match between failed parses.
  Shape want = shapePugi(text.c_str());
  return want.elements > 0 && shapeOurs(text.c_str()) == want && shapeLibxml2(text) == want;
}

void BM_ParseGrowth(benchmark::State& state) {
  // The argument is the number of sections: 250 gives 1251 elements, 4000 gives 20001. The text is
  // built before timing starts.
  std::string text = textDoc((int)state.range(0));
  if (!sameGrowthTrees(text)) state.SkipWithError("results differ");
  for (auto _ : state) {
    xml::Node n = xml::Node::parseString(text.c_str());
    if (n.isEmpty()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(n.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void BM_ParseGrowthPugi(benchmark::State& state) {
  std::string text = textDoc((int)state.range(0));
  if (!sameGrowthTrees(text)) state.SkipWithError("results differ");
  for (auto _ : state) {
    pugi::xml_document x;
    if (!x.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(x.first_child());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void BM_ParseGrowthLibxml2(benchmark::State& state) {
  std::string text = textDoc((int)state.range(0));
  if (!sameGrowthTrees(text)) state.SkipWithError("results differ");
  for (auto _ : state) {
    xmlDocPtr x = xmlReadMemory(text.data(), (int)text.size(), "doc.xml", nullptr, XML_PARSE_NONET);
    if (!x) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(x);
    xmlFreeDoc(x);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

[[maybe_unused]] const bool registered = [] {
  // The bound must match the number of entries in kDocNames and in doc().
  for (int which = 0; which < 2; which++) {
    std::string d = kDocNames[which];
    // BM_ParseOurs is registered once under each peer's name, so every peer has an ours partner
    // with the same prefix, such as XmlParse/config/pugixml/ours.
    benchmark::RegisterBenchmark(("XmlParse/" + d + "/pugixml/ours").c_str(), BM_ParseOurs)->Arg(which);
    benchmark::RegisterBenchmark(("XmlParse/" + d + "/pugixml/peer").c_str(), BM_ParsePugi)->Arg(which);
    benchmark::RegisterBenchmark(("XmlParse/" + d + "/libxml2/ours").c_str(), BM_ParseOurs)->Arg(which);
    benchmark::RegisterBenchmark(("XmlParse/" + d + "/libxml2/peer").c_str(), BM_ParseLibxml2)->Arg(which);
    benchmark::RegisterBenchmark(("XmlWrite/" + d + "/ours").c_str(), BM_WriteOurs)->Arg(which);
    benchmark::RegisterBenchmark(("XmlWrite/" + d + "/peer").c_str(), BM_WritePugi)->Arg(which);
  }
  // Growth: the text document at three sizes a factor 4 apart; the time
  // per byte should stay level; beside each peer at the same sizes.
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> peers[] = {{"pugixml", BM_ParseGrowthPugi}, {"libxml2", BM_ParseGrowthLibxml2}};
  for (const auto& peer : peers) {
    std::string base = std::string("XmlParseGrowth/text/") + peer.first;
    benchmark::RegisterBenchmark((base + "/ours").c_str(), BM_ParseGrowth)
        ->ArgName("n")->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/peer").c_str(), peer.second)
        ->ArgName("n")->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

} // namespace
