#include "driver/pipeline.h"

#include "driver/messages.h"
#include "driver/rss.h"
#include "frontmatter/frontmatter.h"
#include "metadata/metadata.h"
#include "rss_item.h"

namespace driver {

void HandleDocument(std::string_view bytes,
                    std::vector<feed::FeedEntry>& entries, std::ostream& out) {
  const frontmatter::MD md = frontmatter::NewMD(bytes);

  RssItem item;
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
  entries.push_back(feed::MakeFeedEntry(std::move(item), date));
}

std::optional<std::string> FinishFeed(std::vector<feed::FeedEntry> entries,
                                      std::ostream& out) {
  auto text = GenerateRss(std::move(entries));
  if (!text) {
    Report(out, kFeedFailed, text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

}  // namespace driver
