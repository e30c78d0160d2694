// Decoding front matter into a mapping, and the mapping into an RssItem.
#include <benchmark/benchmark.h>

#include <string_view>

#include "metadata/metadata.h"
#include "samples.h"

namespace {

// Both stages together, as the pipeline runs them for every document: a new
// mapping and a new item each time.
void BM_DecodeFrontMatterAndRssItem(benchmark::State& state,
                                    std::string_view meta) {
  {
    metadata::Mapping mapping;
    RssItem item;
    auto decoded = metadata::DecodeFrontMatter(meta, mapping);
    auto filled = metadata::DecodeRssItem(mapping, item);
    if (!decoded || !filled) {
      state.SkipWithError(
          (!decoded ? decoded.error() : filled.error()).message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    metadata::Mapping mapping;
    RssItem item;
    auto decoded = metadata::DecodeFrontMatter(meta, mapping);
    auto filled = metadata::DecodeRssItem(mapping, item);
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(filled);
    benchmark::DoNotOptimize(item);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(meta.size()));
}
BENCHMARK_CAPTURE(BM_DecodeFrontMatterAndRssItem, typical, bench::kFrontMatter);
BENCHMARK_CAPTURE(BM_DecodeFrontMatterAndRssItem, quoted,
                  bench::kQuotedFrontMatter);

void BM_DecodeFrontMatter(benchmark::State& state, std::string_view meta) {
  {
    metadata::Mapping mapping;
    auto decoded = metadata::DecodeFrontMatter(meta, mapping);
    if (!decoded) {
      state.SkipWithError(decoded.error().message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    metadata::Mapping mapping;
    auto decoded = metadata::DecodeFrontMatter(meta, mapping);
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(mapping);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(meta.size()));
}
BENCHMARK_CAPTURE(BM_DecodeFrontMatter, typical, bench::kFrontMatter);
BENCHMARK_CAPTURE(BM_DecodeFrontMatter, quoted, bench::kQuotedFrontMatter);

void BM_DecodeRssItem(benchmark::State& state) {
  metadata::Mapping mapping;
  auto decoded = metadata::DecodeFrontMatter(bench::kFrontMatter, mapping);
  if (!decoded) {
    state.SkipWithError(decoded.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    RssItem item;
    auto filled = metadata::DecodeRssItem(mapping, item);
    benchmark::DoNotOptimize(filled);
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_DecodeRssItem);

}  // namespace
