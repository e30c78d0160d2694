// Rendering a feed channel as the text of an RSS 2.0 document.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "feed/feed.h"

namespace feed {

// Where a document's text goes, piece by piece and in order. The one seam
// between the rendering and what becomes of its text: the feed file being
// replaced, or one text in memory (TextDestination). A virtual call, since
// it is made once a piece (a mebibyte, or the end) and keeps the renderer
// compiled here, where a template would move the stream into this header
// and have every user name its destination's type.
class PieceDestination {
 public:
  virtual void Append(std::string_view piece) = 0;

 protected:
  ~PieceDestination() = default;
};

// A destination that keeps the whole document as one text.
struct TextDestination final : PieceDestination {
  void Append(std::string_view piece) override { text.append(piece); }
  std::string text;
};

// The document in pieces, so that no more of it is kept than about a piece
// (a piece and the item that ends it): the head with the channel's own
// elements, then one item at a time (rendered here, or already rendered
// elsewhere), then the end. The text gathers in a buffer that is written
// into the destination whenever it holds kPiece bytes or more, and at the
// end. To the byte: the
// declaration, `rss` with `version` and `xmlns:content`, the channel's five
// children and its items, two spaces of indentation a level, line feeds
// only and none after `</rss>`.
class RssDocumentStream {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  explicit RssDocumentStream(PieceDestination& destination);

  // The declaration, `rss`, `channel` and the channel's five children, then
  // an item for each of `channel.Entries`.
  void Head(const FeedChannel& channel);
  void Item(const FeedEntry& entry);
  // An item already rendered by AppendItemText, in its place.
  void RenderedItem(std::string_view text);
  // The end tags; all that is left goes to the destination.
  void End();

 private:
  void HandOver();

  PieceDestination* destination_;
  std::string buffer_;
};

// The whole document for `channel` and its entries as one text, rendered by
// the stream: what the fuzz targets, the benchmarks and the tests render.
// Cannot fail with these records.
[[nodiscard]] std::expected<std::string, Error> RenderRssDocument(
    const FeedChannel& channel);

// Appends the text of one item for `entry`, as RssDocumentStream::Item
// renders it: so that items can be rendered apart from the stream, each
// where its entry is made, and joined in order later.
void AppendItemText(std::string& out, const FeedEntry& entry);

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
