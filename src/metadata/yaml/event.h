// The events a YAML reader hands on, in document order, for a document's
// root node and the nodes within it: the one vocabulary between the readers
// (the libyaml reader, the simple reader) and what takes their events (the
// tree builder, the item filler, the tests that compare readers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace metadata {

enum class EventKind : std::uint8_t {
  kScalar,
  kAlias,
  kStartSequence,
  kStartMapping,
  kEnd,  // of the innermost open sequence or mapping
};

// How a scalar's text is read.
enum class Style : std::uint8_t {
  kPlain,          // resolved by the plain rules (resolver.h)
  kText,           // text whatever it holds (quoted, block, tagged !!str)
  kSingleEscaped,  // single-quoted text that still holds '' for each quote
  kDoubleEscaped,  // double-quoted text that still holds \\ and \" escapes
  kFloat,          // tagged !!float, reading as a number: kept as a float
};

// Texts point into the reader's input or buffers, valid while the event is
// handled (the simple reader's, as long as its input).
struct Event {
  EventKind kind;
  Style style;              // scalars only
  std::uint32_t line;       // 1-based, counted from the first line of the input
  std::string_view text;    // a scalar's text
  std::string_view anchor;  // the anchor the node defines, or an alias names
};

// Takes the events of one document; Add returns false to stop the reader
// (what takes them has failed).
class EventSink {
 public:
  virtual bool Add(const Event& event) = 0;

 protected:
  ~EventSink() = default;
};

constexpr bool IsEscaped(Style style) {
  return style == Style::kSingleEscaped || style == Style::kDoubleEscaped;
}

// Stores a scalar's text, escapes applied, in `out`.
void AssignScalarText(const Event& event, std::string& out);

// A scalar's text with its escapes applied: `event.text` itself when it
// holds none, else `buffer` filled with it.
inline std::string_view ScalarText(const Event& event, std::string& buffer) {
  if (!IsEscaped(event.style)) return event.text;
  AssignScalarText(event, buffer);
  return buffer;
}

}  // namespace metadata
