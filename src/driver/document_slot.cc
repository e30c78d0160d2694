/*
 * Keeps a document's messages in its slot and replays them with the same write boundaries.
 * SlotBuffer appends text and records at each flush where the messages end; WriteMessages cuts
 * them there again. Empty then readies the slot for reuse.
 */
#include "driver/document_slot.h"

#include <string_view>

namespace driver {
namespace {

void Write(std::ostream& out, std::string_view text) {
  if (text.empty()) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

// What a text holds in itself, taking nothing from the heap.
const std::size_t kInlineRoom = std::string().capacity();

std::size_t HeapBytes(const std::string& text) {
  // The extra byte is the terminating null, which capacity leaves out.
  return text.capacity() > kInlineRoom ? text.capacity() + 1 : 0;
}

}  // namespace

std::streamsize SlotBuffer::xsputn(const char* s, std::streamsize n) {
  slot_->messages.append(s, static_cast<std::size_t>(n));
  return n;
}

SlotBuffer::int_type SlotBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    slot_->messages.push_back(traits_type::to_char_type(c));
  }
  return traits_type::not_eof(c);
}

int SlotBuffer::sync() {
  const std::size_t end = slot_->messages.size();
  // A flush with nothing new since the last adds no end: flushes at 5, 5 and 9 leave 5 and 9.
  if (end != (slot_->flushEnds.empty() ? 0 : slot_->flushEnds.back())) {
    slot_->flushEnds.push_back(end);
  }
  return 0;
}

std::size_t SlotBytes(const DocumentSlot& slot) {
  return HeapBytes(slot.messages) + HeapBytes(slot.text) +
         slot.flushEnds.capacity() * sizeof(std::size_t);
}

void WriteMessages(std::ostream& out, const DocumentSlot& slot) {
  const std::string_view messages = slot.messages;
  std::size_t begin = 0;
  for (const std::size_t end : slot.flushEnds) {
    Write(out, messages.substr(begin, end - begin));
    begin = end;
  }
  Write(out, messages.substr(begin));
}

void Empty(DocumentSlot& slot) {
  for (std::string* text : {&slot.messages, &slot.text}) {
    text->clear();
    // clear keeps the capacity, so it takes a swap with a new string to give the memory back.
    if (text->capacity() > kKeptRoom) std::string().swap(*text);
  }
  if (slot.flushEnds.capacity() * sizeof(std::size_t) > kKeptRoom) {
    std::vector<std::size_t>().swap(slot.flushEnds);
  }
  slot.flushEnds.clear();
  slot.failure = nullptr;
}

}  // namespace driver
