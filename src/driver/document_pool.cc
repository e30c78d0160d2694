#include "driver/document_pool.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/document_reading.h"
#include "driver/document_window.h"
#include "driver/sources/read_ahead.h"
#include "driver/sources/tables_of_its_own.h"
#include "driver/sources/threads_without_signals.h"

namespace driver {
namespace {

// The slots' memory is taken by the workers, each from an arena of the
// allocator's of its own, and given back by the emitter to those arenas,
// which keep it. Which worker holds most of the window changes as the run
// goes, so that arenas kept at their highest would together hold several
// windows. Each time emptied slots have given back this share of the
// window's bytes, the arenas' free pages go back to the system. Ordinary
// documents, whose texts the slots keep, never ask.
constexpr std::size_t kGivenBackShareBeforeTrim = 4;

// Handles the documents `window` lets it claim, until there are none: each
// read, rendered and its messages kept in its slot. Sets `metCold` when
// its reads had to wait for the device.
void HandleClaims(const SourcePaths& paths, DocumentWindow& window,
                  const DocumentSteps& steps, std::atomic<bool>& metCold) {
  TakeTablesOfItsOwn();
  DocumentReading reading(paths);
  DocumentRenderer renderer(steps);
  SlotBuffer buffer;
  std::ostream messages(&buffer);
  messages.exceptions(std::ios::badbit);  // out of memory is thrown on
  while (const std::optional<ClaimedRange> claimed = window.Claim()) {
    std::size_t handed = 0;  // documents of the claim handed over
    for (std::size_t k = 0; k < claimed->count; ++k) {
      const std::size_t index = claimed->first + k;
      if (!window.MayGoOn()) {
        window.Handled(claimed->first + handed, k - handed);
        handed = k;
        if (!window.WaitForTurn(index)) return;
      }
      DocumentSlot& slot = window.SlotOf(index);
      const std::size_t kept = SlotBytes(slot);  // counted already
      buffer.Attach(slot);
      try {
        renderer.Render(reading.Read(index, messages), messages, slot.text);
        messages.flush();
      } catch (...) {
        messages.clear();
        slot.failure = std::current_exception();
      }
      window.Took(SlotBytes(slot) - kept);
    }
    if (reading.MetCold()) metCold.store(true, std::memory_order_relaxed);
    window.Handled(claimed->first + handed, claimed->count - handed);
  }
  reading.Release();
}

class Pool {
 public:
  Pool(const SourcePaths& paths, const DocumentSteps& steps,
       const PoolShape& shape)
      : paths_(paths),
        steps_(steps),
        windowBytes_(shape.windowBytes),
        window_(paths.size(), shape) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { Stop(); }

  // Starts up to `count` workers, of which the first `startable` only may
  // start; the number started.
  std::size_t Start(std::size_t count, std::size_t startable) {
    workers_.reserve(count);
    const AllSignalsBlocked blocked;  // in the workers, kept from the start
    for (std::size_t i = 0; i < count && i < startable; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // the system's limit: the others do the work
      }
    }
    return workers_.size();
  }

  // Emits every document in order; throws a document's failure at its turn.
  void Emit(DocumentPipeline& pipeline, std::ostream& out) {
    ReadAhead readAhead(paths_);
    std::size_t givenBack = 0;  // since the last trim
    for (std::size_t i = 0; i < paths_.size();) {
      // The documents handled from the next on, all emitted in one go.
      const std::size_t ready = window_.WaitForReady(i);
      std::size_t bytes = 0;
      for (std::size_t k = i; k < i + ready; ++k) {
        DocumentSlot& slot = window_.SlotOf(k);
        WriteMessages(out, slot);
        if (slot.failure) std::rethrow_exception(slot.failure);
        pipeline.AddRendered(slot.text);
        readAhead.Reached(k, metCold_.load(std::memory_order_relaxed));
        const std::size_t filled = SlotBytes(slot);
        Empty(slot);
        bytes += filled - SlotBytes(slot);
      }
      i += ready;
      window_.Emitted(i, bytes);
      givenBack += bytes;
      if (givenBack > windowBytes_ / kGivenBackShareBeforeTrim) {
        (void)::malloc_trim(0);
        givenBack = 0;
      }
    }
  }

  void Stop() {
    window_.Stop();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  // A worker; what it throws outside a document (out of memory as it sets
  // out) ends the run as the next document's failure would.
  void Work() {
    try {
      HandleClaims(paths_, window_, steps_, metCold_);
    } catch (...) {
      window_.Fail(std::current_exception());
    }
  }

  const SourcePaths& paths_;
  const DocumentSteps steps_;
  const std::size_t windowBytes_;
  DocumentWindow window_;
  std::atomic<bool> metCold_{false};
  std::vector<std::thread> workers_;
};

}  // namespace

bool HandleDocumentsInPool(const SourcePaths& paths, DocumentPipeline& pipeline,
                           std::ostream& out, const PoolShape& shape) {
  Pool pool(paths, pipeline.Steps(), shape);
  if (pool.Start(shape.workers, shape.startable) == 0) return false;
  pool.Emit(pipeline, out);
  return true;
}

}  // namespace driver
