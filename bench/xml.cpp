// XML parse throughput: the DOM parser against expat on the same documents.
// expat only reports events (the handlers here count them), while the DOM
// parser also builds the whole tree, so the comparison favours expat.
// BM_XmlRatio times both on each document and reports expat's speed over
// ours as the counter "ours_time_over_expat".

#include "zudadu/base/xml/Parser.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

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

const std::string& doc(int which) {
  static const std::string docs[] = {configDoc(2000), textDoc(1000)};
  return docs[which];
}

struct Counts {
  long elements = 0, attributes = 0, textBytes = 0;
};

void XMLCALL onStart(void* ud, const XML_Char*, const XML_Char** atts) {
  Counts* c = (Counts*)ud;
  c->elements++;
  for (; *atts; atts += 2) c->attributes++;
}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void* ud, const XML_Char*, int len) { ((Counts*)ud)->textBytes += len; }

bool parseExpat(const std::string& d, Counts* c) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, c);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  bool ok = XML_Parse(p, d.data(), (int)d.size(), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

bool parseOurs(const std::string& d) {
  xml::ParseResult r;
  xml::Node n = xml::Node::parseString(d.c_str(), nullptr, &r);
  benchmark::DoNotOptimize(n.nChildNode());
  return r.error == 0;
}

void BM_XmlDomParse(benchmark::State& state) {
  const std::string& d = doc((int)state.range(0));
  for (auto _ : state)
    if (!parseOurs(d)) state.SkipWithError("parse failed");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}
BENCHMARK(BM_XmlDomParse)->Arg(0)->Arg(1);

void BM_ExpatParse(benchmark::State& state) {
  const std::string& d = doc((int)state.range(0));
  for (auto _ : state) {
    Counts c;
    if (!parseExpat(d, &c)) state.SkipWithError("expat failed");
    benchmark::DoNotOptimize(c.elements);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
}
BENCHMARK(BM_ExpatParse)->Arg(0)->Arg(1);

void BM_XmlRatio(benchmark::State& state) {
  const std::string& d = doc((int)state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    parseOurs(d);
    auto t1 = Clock::now();
    Counts c;
    parseExpat(d, &c);
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ours_time_over_expat"] =
    theirs.count() ? (double)ours.count() / (double)theirs.count() : 0;
}
BENCHMARK(BM_XmlRatio)->Arg(0)->Arg(1);

} // namespace
