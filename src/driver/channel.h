// The feed document for a run's entries, with the built-in channel values.
#pragma once

#include <expected>
#include <string>

#include "error.h"
#include "feed/feed.h"

namespace driver {

// Wraps `entries`, in their order, in the publication's channel (the build
// settings of settings.h: title, BaseUrl + ChannelPath as the link,
// description, author) stamped with the current local time, and renders
// the whole document. Fails only when the current time cannot be read or
// converted to local time, or the rendering fails; then there is no text.
[[nodiscard]] std::expected<std::string, Error> GenerateRss(
    feed::EntryList entries);

// The publication's channel as GenerateRss makes it, stamped with the
// current local time, without entries.
[[nodiscard]] std::expected<feed::FeedChannel, Error> PublicationChannel();

}  // namespace driver
