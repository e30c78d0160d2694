/*
 * Passes the feed's pieces to the replacement until one fails; later pieces are dropped, and
 * Commit returns that failure without committing the replacement.
 */
#include "driver/feed_output.h"

#include <utility>

namespace driver {

FeedOutput::FeedOutput(std::string path) : replacement_(std::move(path)) {}

void FeedOutput::Append(std::string_view piece) {
  if (failure_) return;
  if (auto written = replacement_.Write(piece); !written) {
    failure_ = std::move(written.error());
  }
}

std::expected<void, Error> FeedOutput::Commit() {
  if (failure_) return std::unexpected(std::move(*failure_));
  return replacement_.Commit();
}

}  // namespace driver
