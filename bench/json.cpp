// JSON parse and write of about 4 MB of API-reply-like documents. Parsing
// is compared with RapidJSON's DOM (the fastest common tree parser) and
// with nlohmann-json; writing with RapidJSON's pretty writer. Before timing,
// each result is checked against RapidJSON's reading of the document.

#include "zudadu/base/plat/Json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

// An array of n records like the ones a cloud API returns, with nested
// objects, arrays, escapes and non-ASCII text.
std::string records(int count) {
  std::string s = "{\"items\":[";
  for (int i = 0; i < count; i++) {
    if (i) s += ",";
    std::string n = std::to_string(i);
    s += "{\"id\":" + n + ",\"uuid\":\"3f2b" + n +
         "-9c1d-4e7a-b2f0-6d8e1a2b3c4d\",\"name\":\"Device " + n +
         " \\u00e9t\xC3\xA9 \\\"main\\\"\",\"online\":" + (i % 3 ? "true" : "false") +
         ",\"lastSeen\":\"2024-05-0" + std::to_string(i % 9 + 1) +
         "T12:34:56Z\",\"owner\":null,\"tags\":[\"office\",\"linux\",\"x86_64\"],"
         "\"stats\":{\"cpu\":" + std::to_string(i * 7 % 100) + ",\"mem\":" + std::to_string(i * 1237) +
         ",\"uptime\":" + std::to_string((long long)i * 86400123LL) +
         "},\"path\":\"C:\\\\Users\\\\u\\/docs\\n\",\"emoji\":\"\\ud83d\\ude00\"}";
  }
  s += "],\"total\":" + std::to_string(count) + ",\"next\":null}";
  return s;
}

const std::string& document() {
  static const std::string doc = records(12000);
  return doc;
}

// The text read back by RapidJSON equals its reading of the document.
bool sameAsDocument(const char* text, size_t len) {
  rapidjson::Document want, got;
  want.Parse(document().data(), document().size());
  got.Parse(text, len);
  return !want.HasParseError() && !got.HasParseError() && want == got;
}

// A digest of a tree: types, keys and values in document order (FNV-1a over
// a tagged stream). Comparing digests checks a parse against RapidJSON's
// without the two trees in memory at once, so that the check does not
// raise the peak memory the table reports for our side.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ ((const unsigned char*)p)[i]) * 0x100000001b3ull;
  }
  void tag(char t, uint64_t n) {
    bytes(&t, 1);
    bytes(&n, sizeof n);
  }
  void text(char t, const char* p, size_t n) {
    tag(t, n);
    bytes(p, n);
  }
};

void digest(Digest& d, const rapidjson::Value& v) {
  switch (v.GetType()) {
  case rapidjson::kNullType: d.tag('z', 0); break;
  case rapidjson::kFalseType: d.tag('b', 0); break;
  case rapidjson::kTrueType: d.tag('b', 1); break;
  case rapidjson::kNumberType: d.tag('n', (uint64_t)v.GetInt64()); break;
  case rapidjson::kStringType: d.text('s', v.GetString(), v.GetStringLength()); break;
  case rapidjson::kArrayType:
    d.tag('a', v.Size());
    for (const rapidjson::Value& e : v.GetArray()) digest(d, e);
    break;
  case rapidjson::kObjectType:
    d.tag('o', v.MemberCount());
    for (const auto& m : v.GetObject()) {
      d.text('k', m.name.GetString(), m.name.GetStringLength());
      digest(d, m.value);
    }
    break;
  }
}

void digest(Digest& d, plat::JsonValue& v) {
  if (auto* n = dynamic_cast<plat::JsonNumber*>(&v)) {
    d.tag('n', (uint64_t)n->value);
  } else if (auto* b = dynamic_cast<plat::JsonBool*>(&v)) {
    d.tag('b', b->value);
  } else if (dynamic_cast<plat::JsonNull*>(&v)) {
    d.tag('z', 0);
  } else if (auto* s = dynamic_cast<plat::JsonString*>(&v)) {
    d.text('s', s->c_str(), (size_t)s->length());
  } else if (auto* a = dynamic_cast<plat::JsonArray*>(&v)) {
    d.tag('a', a->size());
    for (const plat::JsonRef& e : *a) digest(d, *e);
  } else {
    plat::JsonObject& o = v.asObject();
    d.tag('o', o.size());
    for (const plat::JsonObject::Entry& m : o) {
      d.text('k', m.key.data(), m.key.size());
      digest(d, *m.value);
    }
  }
}

