#include "driver/pipeline.h"

#include "driver/messages.h"
#include "driver/rss.h"
#include "frontmatter/frontmatter.h"
#include "metadata/metadata.h"
#include "rss_item.h"

namespace driver {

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
  if (auto parsed = feed::ParseItemDate(item.Date)) {
    date = *parsed;
  } else {
    Report(out, kDateFailed, parsed.error());
  }
  entries.entries.push_back(feed::MakeFeedEntry(item, date, entries.texts));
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
