// For tests and the differential fuzz target only: both readers of front
// matter, and both fillers of the item, run on the same bytes, and their
// results (events, mappings, items, failures) written out in full so that
// two results compare as texts.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/builder.h"
#include "metadata/event.h"
#include "metadata/fast_scanner.h"
#include "metadata/item_fields.h"
#include "metadata/metadata.h"
#include "metadata/value.h"
#include "metadata/yaml_reader.h"
#include "rss_item.h"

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
  const std::string& text() const { return out_; }

 private:
  static constexpr std::size_t kBudget = 1 << 16;
  std::string out_;
};

// The simple reader's events of `text`, or nothing when it declines.
inline std::optional<std::string> SimpleEventsOf(std::string_view text) {
  SimpleEvents events;
  if (!ScanSimpleFrontMatter(text, events)) return std::nullopt;
  EventDump dump;
  for (const Event& event : events.view()) dump.Add(event);
  return dump.text();
}

// libyaml's events of `text`, and its failure.
inline std::string LibyamlEventsOf(std::string_view text) {
  EventDump dump;
  if (auto read = ReadYaml(text, dump); !read) dump.Fail(read.error());
  return dump.text();
}

// libyaml's events of `text` through the builder into `mapping`.
inline std::expected<void, Error> BuildWithLibyaml(std::string_view text,
                                                   Mapping& mapping) {
  TreeBuilder builder(text.size());
  if (auto read = ReadYaml(text, builder); !read) builder.Fail(read.error());
  return builder.Finish(mapping);
}

// Everything one reader made of a text, and what DecodeRssItem made of that.
struct Outcome {
  bool handled = true;  // false: the simple reader declined the text
  std::string tree;     // "key=value" lines of the root mapping
  std::string error;    // the reader's failure, empty when none
  std::string item;     // the four fields of the RssItem
  std::string itemError;
};

inline std::string ItemText(const RssItem& item) {
  return item.Title + '|' + item.Permalink + '|' + item.Description + '|' +
         item.Date;
}

// The mapping in full, and the item DecodeRssItem fills from it.
inline Outcome OutcomeOf(const std::expected<void, Error>& built,
                         const Mapping& mapping) {
  constexpr std::size_t kBudget = 1 << 16;
  Outcome out;
  if (!built) out.error = built.error().message;
  for (const Mapping::Entry& entry : mapping.entries()) {
    DumpValue(Value::Text(entry.key), out.tree, kBudget);
    out.tree += '=';
    DumpValue(entry.value, out.tree, kBudget);
    out.tree += '\n';
  }
  RssItem item;
  if (const auto r = DecodeRssItem(mapping, item); !r) {
    out.itemError = r.error().message;
  }
  out.item = ItemText(item);
  return out;
}

// The simple reader's events through the builder; `handled` is false, and
// the outcome libyaml's, when it declines.
inline Outcome ReadFast(std::string_view text) {
  SimpleEvents events;
  Mapping mapping;
  if (!ScanSimpleFrontMatter(text, events)) {
    Outcome out = OutcomeOf(BuildWithLibyaml(text, mapping), mapping);
    out.handled = false;
    return out;
  }
  TreeBuilder builder(text.size());
  for (const Event& event : events.view()) {
    if (!builder.Add(event)) break;
  }
  const auto built = builder.Finish(mapping);
  return OutcomeOf(built, mapping);
}

// The libyaml reader alone.
inline Outcome ReadLibyaml(std::string_view text) {
  Mapping mapping;
  const auto built = BuildWithLibyaml(text, mapping);
  return OutcomeOf(built, mapping);
}

// The filler from the simple reader's events alone; `handled` is false when
// the reader or the filler declines, and only `item` is filled.
inline Outcome ReadItemShortcut(std::string_view text) {
  Outcome out;
  RssItem item;
  SimpleEvents events;
  out.handled = ScanSimpleFrontMatter(text, events) &&
                FillItemFromEvents(events.view(), item);
  out.item = ItemText(item);
  return out;
}

// Whether the shortcut's item is the one the full reading of the same text
// gave, and that reading failed nowhere (the shortcut reports nothing).
inline bool ShortcutAgrees(const Outcome& shortcut, const Outcome& full) {
  return shortcut.item == full.item && full.error.empty() &&
         full.itemError.empty();
}

inline bool operator==(const Outcome& a, const Outcome& b) {
  return a.tree == b.tree && a.error == b.error && a.item == b.item &&
         a.itemError == b.itemError;
}

// Both outcomes in full, for a failure message.
inline std::string Describe(const Outcome& fast, const Outcome& slow) {
  auto one = [](const Outcome& o) {
    return "tree:\n" + o.tree + "error: " + o.error + "\nitem: " + o.item +
           "\nitem error: " + o.itemError + "\n";
  };
  return "simple reader " +
         std::string(fast.handled ? "accepted" : "declined") + ":\n" +
         one(fast) + "libyaml:\n" + one(slow);
}

}  // namespace metadata::compare
