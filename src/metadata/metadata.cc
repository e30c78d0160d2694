#include "metadata/metadata.h"

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/builder.h"
#include "metadata/fast_scanner.h"
#include "metadata/fold.h"
#include "metadata/print.h"
#include "metadata/yaml_reader.h"

namespace metadata {
namespace {

struct Field {
  std::string_view name;  // the declared field name
  std::string RssItem::*member;
};

// In declaration order.
const Field kFields[] = {
    {"Title", &RssItem::Title},
    {"Permalink", &RssItem::Permalink},
    {"Description", &RssItem::Description},
    {"Date", &RssItem::Date},
};

// The key equal to `name`; failing that, the first key equal to it under
// simple case folding.
const Value* FindField(const Mapping& mapping, std::string_view name) {
  if (const Value* exact = mapping.Find(name)) return exact;
  for (const Mapping::Entry& entry : mapping.entries()) {
    if (EqualFoldAscii(entry.key, name)) return &entry.value;
  }
  return nullptr;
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

std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping) {
  if (!meta || meta->empty()) return {};
  TreeBuilder builder(meta->size());
  // The fast path leaves the builder untouched when it declines.
  if (!ScanSimpleFrontMatter(*meta, builder)) ReadYaml(*meta, builder);
  return builder.Finish(mapping);
}

std::expected<void, Error> DecodeRssItem(const Mapping& mapping,
                                         RssItem& item) {
  std::vector<std::string> errors;
  for (const Field& field : kFields) {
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

}  // namespace metadata
