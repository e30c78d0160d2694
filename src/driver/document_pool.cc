#include "driver/document_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/messages.h"
#include "driver/read_ahead.h"
#include "driver/source_reader.h"

namespace driver {
namespace {

// One document between its worker and the feed: what it wrote for standard
// output, in the pieces it wrote (each flush ends one, so that the emitted
// writes are those of a run in one thread), and its item's text.
struct Slot {
  std::string messages;
  std::vector<std::size_t> pieceEnds;
  std::string text;
  std::exception_ptr failure;
  bool ready = false;  // guarded by the pool's mutex
};

// Gathers what a document writes on its stream into its slot.
class SlotBuffer final : public std::streambuf {
 public:
  void Attach(Slot& slot) { slot_ = &slot; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    slot_->messages.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      slot_->messages.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::size_t end = slot_->messages.size();
    if (end != (slot_->pieceEnds.empty() ? 0 : slot_->pieceEnds.back())) {
      slot_->pieceEnds.push_back(end);
    }
    return 0;
  }

 private:
  Slot* slot_ = nullptr;
};

// Threads started in its scope begin with every signal blocked, and keep
// them so: a signal sent to the process then reaches the run's own thread
// alone, as in a run of one thread, whose steps that must not be cut hold
// the ending signals back for that thread only.
class SignalsBlockedForNewThreads {
 public:
  SignalsBlockedForNewThreads() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
  SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) =
      delete;
  ~SignalsBlockedForNewThreads() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

// Asks the read-ahead helper to start at `from` once the files met the
// device; `asked` keeps it to one request.
void StartReadAhead(ReadAhead& readAhead, std::size_t from, bool& asked) {
  if (asked) return;
  asked = true;
  const SignalsBlockedForNewThreads blocked;
  readAhead.Start(from);
}

// Texts that grew past this for one long document give their memory back.
constexpr std::size_t kKeptRoom = std::size_t{64} << 10;

void Empty(Slot& slot) {
  for (std::string* text : {&slot.messages, &slot.text}) {
    text->clear();
    if (text->capacity() > kKeptRoom) std::string().swap(*text);
  }
  slot.pieceEnds.clear();
  slot.failure = nullptr;
}

// Documents a worker claims at once, the window allowing: one wait for
// room, one hand-over, and for the emitter one wake-up for many documents,
// not for each.
constexpr std::size_t kChunk = 16;

class Pool {
 public:
  Pool(const SourcePaths& paths, const DocumentSteps& steps, std::size_t window)
      : paths_(paths),
        steps_(steps),
        chunk_(std::max<std::size_t>(std::min(kChunk, window / 2), 1)),
        cursor_(paths),
        slots_(window) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { Stop(); }

