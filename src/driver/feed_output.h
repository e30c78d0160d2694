// The feed's way out: what the renderer writes into, and what puts the
// complete feed in place of the output file.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "driver/replace/file_replacer.h"
#include "error.h"
#include "feed/rss_document.h"

namespace driver {

// The feed's pieces on their way to the file at `path`, which the
// replacement puts in place only when the feed is complete; a feed that is
// never committed leaves the old file as it was. The replacement keeps
// what it cannot write yet. The first failure is kept and returned by
// Commit, so that it is reported where the writing is, after the
// documents' messages.
class FeedOutput final : public feed::PieceDestination {
 public:
  explicit FeedOutput(std::string path);

  void Append(std::string_view piece) override;

  // Puts the feed written so far in place of the file, or returns the
  // failure that keeps it out. Called once, after the last piece.
  [[nodiscard]] std::expected<void, Error> Commit();

 private:
  FileReplacement replacement_;
  std::optional<Error> failure_;
};

}  // namespace driver
