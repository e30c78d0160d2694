#include "metadata/yaml_reader.h"

#include <yaml.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "metadata/resolver.h"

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
  std::string message = "yaml: ";
  if (const std::uint32_t line = ErrorLine(parser, text); line != 0) {
    message += "line ";
    message += std::to_string(line);
    message += ": ";
  }
  if (parser.problem != nullptr && parser.problem[0] != '\0') {
    message += parser.problem;
  } else {
    message += "unknown problem parsing YAML content";
  }
  return Error{std::move(message)};
}

std::string_view KindTag(ScalarKind kind) {
  switch (kind) {
    case ScalarKind::kNull:
      return "!!null";
    case ScalarKind::kBool:
      return "!!bool";
    case ScalarKind::kInt:
    case ScalarKind::kUint64:
      return "!!int";
    case ScalarKind::kFloat:
      return "!!float";
    case ScalarKind::kText:
      return "!!str";
    case ScalarKind::kMerge:
      return "!!merge";
  }
  return "!!str";
}

bool FeedScalar(const yaml_event_t& event, TreeBuilder& builder) {
  const auto& scalar = event.data.scalar;
  const std::string_view text(reinterpret_cast<const char*>(scalar.value),
                              scalar.length);
  const std::string_view anchor = View(scalar.anchor);
  const std::uint32_t line = LineOf(event.start_mark);
  if (scalar.tag == nullptr) {
    if (scalar.style == YAML_PLAIN_SCALAR_STYLE) {
      return builder.PlainScalar(text, line, anchor);
    }
    return builder.TextScalar(text, line, anchor);
  }
  constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";
  const std::string_view tag = View(scalar.tag);
  if (!tag.starts_with(kCorePrefix))
    return builder.TextScalar(text, line, anchor);
  const std::string_view name = tag.substr(kCorePrefix.size());
  Resolved resolved = ResolvePlain(text);
  bool fits = false;
  if (name == "null") {
    fits = resolved.kind == ScalarKind::kNull;
  } else if (name == "bool") {
    fits = resolved.kind == ScalarKind::kBool;
  } else if (name == "int") {
    fits = resolved.kind == ScalarKind::kInt ||
           resolved.kind == ScalarKind::kUint64;
  } else if (name == "float") {
    if (resolved.kind == ScalarKind::kInt) {
      resolved.kind = ScalarKind::kFloat;
      resolved.floating = static_cast<double>(resolved.integer);
    } else if (resolved.kind == ScalarKind::kUint64) {
      resolved.kind = ScalarKind::kFloat;
      resolved.floating = static_cast<double>(resolved.unsigned_integer);
    }
    fits = resolved.kind == ScalarKind::kFloat;
  } else if (name == "merge") {
    fits = resolved.kind == ScalarKind::kMerge;
  } else {
    return builder.TextScalar(text, line, anchor);  // !!str, !!binary, ...
  }
  if (!fits) {
    std::string message =
        "yaml: line " + std::to_string(line) + ": cannot decode ";
    message += KindTag(resolved.kind);
    message += " `";
    message += text.size() > 10 ? std::string(text.substr(0, 7)) + "..."
                                : std::string(text);
    message += "` as a !!";
    message += name;
    builder.Fail(Error{std::move(message)});
    return false;
  }
  return builder.Scalar(text, resolved, line, anchor);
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

void ReadYaml(std::string_view text, TreeBuilder& builder) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) {
    builder.Fail(Error{"yaml: unknown problem parsing YAML content"});
    return;
  }
  const ParserGuard parser_guard(&parser);
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(text.data()),
      text.size());
  yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  // Whether each open collection is a flow one, and how many of them are.
  std::vector<bool> open_is_flow;
  std::size_t flow_depth = 0;
  auto start = [&](bool flow, const yaml_event_t& event) {
    open_is_flow.push_back(flow);
    if (flow && ++flow_depth > kMaxFlowDepth) {
      builder.Fail(Error{"yaml: line " +
                         std::to_string(LineOf(event.start_mark)) +
                         ": flow collections nested deeper than " +
                         std::to_string(kMaxFlowDepth) + " levels"});
      return false;
    }
    return true;
  };
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      builder.Fail(SyntaxError(parser, text));
      return;
    }
    const EventGuard event_guard(&event);
    bool go_on = true;
    switch (event.type) {
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        return;
      case YAML_SCALAR_EVENT:
        go_on = FeedScalar(event, builder);
        break;
      case YAML_ALIAS_EVENT:
        go_on = builder.Alias(View(event.data.alias.anchor),
                              LineOf(event.start_mark));
        break;
      case YAML_SEQUENCE_START_EVENT:
        go_on =
            start(event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE,
                  event) &&
            builder.StartSequence(LineOf(event.start_mark),
                                  View(event.data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        go_on = start(event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE,
                      event) &&
                builder.StartMapping(LineOf(event.start_mark),
                                     View(event.data.mapping_start.anchor));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!open_is_flow.empty()) {
          if (open_is_flow.back()) --flow_depth;
          open_is_flow.pop_back();
        }
        go_on = builder.End();
        break;
      default:  // stream and document starts
        break;
    }
    if (!go_on) return;
  }
}

}  // namespace metadata
