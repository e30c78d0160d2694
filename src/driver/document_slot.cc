#include "driver/document_slot.h"

#include <string_view>

namespace driver {
namespace {

void Write(std::ostream& out, std::string_view text) {
  if (text.empty()) return;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

// Texts that grew past this for one long document give their memory back.
constexpr std::size_t kKeptRoom = std::size_t{64} << 10;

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
  if (end != (slot_->pieceEnds.empty() ? 0 : slot_->pieceEnds.back())) {
    slot_->pieceEnds.push_back(end);
  }
  return 0;
}

void WriteMessages(std::ostream& out, const DocumentSlot& slot) {
  const std::string_view messages = slot.messages;
  std::size_t begin = 0;
  for (const std::size_t end : slot.pieceEnds) {
    Write(out, messages.substr(begin, end - begin));
    begin = end;
  }
  Write(out, messages.substr(begin));
}

void Empty(DocumentSlot& slot) {
  for (std::string* text : {&slot.messages, &slot.text}) {
    text->clear();
    if (text->capacity() > kKeptRoom) std::string().swap(*text);
  }
  slot.pieceEnds.clear();
  slot.failure = nullptr;
}

}  // namespace driver
