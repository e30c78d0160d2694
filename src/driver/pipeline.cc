#include "driver/pipeline.h"

#include <utility>

#include "driver/channel.h"
#include "driver/messages.h"
#include "feed/item_date.h"
#include "feed/rss_document.h"
#include "frontmatter/frontmatter.h"
#include "metadata/metadata.h"
#include "rss_item.h"

namespace driver {

namespace {

class PublicationFeed : public FeedRendering {
 public:
  explicit PublicationFeed(PieceSink sink) : stream_(std::move(sink)) {
    auto channel = PublicationChannel();
    if (!channel) {
      failure_ = std::move(channel.error());
      return;
    }
    stream_.Head(*channel);
  }

  void Add(feed::EntryList& entries) override {
    if (!failure_) {
      for (const feed::FeedEntry& entry : entries.entries) {
        stream_.Item(entry);
      }
    }
    entries.entries.clear();
    entries.texts.Clear();
  }

  bool End(std::ostream& out) override {
    if (failure_) {
      Report(out, kFeedFailed, *failure_);
      return false;
    }
    stream_.End();
    return true;
  }

 private:
  feed::RssDocumentStream stream_;
  std::optional<Error> failure_;
};

}  // namespace

void HandleDocument(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out, metadata::Scratch& scratch) {
  const frontmatter::MD md = frontmatter::NewMD(bytes);

  // The item's texts are copied into the entry list at the end: the
  // scratch's item, emptied for each document, serves them all and spares
  // its texts' allocations for every document.
  const metadata::ItemDecoding decoding =
      metadata::DecodeItem(md.meta, scratch);
  const RssItem& item = scratch.item;
  if (decoding.frontMatter) {
    Report(out, kFrontMatterFailed, *decoding.frontMatter);
  }
  if (decoding.fields) Report(out, kDecodeFailed, *decoding.fields);
  std::optional<feed::Time> date;
  if (auto parsed = feed::ParseItemDate(item.Date, entries.zone)) {
    date = *parsed;
  } else {
    Report(out, kDateFailed, parsed.error());
  }
  entries.entries.push_back(feed::MakeFeedEntry(item, date, entries.texts));
}

std::unique_ptr<FeedRendering> BeginFeed(PieceSink sink) {
  return std::make_unique<PublicationFeed>(std::move(sink));
}

std::optional<std::string> FinishFeed(feed::EntryList entries,
                                      std::ostream& out) {
  auto text = GenerateRss(std::move(entries));
  if (!text) {
    Report(out, kFeedFailed, text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace driver
