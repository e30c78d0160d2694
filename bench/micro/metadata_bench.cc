// Decoding front matter into a mapping, and the mapping into an RssItem.
#include <benchmark/benchmark.h>

#include <string_view>

#include "metadata/metadata.h"
#include "samples.h"

namespace {

// Both stages together, as the pipeline runs them for every document
// (from the simple reader's events where they fill it): a new item each
// time.
void BM_DecodeItem(benchmark::State& state, std::string_view meta) {
  {
    RssItem item;
    const metadata::ItemDecoding decoding = metadata::DecodeItem(meta, item);
    if (decoding.frontMatter || decoding.fields) {
      state.SkipWithError(
          (decoding.frontMatter ? *decoding.frontMatter : *decoding.fields)
              .message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    RssItem item;
    auto decoding = metadata::DecodeItem(meta, item);
    benchmark::DoNotOptimize(decoding);
    benchmark::DoNotOptimize(item);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(meta.size()));
}
BENCHMARK_CAPTURE(BM_DecodeItem, typical, bench::kFrontMatter);
BENCHMARK_CAPTURE(BM_DecodeItem, quoted, bench::kQuotedFrontMatter);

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
