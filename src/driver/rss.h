// The feed document for a run's entries, with the built-in channel values.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "error.h"
#include "feed/feed.h"

namespace driver {

// Wraps `entries`, in their order, in the publication's channel stamped with
// the current local time, and renders the whole document.
[[nodiscard]] std::expected<std::string, Error> GenerateRss(
    std::vector<feed::FeedEntry> entries);

}  // namespace driver
