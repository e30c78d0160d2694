#include "feed/rss_document.h"

namespace feed {

std::expected<std::string, Error> RenderRssDocument(const FeedChannel&) {
  return std::unexpected(Error{"rendering is not built yet"});
}

}  // namespace feed
