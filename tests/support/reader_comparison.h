// For tests and the differential fuzz target only: both readers of front
// matter run on the same bytes, and their results (events, mappings,
// failures) written out in full so that two results compare as texts.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "metadata/yaml/builder.h"
#include "metadata/yaml/event.h"
#include "metadata/yaml/libyaml_reader.h"
#include "metadata/yaml/simple_reader.h"
#include "metadata/yaml/value.h"

namespace metadata::compare {

// Writes a value with its kind, what it resolved to, its text as written
// and, for collections, its line. Stops adding once `out` holds `budget`
// bytes, so an alias bomb costs no more than that.
inline void DumpValue(const Value& value, std::string& out,
                      std::size_t budget) {
  if (out.size() >= budget) {
    out += "...";
    return;
  }
  auto text = [&](std::string_view t) {
    out += '(';
    for (const char c : t) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F || c == '\\' || c == '(' || c == ')') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      } else {
        out += c;
      }
    }
    out += ')';
  };
  char number[64];
  switch (value.kind()) {
    case Kind::kNull:
      out += "null";
      text(value.text());
      return;
    case Kind::kBool:
      out += value.boolean() ? "bool:true" : "bool:false";
      text(value.text());
      return;
    case Kind::kInt:
      std::snprintf(number, sizeof number, "int:%" PRId64, value.integer());
      out += number;
      text(value.text());
      return;
    case Kind::kUint64:
      std::snprintf(number, sizeof number, "uint64:%" PRIu64, value.uint64());
      out += number;
      text(value.text());
      return;
    case Kind::kFloat:
      if (std::isnan(value.floating())) {
        out += "float:nan";
      } else {
        std::snprintf(number, sizeof number, "float:%a", value.floating());
        out += number;
      }
      text(value.text());
      return;
    case Kind::kText:
      out += "str";
      text(value.text());
      return;
    case Kind::kSequence: {
      const SequenceNode& node = value.sequence();
      out += "seq@" + std::to_string(node.line) + "[";
      for (const Value& item : node.items) {
        DumpValue(item, out, budget);
        out += ", ";
        if (out.size() >= budget) break;
      }
      out += "]";
      return;
    }
    case Kind::kMapping: {
      const MappingNode& node = value.mapping();
      out += "map@" + std::to_string(node.line) + "{";
      for (const MapEntry& entry : node.entries) {
        DumpValue(entry.key, out, budget);
        out += ": ";
        DumpValue(entry.value, out, budget);
        out += ", ";
        if (out.size() >= budget) break;
      }
      for (const MappingNode* merged : node.merges) {
        out += "<< ";
        DumpValue(Value::Mapping(merged), out, budget);
        if (out.size() >= budget) break;
      }
      out += "}";
      return;
    }
  }
}

// The events a reader gave, one line each, escapes applied and the ends of
// collections without their line (readers may place them differently; a
// value ends where the next begins). Then the reader's failure, if any.
class EventDump final : public EventSink {
 public:
  bool Add(const Event& event) override {
    static constexpr std::string_view kKinds[] = {"scalar", "alias", "seq",
                                                  "map", "end"};
    out_ += kKinds[static_cast<int>(event.kind)];
    if (event.kind == EventKind::kScalar) {
      out_ += event.style == Style::kPlain ? " plain" : " text";
      std::string buffer;
      DumpValue(Value::Text(ScalarText(event, buffer)), out_, kBudget);
    }
    if (!event.anchor.empty()) {
      out_ += " &";
      out_ += event.anchor;
    }
    if (event.kind != EventKind::kEnd) {
      out_ += " @";
      out_ += std::to_string(event.line);
    }
    out_ += '\n';
    return out_.size() < kBudget;
  }
  void Fail(const Error& error) { out_ += "failure: " + error.message; }
  const std::string& Text() const { return out_; }

 private:
  static constexpr std::size_t kBudget = 1 << 16;
  std::string out_;
};

// The simple reader's events of `text`, or nothing when it declines.
inline std::optional<std::string> SimpleEventsOf(std::string_view text) {
  SimpleEvents events;
  if (!ReadSimpleFrontMatter(text, events)) return std::nullopt;
  EventDump dump;
  for (const Event& event : events.view()) dump.Add(event);
  return dump.Text();
}

// libyaml's events of `text`, and its failure.
inline std::string LibyamlEventsOf(std::string_view text) {
  EventDump dump;
  if (auto read = ReadYaml(text, dump); !read) dump.Fail(read.error());
  return dump.Text();
}

// libyaml's events of `text` through the builder into `mapping`.
inline std::expected<void, Error> BuildWithLibyaml(std::string_view text,
                                                   Mapping& mapping) {
  TreeBuilder builder(text.size());
  if (auto read = ReadYaml(text, builder); !read) builder.Fail(read.error());
  return builder.Finish(mapping);
}

// What one reader made of a text: the mapping, written out in full, and the
// failure.
struct Reading {
  bool handled = true;  // false: the simple reader declined the text
  Mapping mapping;
  std::string tree;   // "key=value" lines of the root mapping
  std::string error;  // the reader's failure, empty when none
};

inline Reading ReadingOf(const std::expected<void, Error>& built,
                         Mapping mapping) {
  constexpr std::size_t kBudget = 1 << 16;
  Reading out;
  if (!built) out.error = built.error().message;
  for (const Mapping::Entry& entry : mapping.entries()) {
    DumpValue(Value::Text(entry.key), out.tree, kBudget);
    out.tree += '=';
    DumpValue(entry.value, out.tree, kBudget);
    out.tree += '\n';
  }
  out.mapping = std::move(mapping);
  return out;
}

// The libyaml reader alone.
inline Reading ReadLibyaml(std::string_view text) {
  Mapping mapping;
  const auto built = BuildWithLibyaml(text, mapping);
  return ReadingOf(built, std::move(mapping));
}

// The simple reader's events through the builder; `handled` is false, and
// the reading libyaml's, when it declines.
inline Reading ReadSimple(std::string_view text) {
  SimpleEvents events;
  if (!ReadSimpleFrontMatter(text, events)) {
    Reading out = ReadLibyaml(text);
    out.handled = false;
    return out;
  }
  TreeBuilder builder(text.size());
  for (const Event& event : events.view()) {
    if (!builder.Add(event)) break;
  }
  Mapping mapping;
  const auto built = builder.Finish(mapping);
  return ReadingOf(built, std::move(mapping));
}

inline bool operator==(const Reading& a, const Reading& b) {
  return a.tree == b.tree && a.error == b.error;
}

// Both readings in full, for a failure message.
inline std::string Describe(const Reading& simple, const Reading& libyaml) {
  return "simple reader " +
         std::string(simple.handled ? "accepted" : "declined") + ":\n" +
         simple.tree + "error: " + simple.error + "\nlibyaml:\n" +
         libyaml.tree + "error: " + libyaml.error + "\n";
}

}  // namespace metadata::compare
