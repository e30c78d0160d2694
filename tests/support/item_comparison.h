// For tests and the differential fuzz target only: both routes from front
// matter to the RssItem, the mapping built from either reader and the
// filler from the simple reader's events, run on the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "metadata/item_fields.h"
#include "metadata/metadata.h"
#include "metadata/yaml/simple_reader.h"
#include "rss_item.h"
#include "support/reader_comparison.h"

namespace metadata::compare {

// A reading, and what DecodeRssItem made of its mapping.
struct Outcome {
  bool handled = true;  // false: the simple reader or the filler declined
  std::string tree;
  std::string error;
  std::string item;  // the four fields of the RssItem
  std::string itemError;
};

inline std::string ItemText(const RssItem& item) {
  return item.Title + '|' + item.Permalink + '|' + item.Description + '|' +
         item.Date;
}

inline Outcome WithItem(const Reading& reading) {
  Outcome out{reading.handled, reading.tree, reading.error, {}, {}};
  RssItem item;
  if (const auto r = DecodeRssItem(reading.mapping, item); !r) {
    out.itemError = r.error().message;
  }
  out.item = ItemText(item);
  return out;
}

// The simple reader's mapping and its item (libyaml's when it declines).
inline Outcome DecodeSimple(std::string_view text) {
  return WithItem(ReadSimple(text));
}

// libyaml's mapping and its item.
inline Outcome DecodeLibyaml(std::string_view text) {
  return WithItem(ReadLibyaml(text));
}

// The filler from the simple reader's events alone; `handled` is false when
// the reader or the filler declines, and only `item` is filled.
inline Outcome FillFromEvents(std::string_view text) {
  Outcome out;
  RssItem item;
  SimpleEvents events;
  out.handled = ReadSimpleFrontMatter(text, events) &&
                FillItemFromEvents(events.view(), item);
  out.item = ItemText(item);
  return out;
}

// Whether the filler's item is the one the full reading of the same text
// gave, and that reading failed nowhere (the filler reports nothing).
inline bool FillerAgrees(const Outcome& filler, const Outcome& full) {
  return filler.item == full.item && full.error.empty() &&
         full.itemError.empty();
}

inline bool operator==(const Outcome& a, const Outcome& b) {
  return a.tree == b.tree && a.error == b.error && a.item == b.item &&
         a.itemError == b.itemError;
}

// Both outcomes in full, for a failure message.
inline std::string Describe(const Outcome& simple, const Outcome& libyaml) {
  auto one = [](const Outcome& o) {
    return "tree:\n" + o.tree + "error: " + o.error + "\nitem: " + o.item +
           "\nitem error: " + o.itemError + "\n";
  };
  return "simple reader " +
         std::string(simple.handled ? "accepted" : "declined") + ":\n" +
         one(simple) + "libyaml:\n" + one(libyaml);
}

}  // namespace metadata::compare