  // Starts up to `count` workers, of which the first `startable` only may
  // start; the number started.
  std::size_t Start(std::size_t count, std::size_t startable) {
    workers_.reserve(count);
    const SignalsBlockedForNewThreads blocked;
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
    bool askedAhead = false;
    for (std::size_t i = 0; i < paths_.size();) {
      // The documents handled from the next on, all emitted in one go.
      std::size_t ready = 0;
      {
        std::unique_lock lock(mutex_);
        handled_.wait(lock, [&] { return SlotOf(i).ready || failure_; });
        if (!SlotOf(i).ready) std::rethrow_exception(failure_);
        while (i + ready < paths_.size() && ready < slots_.size() &&
               SlotOf(i + ready).ready) {
          ++ready;
        }
      }
      for (std::size_t k = i; k < i + ready; ++k) {
        Slot& slot = SlotOf(k);
        std::size_t begin = 0;
        for (const std::size_t end : slot.pieceEnds) {
          Write(out,
                std::string_view(slot.messages).substr(begin, end - begin));
          begin = end;
        }
        Write(out, std::string_view(slot.messages).substr(begin));
        if (slot.failure) std::rethrow_exception(slot.failure);
        pipeline.AddRendered(slot.text);
        if (metCold_.load(std::memory_order_relaxed)) {
          StartReadAhead(readAhead, k + 1, askedAhead);
        }
        readAhead.Reached(k);
        Empty(slot);
      }
      i += ready;
      bool room = false;
      {
        const std::lock_guard lock(mutex_);
        for (std::size_t k = emitted_; k < i; ++k) SlotOf(k).ready = false;
        emitted_ = i;
        room = RoomForAClaim();
      }
      if (room) freed_.notify_all();
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    freed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  Slot& SlotOf(std::size_t index) { return slots_[index % slots_.size()]; }

  // Whether the window has room for the next claim, or there is none to
  // make. Under mutex_.
  bool RoomForAClaim() const {
    const std::size_t left = paths_.size() - claimed_;
    return left == 0 ||
           claimed_ + std::min(chunk_, left) <= emitted_ + slots_.size();
  }

  static void Write(std::ostream& out, std::string_view text) {
    if (text.empty()) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
  }

  // A worker; what it throws outside a document (out of memory as it sets
  // out) ends the run as the next document's failure would.
  void Work() {
    try {
      HandleClaims();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    handled_.notify_one();
  }

  // Claims the next documents the window lets in, until there are none.
  void HandleClaims() {
    // A descriptor table of the worker's own: the kernel then takes no
    // lock shared with the other workers to open and close its files, and
    // counts no references to look one up. It holds only what the worker
    // opens (and copies of what was open as it started); when it cannot
    // be had, the shared table serves. (ThreadSanitizer follows
    // descriptors by number, as if in one table, and would take the same
    // numbers in two tables for a race.)
#ifndef __SANITIZE_THREAD__
    (void)::unshare(CLONE_FILES);
#endif
    SourceReader reader;
    DocumentRenderer renderer(steps_);
    SlotBuffer buffer;
    std::ostream messages(&buffer);
    messages.exceptions(std::ios::badbit);  // out of memory is thrown on
    std::vector<std::string> paths(chunk_);
    std::vector<std::size_t> rootLengths(chunk_);
    std::vector<unsigned char> listedTypes(chunk_);
    std::string bytes;
    for (;;) {
      std::size_t first = 0;
      std::size_t count = 0;
      std::exception_ptr claimFailure;
      std::size_t failedAt = chunk_;
      {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return stopping_ || RoomForAClaim(); });
        if (stopping_ || claimed_ == paths_.size()) break;
        first = claimed_;
        count = std::min(chunk_, paths_.size() - claimed_);
        claimed_ += count;
        for (std::size_t k = 0; k < count && !claimFailure; ++k) {
          listedTypes[k] = paths_.ListedType(first + k);
          try {
            const SourcePath next = cursor_.Next();
            paths[k].assign(next.text);
            rootLengths[k] = next.rootLength;
          } catch (...) {
            // This path and those after it are never emitted.
            claimFailure = std::current_exception();
            failedAt = k;
          }
        }
      }
      for (std::size_t k = 0; k < count; ++k) {
        Slot& slot = SlotOf(first + k);
        buffer.Attach(slot);
        try {
          if (k >= failedAt) std::rethrow_exception(claimFailure);
          if (auto read = reader.Read(SourcePath{paths[k], rootLengths[k]},
                                      bytes, listedTypes[k]);
              !read) {
            Report(messages, kReadFailed, read.error());
          }
          renderer.Render(bytes, messages, slot.text);
          messages.flush();
        } catch (...) {
          messages.clear();
          slot.failure = std::current_exception();
        }
      }
      if (reader.MetCold()) metCold_.store(true, std::memory_order_relaxed);
      bool awaited = false;
      {
        const std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < count; ++k) SlotOf(first + k).ready = true;
        awaited = emitted_ >= first && emitted_ < first + count;
      }
      if (awaited) handled_.notify_one();
    }
    reader.Release();
  }

  const SourcePaths& paths_;
  const DocumentSteps steps_;
  const std::size_t chunk_;
  std::mutex mutex_;
  std::condition_variable handled_;  // documents became ready
  std::condition_variable freed_;    // the window has room, or the end
  SourcePaths::Cursor cursor_;       // guarded by mutex_
  std::size_t claimed_ = 0;          // guarded by mutex_
  std::size_t emitted_ = 0;          // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::exception_ptr failure_;       // guarded by mutex_
  std::vector<Slot> slots_;
  std::atomic<bool> metCold_{false};
  std::vector<std::thread> workers_;
};

// One document after the other in this thread, as the pool emits them.
void HandleInTurn(const SourcePaths& paths, DocumentPipeline& pipeline,
                  std::ostream& out) {
  std::string bytes;
  SourceReader reader;
  ReadAhead readAhead(paths);
  bool askedAhead = false;
  SourcePaths::Cursor cursor(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto read = reader.Read(cursor.Next(), bytes, paths.ListedType(i));
        !read) {
      Report(out, kReadFailed, read.error());
    }
    // Files that were not in the page cache: the tree is cold, and the
    // files to come are asked for ahead.
    if (reader.MetCold()) StartReadAhead(readAhead, i + 1, askedAhead);
    readAhead.Reached(i);
    pipeline.Add(bytes, out);
  }
  readAhead.Stop();
  reader.Release();
}

}  // namespace

void HandleDocumentsInPool(const SourcePaths& paths, DocumentPipeline& pipeline,
                           std::ostream& out, const PoolShape& shape) {
  if (shape.workers > 0 && paths.size() > 1) {
    Pool pool(paths, pipeline.Steps(), std::max<std::size_t>(shape.window, 1));
    if (pool.Start(shape.workers, shape.startable) > 0) {
      pool.Emit(pipeline, out);
      return;
    }
  }
  HandleInTurn(paths, pipeline, out);
}

}  // namespace driver
