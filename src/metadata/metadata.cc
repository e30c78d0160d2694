#include "metadata/metadata.h"

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/builder.h"
#include "metadata/fast_scanner.h"
#include "metadata/print.h"
#include "metadata/rss_fields.h"
#include "metadata/yaml_reader.h"

namespace metadata {
namespace {

// The value of the key that fills the field called `name`, or null.
const Value* FindField(const Mapping& mapping, std::string_view name) {
  const auto entries = mapping.entries();
  const std::size_t found = FindFieldKey(
      entries.size(), [&](std::size_t i) { return entries[i].key; }, name);
  return found == entries.size() ? nullptr : &entries[found].value;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "nil";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUint64:
      return "uint64";
    case Kind::kFloat:
      return "float64";
    case Kind::kText:
      return "string";
    case Kind::kSequence:
      return "sequence";
    case Kind::kMapping:
      return "mapping";
  }
  return "string";
}

}  // namespace

namespace {

// DecodeFrontMatter; `simple_shape` false when the fast scanner is known to
// decline the text, so that it is not tried again.
std::expected<void, Error> ReadFrontMatter(std::optional<std::string_view> meta,
                                           Mapping& mapping,
                                           bool simple_shape) {
  if (!meta || meta->empty()) return {};
  TreeBuilder builder(meta->size());
  // The fast path leaves the builder untouched when it declines.
  if (!simple_shape || !ScanSimpleFrontMatter(*meta, builder)) {
    ReadYaml(*meta, builder);
  }
  return builder.Finish(mapping);
}

}  // namespace

std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping) {
  return ReadFrontMatter(meta, mapping, true);
}

std::expected<void, Error> DecodeRssItem(const Mapping& mapping,
                                         RssItem& item) {
  std::vector<std::string> errors;
  for (const RssField& field : kRssFields) {
    const Value* value = FindField(mapping, field.name);
    if (value == nullptr || value->kind() == Kind::kNull) continue;
    if (value->kind() == Kind::kText) {
      (item.*field.member).assign(value->text());
      continue;
    }
    std::string error = "* '";
    error += field.name;
    error += "' expected type 'string', got unconvertible type '";
    error += KindName(value->kind());
    error += "', value: '";
    error += PrintValue(*value);
    error += "'";
    errors.push_back(std::move(error));
  }
  if (errors.empty()) return {};
  std::sort(errors.begin(), errors.end());
  std::string message = std::to_string(errors.size());
  message += " error(s) decoding:\n\n";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i != 0) message += '\n';
    message += errors[i];
  }
  return std::unexpected(Error{std::move(message)});
}

ItemDecoding DecodeItem(std::optional<std::string_view> meta, RssItem& item) {
  ItemDecoding result;
  bool simple_shape = true;
  if (meta && !meta->empty()) {
    const SimpleItem simple = ReadSimpleRssItem(*meta, item);
    if (simple == SimpleItem::kFilled) return result;
    simple_shape = simple != SimpleItem::kNotTheShape;
  }
  Mapping mapping;
  if (auto decoded = ReadFrontMatter(meta, mapping, simple_shape); !decoded) {
    result.front_matter = std::move(decoded.error());
  }
  if (auto filled = DecodeRssItem(mapping, item); !filled) {
    result.fields = std::move(filled.error());
  }
  return result;
}

}  // namespace metadata
