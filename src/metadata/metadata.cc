#include "metadata/metadata.h"

#include <cstddef>
#include <string>

#include "metadata/item_fields.h"
#include "metadata/rss_fields.h"
#include "metadata/yaml/builder.h"
#include "metadata/yaml/libyaml_reader.h"
#include "metadata/yaml/simple_reader.h"

namespace metadata {
namespace {

// Builds the mapping of `meta` from the simple reader's events, or when it
// gave none (`simple` is null) from libyaml's.
std::expected<void, Error> BuildMapping(std::string_view meta,
                                        const SimpleEvents* simple,
                                        Mapping& mapping, Scratch* scratch) {
  TreeBuilder builder(meta.size(), scratch ? &scratch->tree : nullptr);
  if (simple != nullptr) {
    for (const Event& event : simple->view()) {
      if (!builder.Add(event)) break;
    }
  } else if (auto read = ReadYaml(meta, builder); !read) {
    builder.Fail(std::move(read.error()));
  }
  return builder.Finish(mapping);
}

// Empties `item` as a new one is, keeping the room of texts of ordinary size
// for the next document.
void Empty(RssItem& item) {
  constexpr std::size_t kKeptRoom = 4096;
  for (const RssField& field : kRssFields) {
    std::string& text = item.*field.member;
    if (text.capacity() > kKeptRoom) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }
}

}  // namespace

std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping, Scratch* scratch) {
  if (!meta || meta->empty()) return {};
  SimpleEvents events;
  const bool simple = ReadSimpleFrontMatter(*meta, events);
  return BuildMapping(*meta, simple ? &events : nullptr, mapping, scratch);
}

ItemDecoding DecodeItem(std::optional<std::string_view> meta,
                        Scratch& scratch) {
  RssItem& item = scratch.item;
  Empty(item);
  ItemDecoding result;
  if (!meta || meta->empty()) return result;  // nothing to decode or fill
  SimpleEvents events;
  const bool simple = ReadSimpleFrontMatter(*meta, events);
  if (simple && FillItemFromEvents(events.view(), item)) return result;
  Mapping mapping;
  if (auto decoded =
          BuildMapping(*meta, simple ? &events : nullptr, mapping, &scratch);
      !decoded) {
    result.frontMatter = std::move(decoded.error());
  }
  if (auto filled = DecodeRssItem(mapping, item); !filled) {
    result.fields = std::move(filled.error());
  }
  return result;
}

}  // namespace metadata
