// The two fillers of an RssItem side by side: from the mapping, and from the
// simple reader's events. Both follow one rule (UseOf) for the value a field
// finds, and one text for a field error.
#include "metadata/item_fields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "metadata/rss_fields.h"
#include "metadata/yaml/print.h"
#include "metadata/yaml/resolver.h"

namespace metadata {
namespace {

// What a field does with the value of its key.
enum class FieldUse : std::uint8_t {
  kKeep,   // null: the field keeps its value
  kFill,   // text: stored in the field
  kError,  // anything else: the field keeps its value, the error is noted
};

FieldUse UseOf(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return FieldUse::kKeep;
    case Kind::kText:
      return FieldUse::kFill;
    default:
      return FieldUse::kError;
  }
}

// The type a field error names for a value of `kind`.
std::string_view TypeName(Kind kind) {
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

std::string FieldError(std::string_view field, const Value& value) {
  std::string error = "* '";
  error += field;
  error += "' expected type 'string', got unconvertible type '";
  error += TypeName(value.kind());
  error += "', value: '";
  error += PrintValue(value);
  error += "'";
  return error;
}

// The value of the key that fills the field called `name`, or null.
const Value* FindField(const Mapping& mapping, std::string_view name) {
  const auto entries = mapping.entries();
  const std::size_t found = FindFieldKey(
      entries.size(), [&](std::size_t i) { return entries[i].key; }, name);
  return found == entries.size() ? nullptr : &entries[found].value;
}

// The kind of value a scalar event or a collection's start makes.
Kind KindOf(const Event& event) {
  switch (event.kind) {
    case EventKind::kStartSequence:
      return Kind::kSequence;
    case EventKind::kStartMapping:
      return Kind::kMapping;
    default:
      break;
  }
  switch (event.style) {
    case Style::kPlain:
      return ResolvePlain(event.text).kind;  // "<<" as a value is the text
    case Style::kFloat:
      return Kind::kFloat;
    default:
      return Kind::kText;
  }
}

// Moves `i` past the value that starts at events[i]: a scalar, or a
// collection up to its end.
std::size_t SkipValue(std::span<const Event> events, std::size_t i) {
  const EventKind kind = events[i].kind;
  if (kind != EventKind::kStartSequence && kind != EventKind::kStartMapping) {
    return i + 1;
  }
  int depth = 0;
  do {
    const EventKind k = events[i++].kind;
    if (k == EventKind::kEnd) --depth;
    if (k == EventKind::kStartSequence || k == EventKind::kStartMapping) {
      ++depth;
    }
  } while (depth != 0);
  return i;
}

}  // namespace

std::expected<void, Error> DecodeRssItem(const Mapping& mapping,
                                         RssItem& item) {
  std::vector<std::string> errors;
  for (const RssField& field : kRssFields) {
    const Value* value = FindField(mapping, field.name);
    if (value == nullptr) continue;
    switch (UseOf(value->kind())) {
      case FieldUse::kKeep:
        break;
      case FieldUse::kFill:
        (item.*field.member).assign(value->text());
        break;
      case FieldUse::kError:
        errors.push_back(FieldError(field.name, *value));
        break;
    }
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

bool FillItemFromEvents(std::span<const Event> events, RssItem& item) {
  if (events.empty()) return true;  // no mapping, nothing to fill
  // The root mapping's keys that may fill a field, each once in the order
  // first met, with the event of the latest value given to each: `events`
  // runs StartMapping, then key and value in turn, then End. A key's text is
  // as written; the few plain keys that read as null (and so are the empty
  // text) match no field either way.
  struct Entry {  // left uninitialised until used: no default members
    const Event* key;
    const Event* value;
  };
  // The simple reader gives at most 127 keys.
  Entry entries[128];
  auto keyOf = [&](std::size_t k) { return entries[k].key->text; };
  std::size_t count = 0;
  for (std::size_t i = 1; i + 1 < events.size();) {
    const Event& key = events[i];
    const Event& value = events[i + 1];
    i = SkipValue(events, i + 1);
    // Keys that can fill no field are left out: most keys of a document.
    if (!MayFillField(key.text)) continue;
    std::size_t j = 0;
    while (j < count && keyOf(j) != key.text) ++j;
    if (j == count) {
      if (count == std::size(entries)) return false;
      entries[count++].key = &key;
    }
    entries[j].value = &value;
  }

  // The value each field takes, checked for all four before any is set.
  const Event* chosen[std::size(kRssFields)] = {};
  for (std::size_t f = 0; f < std::size(kRssFields); ++f) {
    const std::size_t found = FindFieldKey(count, keyOf, kRssFields[f].name);
    if (found == count) continue;
    const Event& value = *entries[found].value;
    switch (UseOf(KindOf(value))) {
      case FieldUse::kKeep:
        break;
      case FieldUse::kFill:
        chosen[f] = &value;
        break;
      case FieldUse::kError:
        return false;  // DecodeRssItem reports it
    }
  }
  for (std::size_t f = 0; f < std::size(kRssFields); ++f) {
    if (chosen[f] != nullptr) {
      AssignScalarText(*chosen[f], item.*kRssFields[f].member);
    }
  }
  return true;
}

}  // namespace metadata
