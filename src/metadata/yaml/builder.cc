/*
 * Turns a stream of node events into a tree of arena-held values without recursion. Finished nodes
 * wait on one flat stack, items_, and each open collection is a frame that remembers where its
 * children begin. The end of a nested collection takes its children off, builds one node and adds
 * that to the parent frame as a single child. Add takes the events in order, then Finish hands the
 * root entries to the caller's mapping. The first failure sticks and blocks all further building,
 * while type errors are gathered as texts and leave the other entries stored.
 */
#include "metadata/yaml/builder.h"

#include <cmath>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>

#include "arena.h"
#include "metadata/yaml/failure.h"
#include "metadata/yaml/key_index.h"

namespace metadata {
namespace {

constexpr std::string_view kMappingTarget = "the front matter's mapping";
constexpr std::string_view kKeyTarget = "string";
constexpr std::string_view kMergeProblem =
    "map merge requires a mapping or a sequence of mappings as the value";

struct ValueHash {
  std::size_t operator()(const Value& v) const { return KeyHash(v); }
};
struct ValueEq {
  bool operator()(const Value& a, const Value& b) const {
    return SameKey(a, b);
  }
};
// NaN keys are marked as not indexable, so {.nan: g, .NaN: h} keeps two entries.
struct ValueIndexable {
  bool operator()(const Value& v) const {
    return v.kind() != Kind::kFloat || !std::isnan(v.floating());
  }
};
struct AlwaysIndexable {
  bool operator()(std::string_view) const { return true; }
};
using ValueIndex = KeyIndex<Value, ValueHash, ValueEq, ValueIndexable>;
using TextIndex = KeyIndex<std::string_view, std::hash<std::string_view>,
                           std::equal_to<std::string_view>, AlwaysIndexable>;

// Room for the texts of a document of `sourceSize` bytes, and some nodes,
// in one block; larger documents grow by further blocks.
std::size_t FirstBlockSize(std::size_t sourceSize) {
  constexpr std::size_t kCap = std::size_t{1} << 20;
  // A source of 1000 bytes asks for 1000 + 500 + 256 = 1756 bytes; from about 700 KB on, the cap
  // of 1 MiB applies.
  const std::size_t want = sourceSize + sourceSize / 2 + 256;
  return want < kCap ? want : kCap;
}

// The text of a key of the root mapping: scalars as written, null as the
// empty text; collections have none.
bool RootKeyText(const Value& key, std::string_view& text) {
  switch (key.kind()) {
    case Kind::kNull:
      text = {};
      return true;
    case Kind::kSequence:
    case Kind::kMapping:
      return false;
    default:
      text = key.text();
      return true;
  }
}

// Only collections carry a line of their own. For a scalar the caller passes a fallback, such as
// the line of the sequence around it.
std::uint32_t NodeLine(const Value& v, std::uint32_t otherwise) {
  if (v.kind() == Kind::kSequence) return v.sequence().line;
  if (v.kind() == Kind::kMapping) return v.mapping().line;
  return otherwise;
}

}  // namespace

class TreeBuilder::Anchors {
 public:
  // An unordered_map does not move its elements when it rehashes, so open frames can hold
  // AnchorSlot pointers while more anchors are defined. Slots are not erased either.
  std::unordered_map<std::string, AnchorSlot> slots;
};

TreeBuilder::TreeBuilder(std::size_t sourceSize, Storage* storage)
    : storage_(storage),
      arena_(std::make_shared<Arena>(FirstBlockSize(sourceSize))) {
  if (storage_ != nullptr) {
    // Swapping takes over the capacity left by an earlier builder; the clear() calls below keep
    // that capacity.
    items_.swap(storage_->items_);
    frames_.swap(storage_->frames_);
    items_.clear();
    frames_.clear();
  }
  items_.reserve(32);
  frames_.reserve(8);
}

TreeBuilder::~TreeBuilder() {
  if (storage_ == nullptr) return;
  // A list that grew past kMaxKept dies with this builder, so one huge document does not hold its
  // memory for the rest of a run.
  if (items_.capacity() <= Storage::kMaxKept) {
    items_.clear();
    storage_->items_.swap(items_);
  }
  if (frames_.capacity() <= Storage::kMaxKept) {
    frames_.clear();
    storage_->frames_.swap(frames_);
  }
}

bool TreeBuilder::FailAt(std::uint32_t line, std::string_view problem) {
  Fail(YamlFailure(line, problem));
  return false;
}

void TreeBuilder::Fail(Error error) {
  // The first failure is the one reported; later ones are dropped.
  if (!failure_) failure_ = std::move(error);
}

TreeBuilder::AnchorSlot* TreeBuilder::DefineAnchor(std::string_view name) {
  if (!anchors_) anchors_ = std::make_unique<Anchors>();
  AnchorSlot& slot = anchors_->slots[std::string(name)];
  // A name defined again reuses its slot, and the new generation tells a collection still open
  // under that name that the slot is no longer its own. In `&x [&x in, *x]` the inner scalar
  // raises the generation from 1 to 2 and clears pending, so *x finds "in".
  slot.generation = ++generation_;
  slot.pending = false;
  return &slot;
}

bool TreeBuilder::Add(const Event& event) {
  switch (event.kind) {
    case EventKind::kScalar:
      return AddScalar(event);
    case EventKind::kAlias:
      return Alias(event.anchor, event.line);
    case EventKind::kStartSequence:
      return StartCollection(false, event.line, event.anchor);
    case EventKind::kStartMapping:
      return StartCollection(true, event.line, event.anchor);
    case EventKind::kEnd:
      return End();
  }
  return false;
}

bool TreeBuilder::AddScalar(const Event& event) {
  // unescaped_ is reused from scalar to scalar, so the text must be copied into the arena, which
  // Scalar does, before the next event arrives.
  const std::string_view text = ScalarText(event, unescaped_);
  Resolved resolved;  // text
  // Other styles, such as a quoted scalar, keep the default and stay text, whatever they look
  // like.
  if (event.style == Style::kPlain) {
    resolved = ResolvePlain(text);
  } else if (event.style == Style::kFloat) {
    // The reader passes on only texts that read as numbers.
    resolved = ResolvePlain(text);
    // The text 2 resolves to an integer and becomes 2.0 here, while the value still keeps "2" as
    // its written text.
    if (resolved.kind == Kind::kInt) {
      resolved.kind = Kind::kFloat;
      resolved.floating = static_cast<double>(resolved.integer);
    } else if (resolved.kind == Kind::kUint64) {
      resolved.kind = Kind::kFloat;
      resolved.floating = static_cast<double>(resolved.unsignedInteger);
    }
  }
  return Scalar(text, resolved, event.line, event.anchor);
}

bool TreeBuilder::Scalar(std::string_view text, const Resolved& resolved,
                         std::uint32_t line, std::string_view anchor) {
  if (failed()) return false;
  const std::string_view stored = arena_->CopyText(text);
  Value value;
  bool mergeKey = false;
  switch (resolved.kind) {
    case Kind::kNull:
      value = Value::Null(stored);
      break;
    case Kind::kBool:
      value = Value::Bool(resolved.boolean, stored);
      break;
    case Kind::kInt:
      value = Value::Int(resolved.integer, stored);
      break;
    case Kind::kUint64:
      value = Value::Uint64(resolved.unsignedInteger, stored);
      break;
    case Kind::kFloat:
      value = Value::Float(resolved.floating, stored);
      break;
    default:
      value = Value::Text(stored);
      // The merge key merges only as a key; anywhere else it is the text.
      mergeKey = resolved.mergeKey;
      break;
  }
  if (!anchor.empty()) DefineAnchor(anchor)->value = value;
  return AddValue(value, line, mergeKey);
}

bool TreeBuilder::Alias(std::string_view anchor, std::uint32_t line) {
  if (failed()) return false;
  AnchorSlot* slot = nullptr;
  if (anchors_) {
    const auto it = anchors_->slots.find(std::string(anchor));
    if (it != anchors_->slots.end()) slot = &it->second;
  }
  if (slot == nullptr) {
    return FailAt(line,
                  "unknown anchor '" + std::string(anchor) + "' referenced");
  }
  // The anchored collection is still open, so this alias lies inside it. Accepting it would make a
  // cycle, and its value is not built yet anyway.
  if (slot->pending) {
    return FailAt(line,
                  "anchor '" + std::string(anchor) + "' value contains itself");
  }
  // An alias is never a merge key, even when the anchored scalar was a plain "<<" in a key
  // position.
  return AddValue(slot->value, line, false);
}

bool TreeBuilder::StartCollection(bool mapping, std::uint32_t line,
                                  std::string_view anchor) {
  if (failed()) return false;
  // AddValue makes the same check for scalars and aliases. A collection has to be refused at its
  // start, before its children arrive.
  if (frames_.empty() && rootDone_) {
    return FailAt(line, "more than one root node");
  }
  // Checked before the push, so the frame for level 1000 is accepted and the one for level 1001
  // fails.
  if (frames_.size() >= kMaxDepth) {
    return FailAt(
        line, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  Frame frame{mapping, line, items_.size(), nullptr, 0};
  if (!anchor.empty()) {
    frame.anchor = DefineAnchor(anchor);
    // Must be set after DefineAnchor, which clears it. End clears it again once the node exists.
    frame.anchor->pending = true;
    frame.generation = frame.anchor->generation;
  }
  frames_.push_back(frame);
  return true;
}

bool TreeBuilder::End() {
  if (failed()) return false;
  if (frames_.empty()) {
    return FailAt(0, "end of a collection that was not started");
  }
  // A copy, because the frame is still needed after pop_back.
  const Frame frame = frames_.back();
  Value value;
  if (frame.mapping) {
    // The root mapping gets no MappingNode: its entries go to rootEntries_ with texts as keys, and
    // there is no parent to add it to.
    if (frames_.size() == 1) {
      const bool ok = FinishRootMapping(frame);
      items_.resize(frame.first);
      frames_.pop_back();
      rootDone_ = true;
      return ok;
    }
    const MappingNode* node = BuildMapping(frame);
    if (node == nullptr) return false;
    value = Value::Mapping(node);
  } else {
    const std::size_t count = items_.size() - frame.first;
    std::span<const Value> items;
    if (count != 0) {
      // Items also carry a line and a merge flag, so the values are picked out one by one instead
      // of being copied as a block by CopyArray.
      auto* array = static_cast<Value*>(
          arena_->Allocate(count * sizeof(Value), alignof(Value)));
      for (std::size_t i = 0; i < count; ++i) {
        new (array + i) Value(items_[frame.first + i].value);
      }
      items = {array, count};
    }
    value = Value::Sequence(arena_->New(SequenceNode{items, frame.line}));
  }
  // The children and the frame must be gone before AddValue runs, or the new node would be added
  // to the collection it was built from.
  items_.resize(frame.first);
  frames_.pop_back();
  // If the name was defined again inside this collection, the slot belongs to that later anchor
  // and is left alone.
  if (frame.anchor != nullptr && frame.anchor->generation == frame.generation) {
    frame.anchor->value = value;
    frame.anchor->pending = false;
  }
  return AddValue(value, frame.line, false);
}

bool TreeBuilder::AddValue(const Value& value, std::uint32_t line,
                           bool mergeKey) {
  if (frames_.empty()) {
    if (rootDone_) return FailAt(line, "more than one root node");
    AddRootValue(value, line);
    return true;
  }
  const Frame& top = frames_.back();
  // Children of a mapping alternate between key and value, so an even number of them so far means
  // that this one is a key.
  const bool keyPosition = top.mapping && (items_.size() - top.first) % 2 == 0;
  items_.push_back(Item{value, line, mergeKey && keyPosition});
  return true;
}

void TreeBuilder::AddRootValue(const Value& value, std::uint32_t line) {
  rootDone_ = true;
  // A null document adds nothing; a root mapping is finished by End.
  if (value.kind() == Kind::kNull || value.kind() == Kind::kMapping) return;
  // A root scalar or sequence is a type error, not a failure: Add still returns true, and Finish
  // reports it.
  typeErrors_.push_back(
      UnmarshalError(line, value.kind(), value.text(), kMappingTarget));
}

// Appends the mappings to merge in source order, which decides who wins. Sequences are not
// flattened, so a sequence inside the sequence fails, and the merges of a collected mapping are
// not followed here.
bool TreeBuilder::CollectMerges(const Item& item,
                                std::vector<const MappingNode*>& out) {
  const Value& value = item.value;
  if (value.kind() == Kind::kMapping) {
    out.push_back(&value.mapping());
    return true;
  }
  if (value.kind() != Kind::kSequence) {
    return FailAt(item.line, kMergeProblem);
  }
  const SequenceNode& sequence = value.sequence();
  for (const Value& element : sequence.items) {
    if (element.kind() != Kind::kMapping) {
      return FailAt(NodeLine(element, sequence.line), kMergeProblem);
    }
    out.push_back(&element.mapping());
  }
  return true;
}

// Keys of nested mappings are compared as resolved values, so 1 and 0x1 are one key. Merged
// mappings are kept as pointers and not expanded, so a mapping merged in many places stays one
// node. Returns null after a failure, when End leaves the stacks as they are.
const MappingNode* TreeBuilder::BuildMapping(const Frame& frame) {
  entriesScratch_.clear();
  mergesScratch_.clear();
  ValueIndex index;
  const std::size_t end = items_.size();
  for (std::size_t i = frame.first; i < end; i += 2) {
    const Item& key = items_[i];
    // With an odd number of items the last key has no partner and gets a default Value on its own
    // line.
    const Item value =
        i + 1 < end ? items_[i + 1] : Item{Value(), key.line, false};
    if (key.mergeKey) {
      if (!CollectMerges(value, mergesScratch_)) return nullptr;
      continue;
    }
    const std::size_t found = index.Find(
        key.value, entriesScratch_.size(),
        [&](std::size_t j) -> const Value& { return entriesScratch_[j].key; });
    if (found != ValueIndex::kNone) {
      entriesScratch_[found] = MapEntry{key.value, value.value};  // later wins
    } else {
      // Added must come before push_back, while size() is still the position the new entry will
      // take.
      index.Added(key.value, entriesScratch_.size());
      entriesScratch_.push_back(MapEntry{key.value, value.value});
    }
  }
  // The scratch lists are overwritten by the next mapping, so the node gets its own arrays.
  // Sharing them is possible because a nested mapping is finished before its parent's BuildMapping
  // starts.
  const MappingNode node{arena_->CopyArray<MapEntry>(entriesScratch_),
                         arena_->CopyArray<const MappingNode*>(mergesScratch_),
                         frame.line};
  return arena_->New(node);
}

void TreeBuilder::RootKeyError(const Value& key) {
  typeErrors_.push_back(
      UnmarshalError(NodeLine(key, 0), key.kind(), {}, kKeyTarget));
}

// Root keys are compared by their written text, so 1 and 0x1 stay apart. A collection as a key
// costs only its own entry and a type error; just a bad merge value returns false.
bool TreeBuilder::FinishRootMapping(const Frame& frame) {
  rootEntries_.reserve(rootEntries_.size() + (items_.size() - frame.first) / 2);
  TextIndex index;
  auto store = [&](std::string_view key, const Value& value, bool replace) {
    const std::size_t found =
        index.Find(key, rootEntries_.size(),
                   [&](std::size_t j) { return rootEntries_[j].key; });
    if (found == TextIndex::kNone) {
      index.Added(key, rootEntries_.size());
      rootEntries_.push_back(Mapping::Entry{key, value});
    } else if (replace) {
      rootEntries_[found].value = value;
    }
  };
  // Merged entries are stored only where no entry is yet (explicit keys
  // replace whatever is there), so explicit keys win wherever they stand,
  // and the first merged mapping to give a key wins over later ones.
  std::optional<MergeWalk> walk;
  std::vector<const MappingNode*> sources;
  const std::size_t end = items_.size();
  for (std::size_t i = frame.first; i < end; i += 2) {
    const Item& key = items_[i];
    const Item value =
        i + 1 < end ? items_[i + 1] : Item{Value(), key.line, false};
    if (key.mergeKey) {
      sources.clear();
      if (!CollectMerges(value, sources)) return false;
      // Created at the first merge key and then used for the later ones too.
      if (!walk) walk.emplace();
      walk->Run(sources, [&](const MappingNode& node) {
        for (const MapEntry& entry : node.entries) {
          std::string_view text;
          if (RootKeyText(entry.key, text)) {
            store(text, entry.value, false);
          } else {
            RootKeyError(entry.key);
          }
        }
        return true;
      });
      continue;
    }
    std::string_view text;
    if (!RootKeyText(key.value, text)) {
      RootKeyError(key.value);
      continue;
    }
    store(text, value.value, true);
  }
  return true;
}

std::expected<void, Error> TreeBuilder::Finish(Mapping& mapping) {
  if (!failure_ && !frames_.empty()) {
    FailAt(0, "document ended inside an open collection");
  }
  if (failure_) return std::unexpected(*failure_);
  if (mapping.entries_.empty()) {
    mapping.arena_ = arena_;
    mapping.entries_ = std::move(rootEntries_);
  } else if (!rootEntries_.empty()) {
    // Entries stored earlier still point into the old arena, so the new one keeps it alive. The
    // old pointer has to be handed over before mapping.arena_ is replaced.
    arena_->Retain(std::move(mapping.arena_));
    mapping.arena_ = arena_;
    TextIndex index;
    // A key in both keeps its place and takes the new value: a=1, b=[x] followed by b=2, c=3 gives
    // a=1, b=2, c=3.
    for (const Mapping::Entry& entry : rootEntries_) {
      const std::size_t found =
          index.Find(entry.key, mapping.entries_.size(),
                     [&](std::size_t j) { return mapping.entries_[j].key; });
      if (found == TextIndex::kNone) {
        index.Added(entry.key, mapping.entries_.size());
        mapping.entries_.push_back(entry);
      } else {
        mapping.entries_[found].value = entry.value;
      }
    }
  }
  rootEntries_.clear();
  // The entries are already stored here, so a caller that gets type errors also has a filled
  // mapping.
  if (typeErrors_.empty()) return {};
  return std::unexpected(UnmarshalErrors(typeErrors_));
}

}  // namespace metadata
