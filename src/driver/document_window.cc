#include "driver/document_window.h"

#include <algorithm>

namespace driver {

DocumentWindow::DocumentWindow(const SourcePaths& paths, std::size_t window,
                               std::size_t chunk, std::size_t heldBytes)
    : paths_(paths),
      chunk_(std::clamp<std::size_t>(chunk, 1,
                                     std::max<std::size_t>(window / 2, 1))),
      heldBytes_(heldBytes),
      cursor_(paths),
      slots_(std::max<std::size_t>(window, 1)) {}

bool DocumentWindow::RoomForAClaim() const {
  const std::size_t left = paths_.size() - claimed_;
  return left == 0 ||
         claimed_ + std::min(chunk_, left) <= emitted_ + slots_.size();
}

bool DocumentWindow::Claim(ClaimedPaths& claimed) {
  claimed.texts.resize(chunk_);
  claimed.rootLengths.resize(chunk_);
  claimed.listedTypes.resize(chunk_);
  claimed.failure = nullptr;
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return stopping_ || RoomForAClaim(); });
  if (stopping_ || claimed_ == paths_.size()) return false;
  claimed.first = claimed_;
  claimed.count = std::min(chunk_, paths_.size() - claimed_);
  claimed.failedAt = claimed.count;
  claimed_ += claimed.count;
  for (std::size_t k = 0; k < claimed.count && !claimed.failure; ++k) {
    claimed.listedTypes[k] = paths_.ListedType(claimed.first + k);
    try {
      const SourcePath next = cursor_.Next();
      claimed.texts[k].assign(next.text);
      claimed.rootLengths[k] = next.rootLength;
    } catch (...) {
      // This path and those after it are never emitted.
      claimed.failure = std::current_exception();
      claimed.failedAt = k;
    }
  }
  return true;
}

void DocumentWindow::Handled(std::size_t first, std::size_t count) {
  if (count == 0) return;
  bool awaited = false;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t k = first; k < first + count; ++k) {
      SlotOf(k).ready = true;
    }
    awaited = emitted_ >= first && emitted_ < first + count;
  }
  if (awaited) handled_.notify_one();
}

bool DocumentWindow::WaitForTurn(std::size_t index) {
  std::unique_lock lock(mutex_);
  ++awaitingTurn_;
  freed_.wait(lock, [&] { return stopping_ || emitted_ >= index; });
  --awaitingTurn_;
  return !stopping_;
}

void DocumentWindow::Fail(std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  handled_.notify_one();
}

std::size_t DocumentWindow::WaitForReady(std::size_t index) {
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [&] { return SlotOf(index).ready || failure_; });
  if (!SlotOf(index).ready) std::rethrow_exception(failure_);
  std::size_t ready = 0;
  while (index + ready < paths_.size() && ready < slots_.size() &&
         SlotOf(index + ready).ready) {
    ++ready;
  }
  return ready;
}

void DocumentWindow::Emitted(std::size_t end, std::size_t bytes) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t k = emitted_; k < end; ++k) SlotOf(k).ready = false;
    emitted_ = end;
    held_.fetch_sub(bytes, std::memory_order_relaxed);
    wake = awaitingTurn_ > 0 || RoomForAClaim();
  }
  if (wake) freed_.notify_all();
}

void DocumentWindow::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
}

}  // namespace driver
