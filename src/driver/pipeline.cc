#include "driver/pipeline.h"

#include <utility>

#include "driver/messages.h"
#include "driver/rss.h"
#include "feed/rss_document.h"
#include "frontmatter/frontmatter.h"
#include "metadata/metadata.h"
#include "metadata/rss_fields.h"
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

// Empties `item` as a new one is, keeping the room of texts of ordinary size
// for the next document.
void Empty(RssItem& item) {
  constexpr std::size_t kKeptRoom = 4096;
  for (const metadata::RssField& field : metadata::kRssFields) {
    std::string& text = item.*field.member;
    if (text.capacity() > kKeptRoom) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }
}

}  // namespace

void HandleDocument(std::string_view bytes, feed::EntryList& entries,
                    std::ostream& out) {
  const frontmatter::MD md = frontmatter::NewMD(bytes);

  // The item's texts are copied into the entry list at the end: one item,
  // emptied for each document, serves them all and spares its texts'
  // allocations for every document.
  thread_local RssItem item;
  Empty(item);
  const metadata::ItemDecoding decoding = metadata::DecodeItem(md.meta, item);
  if (decoding.front_matter) {
    Report(out, kFrontMatterFailed, *decoding.front_matter);
  }
  if (decoding.fields) Report(out, kDecodeFailed, *decoding.fields);
  std::optional<feed::Time> date;
  if (auto parsed = feed::ParseItemDate(item.Date)) {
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
