#include "metadata/metadata.h"

#include <span>

#include "metadata/item_fields.h"
#include "metadata/yaml/builder.h"
#include "metadata/yaml/fast_scanner.h"
#include "metadata/yaml/libyaml_reader.h"

namespace metadata {
namespace {

// Builds the mapping of `meta` from the simple reader's events, or when it
// gave none (`simple` is null) from libyaml's.
std::expected<void, Error> BuildMapping(std::string_view meta,
                                        const SimpleEvents* simple,
                                        Mapping& mapping) {
  TreeBuilder builder(meta.size());
  if (simple != nullptr) {
    for (const Event& event : simple->view()) {
      if (!builder.Add(event)) break;
    }
  } else if (auto read = ReadYaml(meta, builder); !read) {
    builder.Fail(std::move(read.error()));
  }
  return builder.Finish(mapping);
}

}  // namespace

std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping) {
  if (!meta || meta->empty()) return {};
  SimpleEvents events;
  const bool simple = ScanSimpleFrontMatter(*meta, events);
  return BuildMapping(*meta, simple ? &events : nullptr, mapping);
}

ItemDecoding DecodeItem(std::optional<std::string_view> meta, RssItem& item) {
  ItemDecoding result;
  if (!meta || meta->empty()) return result;  // nothing to decode or fill
  SimpleEvents events;
  const bool simple = ScanSimpleFrontMatter(*meta, events);
  if (simple && FillItemFromEvents(events.view(), item)) return result;
  Mapping mapping;
  if (auto decoded = BuildMapping(*meta, simple ? &events : nullptr, mapping);
      !decoded) {
    result.frontMatter = std::move(decoded.error());
  }
  if (auto filled = DecodeRssItem(mapping, item); !filled) {
    result.fields = std::move(filled.error());
  }
  return result;
}

}  // namespace metadata
