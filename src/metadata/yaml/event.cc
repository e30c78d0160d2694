#include "metadata/yaml/event.h"

namespace metadata {

void AssignScalarText(const Event& event, std::string& out) {
  if (!IsEscaped(event.style)) {
    out.assign(event.text);
    return;
  }
  // A backslash in double quotes, or a quote in single quotes, stands
  // before the byte it gives (the reader passes on only \\, \" and ''):
  // the runs between such marks are copied whole.
  const std::string_view text = event.text;
  const char mark = event.style == Style::kDoubleEscaped ? '\\' : '\'';
  out.clear();
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t j = text.find(mark); j != std::string_view::npos;
       j = text.find(mark, from + 1)) {
    out.append(text.substr(from, j - from));
    from = j + 1;  // the byte after the mark starts the next run
  }
  out.append(text.substr(from));
}

}  // namespace metadata
