// The documents between the worker threads that handle them and the one
// thread that emits them in order: which are claimed, which are ready,
// and the slots that hold them, a bounded number at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/document_slot.h"
#include "driver/pool_shape.h"

namespace driver {

// The documents a worker claimed at once, by their indexes in the list.
struct ClaimedRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

class DocumentWindow {
 public:
  // For `documents` documents: `shape.window` slots (at least one),
  // claimed `shape.claimSize` at a time (at most half the window, at least
  // one), holding about `shape.windowBytes` at most in all, whatever the
  // number of workers (see MayGoOn).
  DocumentWindow(std::size_t documents, const PoolShape& shape);

  DocumentSlot& SlotOf(std::size_t index) {
    return slots_[index % slots_.size()];
  }

  // For a worker: waits until the window has room, then claims the next
  // documents. None once every document is claimed or the window is
  // stopped.
  std::optional<ClaimedRange> Claim();
  // For a worker: the `count` documents from `first` on that it claimed
  // are in their slots.
  void Handled(std::size_t first, std::size_t count);
  // For a worker: the slot of a document it handled took `bytes` more
  // (see SlotBytes), counted at once, handed over or not, so that every
  // worker sees what all of them hold.
  void Took(std::size_t bytes) {
    if (bytes != 0) slotBytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  // For a worker about to handle a document: whether the slots hold less
  // than the window's bytes allow. When they do not, the worker hands over
  // what it handled and waits for the document's turn (WaitForTurn), which
  // then always goes on: each worker goes past the bound by one document
  // at most, and the document the feed waits for is never held up.
  bool MayGoOn() const {
    return slotBytes_.load(std::memory_order_relaxed) < windowBytes_;
  }
  // For a worker: waits until every document before `index` is emitted.
  // False when the window is stopped instead.
  bool WaitForTurn(std::size_t index);
  // For a worker: a failure outside any document, which ends the run as
  // the next document's failure would.
  void Fail(std::exception_ptr failure);

  // For the emitter: waits for document `index`, and returns how many from
  // it on are ready; throws a worker's failure instead.
  std::size_t WaitForReady(std::size_t index);
  // For the emitter: the documents before `end` are emitted, their slots
  // emptied, which gave back `bytes`.
  void Emitted(std::size_t end, std::size_t bytes);

  // Ends every Claim, waiting or to come.
  void Stop();

 private:
  // Whether the next claim fits in the window, or there is none to make.
  // Under mutex_.
  bool RoomForAClaim() const;

  const std::size_t documents_;
  const std::size_t claimSize_;
  const std::size_t windowBytes_;
  // Bytes the slots hold (SlotBytes of each): those of documents handled,
  // handed over or not, and what emptied slots keep.
  std::atomic<std::size_t> slotBytes_{0};
  std::mutex mutex_;
  std::condition_variable handled_;  // documents became ready
  std::condition_variable freed_;    // room, a turn come, or the end
  std::size_t claimed_ = 0;          // guarded by mutex_
  std::size_t emitted_ = 0;          // guarded by mutex_
  std::size_t awaitingTurn_ = 0;     // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::exception_ptr failure_;       // guarded by mutex_
  std::vector<DocumentSlot> slots_;
};

}  // namespace driver
