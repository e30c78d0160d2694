// The publication's feed: the built-in channel values around the run's
// entries.
#pragma once

#include <expected>

#include "error.h"
#include "feed/feed.h"
#include "feed/rss_document.h"

namespace driver {

// Begins the publication's feed in `destination`: the channel of the build
// settings (settings.h: title, BaseUrl + ChannelPath as the link,
// description, author) stamped with the current local time, its head
// rendered. The run's entries follow one by one (Item), and End closes the
// document. Fails only when the current time cannot be read or converted
// to local time; then nothing is rendered.
[[nodiscard]] std::expected<feed::RssDocumentStream, Error> GenerateRss(
    feed::PieceDestination& destination);

// The publication's channel as GenerateRss begins it, stamped with the
// current local time, without entries.
[[nodiscard]] std::expected<feed::FeedChannel, Error> PublicationChannel();

}  // namespace driver
