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

  metadata::Mapping mapping;
  if (auto decoded = metadata::DecodeFrontMatter(md.meta, mapping); !decoded) {
    Report(out, kFrontMatterFailed, decoded.error());
  }
  RssItem item;
  if (auto filled = metadata::DecodeRssItem(mapping, item); !filled) {
    Report(out, kDecodeFailed, filled.error());
  }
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
