#include "driver/descriptor_stream.h"

#include <string_view>

#include "driver/held_text.h"

namespace driver {

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  // What cannot be written is dropped: the caller goes on as if it were.
  (void)WriteAll(fd_, std::string_view(s, static_cast<std::size_t>(n)), nullptr,
                 Writeback::kLeave);
  return n;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char one = traits_type::to_char_type(c);
    (void)WriteAll(fd_, std::string_view(&one, 1), nullptr, Writeback::kLeave);
  }
  return traits_type::not_eof(c);
}

}  // namespace driver
