// Rendering a feed channel as the text of an RSS 2.0 document.
#pragma once

#include <expected>
#include <functional>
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

// The same document in pieces, for a feed too large to be held whole: the
// head with the channel's own elements, then one item at a time, then the
// end. The text gathers in a buffer that is handed to the sink whenever it
// holds kPiece bytes or more, and at the end; the pieces joined are, to the
// byte, what RenderRssDocument returns.
class RssDocumentStream {
 public:
  using Sink = std::function<void(std::string_view piece)>;
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  explicit RssDocumentStream(Sink sink);

  // The declaration, `rss`, `channel` and the channel's five children, then
  // an item for each of `channel.Entries`.
  void Head(const FeedChannel& channel);
  void Item(const FeedEntry& entry);
  // The end tags; all that is left goes to the sink.
  void End();

 private:
  void HandOver();

  Sink sink_;
  std::string buffer_;
};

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
