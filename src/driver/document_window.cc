#include "driver/document_window.h"

#include <algorithm>

namespace driver {

DocumentWindow::DocumentWindow(std::size_t documents, const PoolShape& shape)
    : documents_(documents),
      claimSize_(std::clamp<std::size_t>(
          shape.claimSize, 1, std::max<std::size_t>(shape.window / 2, 1))),
      windowBytes_(shape.windowBytes),
      slots_(std::max<std::size_t>(shape.window, 1)) {}

bool DocumentWindow::RoomForAClaim() const {
  const std::size_t left = documents_ - claimed_;
  return left == 0 ||
         claimed_ + std::min(claimSize_, left) <= emitted_ + slots_.size();
}

std::optional<ClaimedRange> DocumentWindow::Claim() {
  std::unique_lock lock(mutex_);
  // Woken by Emitted (room) or Stop.
  freed_.wait(lock, [&] { return stopping_ || RoomForAClaim(); });
  if (stopping_ || claimed_ == documents_) return std::nullopt;
  const ClaimedRange claimed{claimed_,
                             std::min(claimSize_, documents_ - claimed_)};
  claimed_ += claimed.count;
  return claimed;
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
  // Wakes the emitter's WaitForReady when it waits for one of these.
  if (awaited) handled_.notify_one();
}

bool DocumentWindow::WaitForTurn(std::size_t index) {
  std::unique_lock lock(mutex_);
  ++awaitingTurn_;
  // Woken by Emitted (the documents before `index` out) or Stop.
  freed_.wait(lock, [&] { return stopping_ || emitted_ >= index; });
  --awaitingTurn_;
  return !stopping_;
}

void DocumentWindow::Fail(std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  // Wakes the emitter's WaitForReady to throw it.
  handled_.notify_one();
}

std::size_t DocumentWindow::WaitForReady(std::size_t index) {
  std::unique_lock lock(mutex_);
  // Woken by a worker's Handled or Fail.
  handled_.wait(lock, [&] { return SlotOf(index).ready || failure_; });
  if (!SlotOf(index).ready) std::rethrow_exception(failure_);
  std::size_t ready = 0;
  while (index + ready < documents_ && ready < slots_.size() &&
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
    slotBytes_.fetch_sub(bytes, std::memory_order_relaxed);
    wake = awaitingTurn_ > 0 || RoomForAClaim();
  }
  // Wakes the workers waiting in Claim for room or in WaitForTurn.
  if (wake) freed_.notify_all();
}

void DocumentWindow::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes every worker waiting in Claim or WaitForTurn to end.
  freed_.notify_all();
}

}  // namespace driver
