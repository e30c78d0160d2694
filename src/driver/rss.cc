/*
 * Moves the entries into an otherwise default channel and returns RenderRssDocument's text or
 * error unchanged.
 */
#include "driver/rss.h"

#include "feed/rss_document.h"

namespace driver {

std::expected<std::string, Error> GenerateRss(
    std::vector<feed::FeedEntry> entries) {
  feed::FeedChannel channel;
  channel.Entries = std::move(entries);
  return feed::RenderRssDocument(channel);
}

}  // namespace driver
