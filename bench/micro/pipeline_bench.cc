// The per-document work of a run on real files, read into memory first:
// splitting, decoding, dating and rendering each into the feed, in turn,
// with no system call in the loop. Of a large tree every so many files are
// taken, about 8 MiB in all, so that the documents stay in the cache, as a
// file just read does in a run; one feed takes them several times over, so
// that beginning and ending it weigh little. The files are those below the
// directory named by PELMORA_MICRO_TREE (a tree of bench/gen_tree.py); without
// it the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/pipeline.h"

namespace {

std::vector<std::string> TreeDocuments(const char* root) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::uintmax_t total = 0;
  for (const auto& path : paths) total += std::filesystem::file_size(path);
  constexpr std::uintmax_t kCached = std::uintmax_t{8} << 20;
  const std::size_t stride = static_cast<std::size_t>(total / kCached) + 1;
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < paths.size(); i += stride) {
    std::ifstream in(paths[i], std::ios::binary);
    documents.emplace_back(std::istreambuf_iterator<char>(in),
                           std::istreambuf_iterator<char>());
  }
  return documents;
}

void BM_DocumentPipelineOnTree(benchmark::State& state) {
  constexpr int kPasses = 10;
  const char* root = std::getenv("PELMORA_MICRO_TREE");
  if (root == nullptr) {
    state.SkipWithError("PELMORA_MICRO_TREE names no tree");
    return;
  }
  const std::vector<std::string> documents = TreeDocuments(root);
  struct Counted final : feed::PieceDestination {
    void Append(std::string_view piece) override { bytes += piece.size(); }
    std::size_t bytes = 0;
  } destination;
  std::int64_t bytes = 0;
  for (const std::string& document : documents) {
    bytes += static_cast<std::int64_t>(document.size());
  }
  for (auto _ : state) {
    std::ostringstream messages;
    driver::DocumentPipeline pipeline(destination);
    for (int pass = 0; pass < kPasses; ++pass) {
      for (const std::string& document : documents) {
        pipeline.Add(document, messages);
      }
    }
    benchmark::DoNotOptimize(pipeline.End(messages));
  }
  benchmark::DoNotOptimize(destination.bytes);
  state.SetItemsProcessed(state.iterations() * kPasses *
                          static_cast<std::int64_t>(documents.size()));
  state.SetBytesProcessed(state.iterations() * kPasses * bytes);
}
BENCHMARK(BM_DocumentPipelineOnTree)->Unit(benchmark::kMillisecond);

}  // namespace
