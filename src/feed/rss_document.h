// Rendering a feed channel as the text of an RSS 2.0 document.
#pragma once

#include <expected>
#include <string>

#include "error.h"
#include "feed/feed.h"

namespace feed {

// The whole document, built in memory as one text.
[[nodiscard]] std::expected<std::string, Error> RenderRssDocument(
    const FeedChannel& channel);

}  // namespace feed
