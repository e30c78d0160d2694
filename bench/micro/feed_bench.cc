// Reading an item's date, and rendering the feed of a large run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/channel.h"
#include "feed/feed.h"
#include "feed/item_date.h"
#include "feed/rss_document.h"
#include "samples.h"

namespace {

// One parse runs before the timed loop, so a text the parser refuses ends the benchmark with the
// parser's message instead of timing the failure path. That parse is given the same zone object as
// the loop.
void BM_ParseItemDate(benchmark::State& state, std::string_view text) {
  feed::LocalZoneCache zone;  // the run's, as in a run
  {
    auto parsed = feed::ParseItemDate(text, zone);
    if (!parsed) {
      state.SkipWithError(parsed.error().message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto parsed = feed::ParseItemDate(text, zone);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK_CAPTURE(BM_ParseItemDate, typical,
                  std::string_view("2023-11-11 12:54:28"));
// Besides the fraction, this text has a one-digit hour, so the gap between the two timings is not
// the fraction's cost alone.
BENCHMARK_CAPTURE(BM_ParseItemDate, fraction,
                  std::string_view("2024-02-29 9:05:00.125"));

constexpr int kEntries = 10000;

void BM_RenderRssDocument(benchmark::State& state) {
  feed::FeedChannel channel;
  channel.Title = "示例出版物";
  channel.Link = "https://example.org";
  channel.Description = "Notes & essays";
  channel.Author.Name = "编辑部";
  channel.Author.Email = "editor@example.org";
  // In the +8 h offset this is 2023-11-11 12:54:28, the moment written in the typical text above.
  channel.Created = bench::Shanghai(1699678468);
  const feed::EntryList entries = bench::Entries(kEntries);
  channel.Entries = entries.entries;
  std::size_t bytes = 0;
  {
    auto text = feed::RenderRssDocument(channel);
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    // The size of one rendering; the channel does not change afterwards, so it stands for each
    // iteration.
    bytes = text->size();
  }
  for (auto _ : state) {
    auto text = feed::RenderRssDocument(channel);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes));
  state.SetLabel(std::to_string(kEntries) + " entries");
}
BENCHMARK(BM_RenderRssDocument)->Unit(benchmark::kMillisecond);

// The feed as a run renders it: the built-in channel begun, the entries
// given one by one, the pieces handed to a destination that only counts
// them (a run writes them out).
void BM_GenerateRss(benchmark::State& state) {
  const feed::EntryList entries = bench::Entries(kEntries);
  struct Counted final : feed::PieceDestination {
    void Append(std::string_view piece) override { bytes += piece.size(); }
    std::size_t bytes = 0;
  } destination;
  for (auto _ : state) {
    auto stream = driver::GenerateRss(destination);
    // SkipWithError does not leave the loop by itself, hence the return.
    if (!stream) {
      state.SkipWithError(stream.error().message.c_str());
      return;
    }
    // Starting and ending the feed are timed along with its 10000 items.
    for (const feed::FeedEntry& entry : entries.entries) stream->Item(entry);
    stream->End();
  }
  benchmark::DoNotOptimize(destination.bytes);
  state.SetItemsProcessed(state.iterations() * kEntries);
  // Not multiplied by the iterations, unlike in BM_RenderRssDocument: the destination outlives the
  // loop and is never reset, so its count is already the sum over all iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(destination.bytes));
}
BENCHMARK(BM_GenerateRss)->Unit(benchmark::kMillisecond);

}  // namespace
