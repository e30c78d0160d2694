#include "driver/descriptor_stream.h"

#include <string_view>

#include "driver/replace/buffered_text.h"

namespace driver {
namespace {

// Writes `text` whole, or drops it where the descriptor refuses it: the
// caller goes on as if it were written.
void WriteOrDrop(int fd, std::string_view text) {
  [[maybe_unused]] const auto written =
      WriteAll(fd, text, nullptr, Writeback::kLeave);
}

}  // namespace

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  WriteOrDrop(fd_, std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char one = traits_type::to_char_type(c);
    WriteOrDrop(fd_, std::string_view(&one, 1));
  }
  return traits_type::not_eof(c);
}

}  // namespace driver
