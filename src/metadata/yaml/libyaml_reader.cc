#include "metadata/yaml/libyaml_reader.h"

#include <yaml.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "metadata/yaml/failure.h"
#include "metadata/yaml/resolver.h"

namespace metadata {
namespace {

std::uint32_t LineOf(const yaml_mark_t& mark) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  return mark.line >= kMax ? static_cast<std::uint32_t>(kMax)
                           : static_cast<std::uint32_t>(mark.line + 1);
}

std::string_view View(const yaml_char_t* text) {
  return text == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(text));
}

// The line of the syntax error, 0 when none is known.
//
// Scanner and parser errors carry problem_mark, the place where libyaml
// found the problem (0-based line; `text` starts on the source file's line
// 1, so line+1 is the source-file line). context_mark, where the enclosing
// construct began ("while parsing a block mapping"), is not used: the
// problem text describes what is wrong at problem_mark. Reader errors
// (malformed UTF-8, control characters) carry a byte offset instead; their
// line is one more than the line breaks before it. Memory errors have no
// place.
std::uint32_t ErrorLine(const yaml_parser_t& parser, std::string_view text) {
  switch (parser.error) {
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR:
      return LineOf(parser.problem_mark);
    case YAML_READER_ERROR: {
      const std::size_t end = parser.problem_offset < text.size()
                                  ? parser.problem_offset
                                  : text.size();
      std::uint32_t line = 1;
      for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() ||
                                                    text[i + 1] != '\n'))) {
          ++line;
        }
      }
      return line;
    }
    default:
      return 0;
  }
}

Error SyntaxError(const yaml_parser_t& parser, std::string_view text) {
  const bool described = parser.problem != nullptr && parser.problem[0] != '\0';
  return YamlFailure(ErrorLine(parser, text),
                     described ? std::string_view(parser.problem)
                               : "unknown problem parsing YAML content");
}

// The event of a scalar: its style, and for a tag the rules of that tag.
std::expected<Event, Error> ScalarEvent(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  Event out{EventKind::kScalar, Style::kText, LineOf(event.start_mark),
            std::string_view(reinterpret_cast<const char*>(scalar.value),
                             scalar.length),
            View(scalar.anchor)};
  if (scalar.tag == nullptr) {
    if (scalar.style == YAML_PLAIN_SCALAR_STYLE) out.style = Style::kPlain;
    return out;
  }
  constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";
  const std::string_view tag = View(scalar.tag);
  if (!tag.starts_with(kCorePrefix)) return out;
  const std::string_view name = tag.substr(kCorePrefix.size());
  const Resolved resolved = ResolvePlain(out.text);
  const bool number =
      resolved.kind == Kind::kInt || resolved.kind == Kind::kUint64;
  bool fits = false;
  if (name == "null") {
    fits = resolved.kind == Kind::kNull;
  } else if (name == "bool") {
    fits = resolved.kind == Kind::kBool;
  } else if (name == "int") {
    fits = number;
  } else if (name == "float") {
    fits = number || resolved.kind == Kind::kFloat;
  } else if (name == "merge") {
    fits = resolved.mergeKey;
  } else {
    return out;  // !!str, !!binary, ...: the text
  }
  if (!fits) {
    std::string problem = "cannot decode ";
    problem += resolved.mergeKey ? "!!merge" : ShortTag(resolved.kind);
    problem += ' ';
    problem += Excerpt(out.text);
    problem += " as a !!";
    problem += name;
    return std::unexpected(YamlFailure(out.line, problem));
  }
  // The plain rules give the tag's value; a !!float keeps a number a float.
  out.style = name == "float" ? Style::kFloat : Style::kPlain;
  return out;
}

class ParserGuard {
 public:
  explicit ParserGuard(yaml_parser_t* parser) : parser_(parser) {}
  ~ParserGuard() { yaml_parser_delete(parser_); }
  ParserGuard(const ParserGuard&) = delete;
  ParserGuard& operator=(const ParserGuard&) = delete;

 private:
  yaml_parser_t* parser_;
};

class EventGuard {
 public:
  explicit EventGuard(yaml_event_t* event) : event_(event) {}
  ~EventGuard() { yaml_event_delete(event_); }
  EventGuard(const EventGuard&) = delete;
  EventGuard& operator=(const EventGuard&) = delete;

 private:
  yaml_event_t* event_;
};

}  // namespace

// libyaml re-examines every open flow collection ("[" or "{") for each
// token it reads, so a long text inside deep flow nesting costs depth times
// length. Real front matter nests a few levels; beyond this many open flow
// collections the reading stops.
constexpr std::size_t kMaxFlowDepth = 64;

std::expected<void, Error> ReadYaml(std::string_view text, EventSink& sink) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) {
    return std::unexpected(
        YamlFailure(0, "unknown problem parsing YAML content"));
  }
  const ParserGuard parserGuard(&parser);
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(text.data()),
      text.size());
  yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  // Whether each open collection is a flow one, and how many of them are.
  std::vector<bool> openIsFlow;
  std::size_t flowDepth = 0;
  auto start = [&](EventKind kind, bool flow, const yaml_event_t& event,
                   const yaml_char_t* anchor) -> std::expected<Event, Error> {
    const std::uint32_t line = LineOf(event.start_mark);
    openIsFlow.push_back(flow);
    if (flow && ++flowDepth > kMaxFlowDepth) {
      return std::unexpected(
          YamlFailure(line, "flow collections nested deeper than " +
                                std::to_string(kMaxFlowDepth) + " levels"));
    }
    return Event{kind, Style::kPlain, line, {}, View(anchor)};
  };
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      return std::unexpected(SyntaxError(parser, text));
    }
    const EventGuard eventGuard(&event);
    std::expected<Event, Error> next;
    switch (event.type) {
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        return {};
      case YAML_SCALAR_EVENT:
        next = ScalarEvent(event);
        break;
      case YAML_ALIAS_EVENT:
        next = Event{EventKind::kAlias,
                     Style::kPlain,
                     LineOf(event.start_mark),
                     {},
                     View(event.data.alias.anchor)};
        break;
      case YAML_SEQUENCE_START_EVENT:
        next =
            start(EventKind::kStartSequence,
                  event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE,
                  event, event.data.sequence_start.anchor);
        break;
      case YAML_MAPPING_START_EVENT:
        next = start(EventKind::kStartMapping,
                     event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE,
                     event, event.data.mapping_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!openIsFlow.empty()) {
          if (openIsFlow.back()) --flowDepth;
          openIsFlow.pop_back();
        }
        next = Event{
            EventKind::kEnd, Style::kPlain, LineOf(event.start_mark), {}, {}};
        break;
      default:  // stream and document starts
        continue;
    }
    if (!next) return std::unexpected(std::move(next.error()));
    if (!sink.Add(*next)) return {};
  }
}

}  // namespace metadata
