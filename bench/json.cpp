// JSON parse and write of a few MB of API-reply-like documents, against
// nlohmann-json in the same run.

#include "zudadu/base/plat/Json.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// About 4 MB: an array of records like the ones a cloud API returns, with
// nested objects, arrays, escapes and non-ASCII text.
const std::string& document() {
  static const std::string doc = [] {
    std::string s = "{\"items\":[";
    for (int i = 0; i < 12000; i++) {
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
    s += "],\"total\":12000,\"next\":null}";
    return s;
  }();
  return doc;
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    plat::JsonRef v = plat::JsonValue::parseHttpBody(doc.data(), doc.size(), "application/json");
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    nlohmann::ordered_json v = nlohmann::ordered_json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);

void BM_WriteOurs(benchmark::State& state) {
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
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);

void BM_WriteNlohmann(benchmark::State& state) {
  const std::string& doc = document();
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(doc);
  size_t bytes = 0;
  for (auto _ : state) {
    // Same pretty layout width (2 spaces) and non-ASCII escaping off.
    std::string s = v.dump(2);
    bytes += s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

} // namespace
