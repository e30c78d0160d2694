// Splitting a document into front matter and body.
#include <benchmark/benchmark.h>

#include <string>

#include "frontmatter/frontmatter.h"
#include "samples.h"

namespace {

void BM_NewMD(benchmark::State& state) {
  const std::string document = bench::Document();
  for (auto _ : state) {
    frontmatter::MD md = frontmatter::NewMD(document);
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_NewMD);

// A document with no front matter is all body; the split gives up at once.
void BM_NewMDWithoutFrontMatter(benchmark::State& state) {
  const std::string document = "# Notes\n\n" + bench::Document();
  for (auto _ : state) {
    frontmatter::MD md = frontmatter::NewMD(document);
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_NewMDWithoutFrontMatter);

}  // namespace
