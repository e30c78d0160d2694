/*
 * Builds failure messages in two forms: YamlFailure makes a finished Error from one problem, while
 * UnmarshalError returns bare text that UnmarshalErrors can list under a single heading.
 */
#include "metadata/yaml/failure.h"

namespace metadata {

Error YamlFailure(std::uint32_t line, std::string_view problem) {
  std::string text = "yaml: ";
  if (line != 0) {
    text += "line ";
    text += std::to_string(line);
    text += ": ";
  }
  text += problem;
  return Error{std::move(text)};
}

std::string Excerpt(std::string_view text) {
  std::string out = "`";
  // The cut form is itself ten bytes, so nothing longer appears between the backquotes: "hello
  // world" (11 bytes) gives "hello w...".
  if (text.size() > 10) {
    out += text.substr(0, 7);
    out += "...";
  } else {
    out += text;
  }
  out += '`';
  return out;
}

std::string UnmarshalError(std::uint32_t line, Kind kind, std::string_view text,
                           std::string_view target) {
  // No "yaml: " prefix here, and a line of 0 is printed as it is.
  std::string out = "line ";
  out += std::to_string(line);
  out += ": cannot unmarshal ";
  out += ShortTag(kind);
  if (kind != Kind::kSequence && kind != Kind::kMapping) {
    out += ' ';
    out += Excerpt(text);
  }
  out += " into ";
  out += target;
  return out;
}

Error UnmarshalErrors(std::span<const std::string> errors) {
  // With no errors, the heading alone is returned, still as an Error.
  std::string message = "yaml: unmarshal errors:";
  for (const std::string& error : errors) {
    message += "\n  ";
    message += error;
  }
  return Error{std::move(message)};
}

}  // namespace metadata
