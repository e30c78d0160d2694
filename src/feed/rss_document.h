// Rendering a feed channel as the text of an RSS 2.0 document.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "feed/feed.h"

namespace feed {

// The whole document, built in memory as one text, to the byte:
// the declaration, `rss` with `version` and `xmlns:content`, the channel's
// five children and its items, two spaces of indentation a level, line
// feeds only and none after `</rss>`. Cannot fail with these records; the
// failure is there for the writer's contract.
[[nodiscard]] std::expected<std::string, Error> RenderRssDocument(
    const FeedChannel& channel);

// Appends `text` escaped for XML element text and attribute values: & < > "
// ' tab, line feed and carriage return as references; characters outside
// the XML range, and every byte at which no valid UTF-8 sequence begins,
// as U+FFFD; everything else as its UTF-8 bytes.
void AppendEscapedText(std::string& out, std::string_view text);

// Appends `time` in the RFC 1123 form with a numeric zone, shown in the zone
// the time carries and without its fraction: "Sat, 11 Nov 2023 12:54:28
// +0800".
void AppendRfc1123Date(std::string& out, const Time& time);

}  // namespace feed
