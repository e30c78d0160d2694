// The generic value tree that front matter is decoded into: a
// mapping with text keys whose values are null, booleans, integers, floats,
// texts, sequences and nested mappings (with keys of any kind).
//
// Values are small handles. Texts and collection nodes are stored once in an
// arena owned (shared) by the Mapping that holds them and are never changed,
// so an alias is a copy of the handle, never of the tree: a few lines that
// expand to billions of nodes stay a few nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "metadata/yaml/kind.h"

class Arena;

namespace metadata {

struct SequenceNode;
struct MappingNode;

class Value {
 public:
  Value() = default;  // null, written as the empty text

  // Scalars keep the text as written (quotes removed, escapes applied) next
  // to what it resolved to; `written` must outlive the value.
  static Value Null(std::string_view written) {
    return Value(Kind::kNull, written);
  }
  static Value Bool(bool b, std::string_view written) {
    Value v(Kind::kBool, written);
    v.u_.boolean = b;
    return v;
  }
  static Value Int(std::int64_t i, std::string_view written) {
    Value v(Kind::kInt, written);
    v.u_.integer = i;
    return v;
  }
  static Value Uint64(std::uint64_t u, std::string_view written) {
    Value v(Kind::kUint64, written);
    v.u_.unsignedInteger = u;
    return v;
  }
  static Value Float(double d, std::string_view written) {
    Value v(Kind::kFloat, written);
    v.u_.floating = d;
    return v;
  }
  static Value Text(std::string_view text) { return Value(Kind::kText, text); }
  static Value Sequence(const SequenceNode* node) {
    Value v(Kind::kSequence, {});
    v.u_.sequence = node;
    return v;
  }
  static Value Mapping(const MappingNode* node) {
    Value v(Kind::kMapping, {});
    v.u_.mapping = node;
    return v;
  }

  Kind kind() const { return kind_; }
  bool isScalar() const {
    return kind_ != Kind::kSequence && kind_ != Kind::kMapping;
  }

  bool boolean() const { return u_.boolean; }
  std::int64_t integer() const { return u_.integer; }
  std::uint64_t uint64() const { return u_.unsignedInteger; }
  double floating() const { return u_.floating; }
  // For a text, the text; for other scalars, the text as written; empty for
  // collections.
  std::string_view text() const { return {text_, size_}; }
  const SequenceNode& sequence() const { return *u_.sequence; }
  const MappingNode& mapping() const { return *u_.mapping; }

 private:
  Value(Kind kind, std::string_view text)
      : kind_(kind), size_(text.size()), text_(text.data()) {}

  Kind kind_ = Kind::kNull;
  std::size_t size_ = 0;
  const char* text_ = "";
  union {
    bool boolean;
    std::int64_t integer;
    std::uint64_t unsignedInteger;
    double floating;
    const SequenceNode* sequence;
    const MappingNode* mapping;
  } u_{.integer = 0};
};

struct SequenceNode {
  std::span<const Value> items;
  std::uint32_t line = 0;  // source-file line where the node starts
};

struct MapEntry {
  Value key;
  Value value;
};

// A nested mapping as YAML 1.1 merge keys define it: `entries` are its own
// keys, each once (a repeated key: the later wins), in the order written;
// `merges` are the mappings merged in with "<<", in priority order. A key's
// value is its own entry if there is one, else the value the first of
// `merges` gives it (looking into that one's merges in turn), and so on.
// Merged mappings are referred to, never copied.
struct MappingNode {
  std::span<const MapEntry> entries;
  std::span<const MappingNode* const> merges;
  std::uint32_t line = 0;  // source-file line where the node starts
};

// Walks the mappings merged into a mapping, each once however often it is
// merged, in priority order: a merged mapping comes before the mappings
// merged into it, and those before the merged mapping's later siblings. So
// the first walked entry for a key is the one that counts. The walk visits
// distinct nodes only: a chain of mappings each merging the previous one
// twice costs its length, not two to the power of it. One walker may run
// several times; nodes seen in an earlier run are not visited again.
class MergeWalk {
 public:
  // Calls `visit(const MappingNode&)` for each mapping reachable from
  // `sources` through merges (the sources included); stops early when
  // `visit` returns false.
  template <class Visit>
  void Run(std::span<const MappingNode* const> sources, Visit&& visit) {
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
      stack_.push_back(*it);
    }
    while (!stack_.empty()) {
      const MappingNode* node = stack_.back();
      stack_.pop_back();
      if (!visited_.insert(node).second) continue;
      if (!visit(*node)) {
        stack_.clear();
        return;
      }
      for (auto it = node->merges.rbegin(); it != node->merges.rend(); ++it) {
        stack_.push_back(*it);
      }
    }
  }

 private:
  std::vector<const MappingNode*> stack_;
  std::unordered_set<const MappingNode*> visited_;
};

// Whether two keys of a nested mapping are the same key: scalars of the same
// kind and value (floats by ==, so NaN keys are all distinct; texts by their
// bytes), collections only when they are the same node.
bool SameKey(const Value& a, const Value& b);
std::size_t KeyHash(const Value& key);

// The front-matter mapping: text keys, each once, in the order first met.
// Default-constructible and cheap to copy (copies share the stored nodes).
class Mapping {
 public:
  struct Entry {
    std::string_view key;
    Value value;
  };

  Mapping() = default;

  std::span<const Entry> entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // The value stored under exactly `key`, or null when there is none.
  const Value* Find(std::string_view key) const;

 private:
  friend class TreeBuilder;

  std::shared_ptr<const Arena> arena_;
  std::vector<Entry> entries_;
};

}  // namespace metadata