bool oursMatches(const std::string& doc) {
  uint64_t want;
  {
    rapidjson::Document r;
    r.Parse(doc.data(), doc.size());
    if (r.HasParseError()) return false;
    Digest d;
    digest(d, r);
    want = d.h;
  }
  plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), "application/json");
  Digest d;
  digest(d, *v);
  return d.h == want;
}

// Checked once per process: the library calls a benchmark function more
// than once, and a second check would meet the blocks the first parses left
// for reuse, adding RapidJSON's tree to the peak memory of our side.
bool oursMatches() {
  static const bool matches = oursMatches(document());
  return matches;
}

void BM_ParseOurs(benchmark::State& state) {
  if (!oursMatches()) state.SkipWithError("results differ");
  const std::string& doc = document();
  for (auto _ : state) {
    plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), "application/json");
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}

void BM_ParseRapidJson(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& doc = document();
  {
    std::string back = nlohmann::ordered_json::parse(doc).dump();
    if (!sameAsDocument(back.data(), back.size())) state.SkipWithError("results differ");
  }
  for (auto _ : state) {
    nlohmann::ordered_json v = nlohmann::ordered_json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}

BENCHMARK(BM_ParseOurs)->Name("JsonParse/rapidjson/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJson)->Name("JsonParse/rapidjson/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOurs)->Name("JsonParse/nlohmann/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Name("JsonParse/nlohmann/peer")->Unit(benchmark::kMillisecond);

void BM_WriteOurs(benchmark::State& state) {
  if (!oursMatches()) state.SkipWithError("results differ");
  const std::string& doc = document();
  plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    plat::String s = v->toString();
    bytes += (size_t)s.length();
    benchmark::DoNotOptimize(s.get());
  }
  state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_WriteOurs)->Name("JsonWrite/ours")->Unit(benchmark::kMillisecond);

// The same pretty layout: two spaces a level.
std::string writeRapidJson(const rapidjson::Document& d) {
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  w.SetIndent(' ', 2);
  d.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

void BM_WriteRapidJson(benchmark::State& state) {
  const std::string& doc = document();
  rapidjson::Document d;
  d.Parse(doc.data(), doc.size());
  {
    std::string s = writeRapidJson(d);
    if (!sameAsDocument(s.data(), s.size())) state.SkipWithError("results differ");
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = writeRapidJson(d);
    bytes += s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_WriteRapidJson)->Name("JsonWrite/peer")->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Growth: parse, and freeing alone, at three sizes a factor 4 apart (about
// 0.9, 3.6 and 14.7 MB); the time per byte should stay level. The parse is
// paired with RapidJSON at the same sizes, which tells growth that comes
// from the machine's caches from growth of our own.
void BM_ParseGrowth(benchmark::State& state) {
  std::string doc = records((int)state.range(0));
  static std::map<int64_t, bool> checked;  // by size, as oursMatches()
  auto [it, fresh] = checked.emplace(state.range(0), false);
  if (fresh) it->second = oursMatches(doc);
  if (!it->second) state.SkipWithError("results differ");
  for (auto _ : state) {
    plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), nullptr);
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_ParseGrowth)->Name("JsonParseGrowth/ours")->ArgName("n")->Arg(3000)->Arg(12000)->Arg(48000)
    ->Unit(benchmark::kMillisecond);

void BM_ParseGrowthRapidJson(benchmark::State& state) {
  std::string doc = records((int)state.range(0));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_ParseGrowthRapidJson)->Name("JsonParseGrowth/peer")->ArgName("n")->Arg(3000)->Arg(12000)
    ->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_FreeGrowth(benchmark::State& state) {
  std::string doc = records((int)state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), nullptr);
    state.ResumeTiming();
    v = nullptr;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_FreeGrowth)->Name("JsonFreeGrowth/ours")->ArgName("n")->Arg(3000)->Arg(12000)->Arg(48000)
    ->Unit(benchmark::kMillisecond);

} // namespace
