#include "feed/feed.h"

namespace feed {

std::expected<Time, Error> ParseItemDate(std::string_view) {
  return std::unexpected(Error{"date reading is not built yet"});
}

FeedEntry MakeFeedEntry(RssItem item, const std::optional<Time>& created) {
  return FeedEntry{std::move(item.Title), std::move(item.Permalink),
                   std::move(item.Description), created};
}

}  // namespace feed
