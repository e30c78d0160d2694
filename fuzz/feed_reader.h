// Reading a rendered feed back with libxml2, as a feed reader would.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct ReadItem {
  std::string title;
  std::string link;
  std::string description;
  std::optional<std::string> pubDate;
};

struct ReadFeed {
  std::string title;
  std::string link;
  std::string description;
  std::string managingEditor;
  std::string pubDate;
  std::vector<ReadItem> items;
};

// Parses `text` and checks its shape: an `rss` element holding one
// `channel` with title, link, description, managingEditor, pubDate and
// then the items, each with title, link, description and an optional
// pubDate, and only blank text between elements. The failure says what
// is wrong.
std::expected<ReadFeed, std::string> ReadFeedText(std::string_view text);

}  // namespace fuzzing
