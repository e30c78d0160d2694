// Decoding front matter into a mapping, and the mapping into an RssItem.
#include <benchmark/benchmark.h>

#include <string_view>

#include "metadata/metadata.h"
#include "samples.h"

namespace {

// Both stages together, as the pipeline runs them for every document
// (from the simple reader's events where they fill the item), with one
// scratch for all, as the run has.
void BM_DecodeItem(benchmark::State& state, std::string_view meta) {
  metadata::Scratch scratch;
  {
    const metadata::ItemDecoding decoding = metadata::DecodeItem(meta, scratch);
    if (decoding.frontMatter || decoding.fields) {
      state.SkipWithError(
          (decoding.frontMatter ? *decoding.frontMatter : *decoding.fields)
              .message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto decoding = metadata::DecodeItem(meta, scratch);
    benchmark::DoNotOptimize(decoding);
    benchmark::DoNotOptimize(scratch.item);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(meta.size()));
}
BENCHMARK_CAPTURE(BM_DecodeItem, typical, bench::kFrontMatter);
BENCHMARK_CAPTURE(BM_DecodeItem, quoted, bench::kQuotedFrontMatter);

// The first stage alone, into a new mapping each time; the builder's work
// lists come from one scratch.
void BM_DecodeFrontMatter(benchmark::State& state, std::string_view meta) {
  metadata::Scratch scratch;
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
    auto decoded = metadata::DecodeFrontMatter(meta, mapping, &scratch);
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
