// One document between the worker thread that handles it and the thread
// that emits it: what it wrote for standard output and its item's text.
#pragma once

#include <cstddef>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace driver {

// What one document left for the emitter: its messages, with where each
// flush ended them (so that the emitted writes are those of a run in one
// thread), its item's text, and a failure thrown while it was
// handled (out of memory), to be thrown again at its turn.
struct DocumentSlot {
  std::string messages;
  std::vector<std::size_t> flushEnds;
  std::string text;
  std::exception_ptr failure;
  bool ready = false;  // guarded by the window's mutex
};

// Gathers what a document writes on a stream into the slot attached.
class SlotBuffer final : public std::streambuf {
 public:
  void Attach(DocumentSlot& slot) { slot_ = &slot; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  DocumentSlot* slot_ = nullptr;
};

// The bytes of memory the slot holds beyond itself: what its texts and
// flush ends took from the heap, empty or not.
std::size_t SlotBytes(const DocumentSlot& slot);

// Writes the slot's messages on `out`, one write a flush, as they were
// flushed.
void WriteMessages(std::ostream& out, const DocumentSlot& slot);

// Empties the slot for its next document; what its texts took beyond
// kKeptRoom each (one long document's) is given back.
void Empty(DocumentSlot& slot);

// The memory each text of an emptied slot keeps for its next document:
// enough for an ordinary item or message, so that most slots are used
// again without taking memory.
inline constexpr std::size_t kKeptRoom = 1024;

}  // namespace driver
