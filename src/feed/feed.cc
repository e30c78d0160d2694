// The feed model, and how one document's metadata becomes one entry.
#include "feed/feed.h"

#include "settings.h"

namespace feed {

// The title, link and description are views of what the pool returns, so the entry depends on
// `texts` staying alive.
FeedEntry MakeFeedEntry(const RssItem& item, const std::optional<Time>& created,
                        TextPool& texts) {
  return FeedEntry{texts.Add(item.Title), texts.Add(BaseUrl, item.Permalink),
                   texts.Add(item.Description), created};
}

}  // namespace feed
