// For tests and the differential fuzz target: both readers of front matter
// run on the same bytes, and their results written out in full so that two
// results compare as texts.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "metadata/builder.h"
#include "metadata/fast_scanner.h"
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

// Everything one reader made of a text, and what DecodeRssItem made of that.
struct Outcome {
  bool handled = true;  // false: the fast path declined the text
  std::string tree;     // "key=value" lines of the root mapping
  std::string error;    // the reader's failure, empty when none
  std::string item;     // the four fields of the RssItem
  std::string item_error;
};

inline std::string ItemText(const RssItem& item) {
  return item.Title + '|' + item.Permalink + '|' + item.Description + '|' +
         item.Date;
}

inline Outcome Finish(TreeBuilder& builder) {
  constexpr std::size_t kBudget = 1 << 16;
  Outcome out;
  Mapping mapping;
  if (const auto r = builder.Finish(mapping); !r) out.error = r.error().message;
  for (const Mapping::Entry& entry : mapping.entries()) {
    DumpValue(Value::Text(entry.key), out.tree, kBudget);
    out.tree += '=';
    DumpValue(entry.value, out.tree, kBudget);
    out.tree += '\n';
  }
  RssItem item;
  if (const auto r = DecodeRssItem(mapping, item); !r) {
    out.item_error = r.error().message;
  }
  out.item = ItemText(item);
  return out;
}

// The fast path alone; `handled` is false when it declines.
inline Outcome ReadFast(std::string_view text) {
  TreeBuilder builder(text.size());
  if (!ScanSimpleFrontMatter(text, builder)) {
    // A declined text must leave the builder as new: it still reads the
    // text as if fresh.
    ReadYaml(text, builder);
    Outcome out = Finish(builder);
    out.handled = false;
    return out;
  }
  return Finish(builder);
}

// The libyaml path alone.
inline Outcome ReadLibyaml(std::string_view text) {
  TreeBuilder builder(text.size());
  ReadYaml(text, builder);
  return Finish(builder);
}

// The shortcut from front matter to the RssItem alone; `handled` is false
// when it declines, and only `item` is filled.
inline Outcome ReadItemShortcut(std::string_view text) {
  Outcome out;
  RssItem item;
  out.handled = ReadSimpleRssItem(text, item) == SimpleItem::kFilled;
  out.item = ItemText(item);
  return out;
}

// Whether the shortcut's item is the one the full reading of the same text
// gave, and that reading failed nowhere (the shortcut reports nothing).
inline bool ShortcutAgrees(const Outcome& shortcut, const Outcome& full) {
  return shortcut.item == full.item && full.error.empty() &&
         full.item_error.empty();
}

inline bool operator==(const Outcome& a, const Outcome& b) {
  return a.tree == b.tree && a.error == b.error && a.item == b.item &&
         a.item_error == b.item_error;
}

// Both outcomes in full, for a failure message.
inline std::string Describe(const Outcome& fast, const Outcome& slow) {
  auto one = [](const Outcome& o) {
    return "tree:\n" + o.tree + "error: " + o.error + "\nitem: " + o.item +
           "\nitem error: " + o.item_error + "\n";
  };
  return "fast path " + std::string(fast.handled ? "accepted" : "declined") +
         ":\n" + one(fast) + "libyaml:\n" + one(slow);
}

}  // namespace metadata::compare
