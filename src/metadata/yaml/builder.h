// Building the value tree of one YAML document from a stream of node events.
//
// A reader (the libyaml reader of libyaml_reader.h, or the simple reader of
// simple_reader.h) hands on its events (event.h) in document order. The builder
// resolves plain scalars (resolver.h), keeps anchors and aliases (an alias
// shares the anchored node), applies merge keys, enforces the nesting limit
// without recursion, turns the root mapping's keys into texts and collects the
// type errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "metadata/yaml/event.h"
#include "metadata/yaml/resolver.h"
#include "metadata/yaml/value.h"

namespace metadata {

class TreeBuilder final : public EventSink {
 private:
  struct Item {
    Value value;
    std::uint32_t line;
    bool mergeKey;  // a plain "<<" in a key position
  };
  struct AnchorSlot {
    Value value;
    std::uint64_t generation = 0;
    bool pending = false;  // anchored collection still open
  };
  struct Frame {
    bool mapping;
    std::uint32_t line;
    std::size_t first;  // index of the first child in items_
    AnchorSlot* anchor;
    std::uint64_t generation;
  };

 public:
  // The builder's work lists, handed from one builder to the next so that a
  // run over many documents does not allocate them anew for every one. Only
  // modest lists are kept.
  class Storage {
   private:
    friend class TreeBuilder;
    static constexpr std::size_t kMaxKept = 4096;
    std::vector<Item> items_;
    std::vector<Frame> frames_;
  };

  // Collections may nest this deep (the root collection is level 1); one
  // level more is a failure, "nesting deeper than 1000 levels". Not 10,000:
  // libyaml 0.2.5 checks every open flow level on every token, so reaching
  // depth d costs it about d*d steps before we can stop it; at 10,000
  // nested "{a: " that is close to a second, at 1,000 a few milliseconds.
  // Real front matter nests a handful of levels.
  static constexpr std::size_t kMaxDepth = 1000;

  // `sourceSize`, the size of the text being read, sizes the first block
  // of storage. The work lists come from `storage`, and go back to it, when
  // given.
  explicit TreeBuilder(std::size_t sourceSize, Storage* storage = nullptr);
  ~TreeBuilder();
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // Takes the next event (lines are 1-based source-file lines). Returns
  // false once building has failed; the reader stops then.
  bool Add(const Event& event) override;

  // Stops building with a failure the reader found (a syntax error).
  void Fail(Error error);
  bool failed() const { return failure_.has_value(); }

  // Stores the entries of the root mapping into `mapping` (a repeated key:
  // the later wins) and returns the collected type errors as one failure.
  // After a failure (syntax, nesting, alias or merge) nothing is stored and
  // that failure is returned. A document without a root node, or whose root
  // is null, stores nothing. Call once, when the root node is complete or
  // building has failed.
  std::expected<void, Error> Finish(Mapping& mapping);

 private:
  class Anchors;

  bool AddScalar(const Event& event);
  bool Scalar(std::string_view text, const Resolved& resolved,
              std::uint32_t line, std::string_view anchor);
  bool Alias(std::string_view anchor, std::uint32_t line);
  bool StartCollection(bool mapping, std::uint32_t line,
                       std::string_view anchor);
  bool End();
  bool AddValue(const Value& value, std::uint32_t line, bool mergeKey);
  AnchorSlot* DefineAnchor(std::string_view name);
  bool FailAt(std::uint32_t line, std::string_view problem);
  bool CollectMerges(const Item& item, std::vector<const MappingNode*>& out);
  const MappingNode* BuildMapping(const Frame& frame);
  bool FinishRootMapping(const Frame& frame);
  void RootKeyError(const Value& key);
  void AddRootValue(const Value& value, std::uint32_t line);

  Storage* storage_;
  std::shared_ptr<Arena> arena_;
  std::vector<Item> items_;
  std::vector<Frame> frames_;
  std::unique_ptr<Anchors> anchors_;
  std::uint64_t generation_ = 0;
  bool rootDone_ = false;

  // Scratch of BuildMapping, kept to reuse its storage.
  std::vector<MapEntry> entriesScratch_;
  std::vector<const MappingNode*> mergesScratch_;
  std::string unescaped_;  // an escaped scalar's text

  std::vector<Mapping::Entry> rootEntries_;
  std::vector<std::string> typeErrors_;
  std::optional<Error> failure_;
};

}  // namespace metadata
