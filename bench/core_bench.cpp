// Large request bodies: a print request carries its pictures as base64 data URLs.

#include <benchmark/benchmark.h>

#include <string>

#include "core/base64.hpp"
#include "core/json.hpp"

namespace {

std::string payload(std::size_t size) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, 'A');
  for (std::size_t k = 0; k < size; ++k) {
    text[k] = ALPHABET[(k * 31 + k / 7) % 64];
  }
  return text;
}

void base64_decode_10_mb(benchmark::State& state) {
  const std::string text = payload(10'000'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::lenient_base64_decode(text, labeld::HighBytes::refuse));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(base64_decode_10_mb)->Unit(benchmark::kMillisecond);

void parse_json_10_mb_data_url(benchmark::State& state) {
  const std::string body =
      R"({"elements":[{"type":"image","src":"data:image/png;base64,)" + payload(10'000'000) + "\"}]}";
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::parse_json(body));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(parse_json_10_mb_data_url)->Unit(benchmark::kMillisecond);

}  // namespace
