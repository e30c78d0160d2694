#include "driver/feed_output.h"

#include <utility>

namespace driver {

FeedOutput::FeedOutput(std::string path) : path_(std::move(path)) {}

void FeedOutput::Append(std::string_view piece) {
  if (failure_) return;
  // Opened at the first piece; when that fails, the pieces are held and
  // the opening is tried again at Commit, which reports its failure.
  if (!replacement_ && held_.Size() == 0) {
    if (auto opened = FileReplacement::Open(path_)) {
      replacement_.emplace(std::move(*opened));
    }
  }
  if (!replacement_) {
    held_.Append(piece);
    return;
  }
  if (auto written = replacement_->Write(piece); !written) {
    failure_ = std::move(written.error());
  }
}

std::expected<void, Error> FeedOutput::Commit() {
  if (failure_) return std::unexpected(std::move(*failure_));
  if (!replacement_) {
    auto opened = FileReplacement::Open(path_);
    if (!opened) return std::unexpected(std::move(opened.error()));
    replacement_.emplace(std::move(*opened));
  }
  // Each held chunk is given back once written: a replacement that holds
  // the text itself then holds it once, not beside this copy.
  for (std::string& chunk : held_.TakeChunks()) {
    auto written = replacement_->Write(chunk);
    std::string().swap(chunk);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  return replacement_->Commit();
}

}  // namespace driver
