// Subdirectories walked ahead of the walk by helper threads, each whole, and
// handed back to the walk in its own order.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/sources/directory_listing.h"

namespace driver {

// Subdirectories queued or walked ahead at once, at most, and the bytes of
// what their walks found, which the walk has not taken yet: room for every
// helper to hold a finished walk and go on with another, so that helpers
// far ahead (the walk is often busy with its own first folder, the largest
// one) keep walking while it catches up.
inline constexpr std::size_t kMostWalkedAhead = 64;
inline constexpr std::size_t kMostBytesWalkedAhead = std::size_t{8} << 20;
// The bytes of one subdirectory's walk, past which its helper gives it up to
// the walk: the helpers' walks in progress hold at most this each, and none
// begins unless what is held ahead leaves room for it. A folder of about
// ten thousand files fits.
inline constexpr std::size_t kMostBytesOfOneSubtree = std::size_t{1} << 20;

// What the walk of a subdirectory found below it, in the walk's order: the
// path of every entry after the subdirectory's own (its first byte a '/'),
// and its file type. Offsets and sizes fit in 32 bits, since a walk ahead
// holds at most kMostBytesOfOneSubtree.
struct WalkedEntry {
  std::uint32_t offset;  // of the path's end in Subtree::text
  std::uint32_t size;
  unsigned char type;  // DT_ value
};
struct Subtree {
  std::string text;
  std::vector<WalkedEntry> entries;

  std::size_t Bytes() const {
    return text.size() + entries.size() * sizeof(WalkedEntry);
  }
};

// One subdirectory to walk ahead: its path below the walk's root and the
// path the walk gives it, and, once walked, what was found and the
// directory's identity. A walk that failed anywhere, or that did not fit in
// the bytes allowed, is left for the walk to make itself, which then meets
// any failure in its own order.
struct WalkSlot {
  enum class State { kQueued, kWalking, kDone };
  std::size_t child = 0;  // its index among its parent's names
  std::string below;      // its path below the root
  std::string path;       // its path as the walk writes it
  State state = State::kQueued;
  bool walked = false;
  Subtree found;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t bytes = 0;  // of `found`, while the levels hold it
  bool givenUp = false;   // out of the levels
};

// Walks one slot's subdirectory below the root open at `root`, filling in
// the slot; `stopping` tells it to give up.
using SubtreeWalker = std::function<void(int root, WalkSlot& slot,
                                         const std::atomic<bool>& stopping)>;

// The walks ahead, one level of slots for every directory the walk is
// inside, parallel to its stack: a level's slots are some of that
// directory's subdirectories, in the order of its names. Helpers take the
// shallowest level's first queued slot: the walk reaches it only after
// every deeper one, which leaves its helper the most time, and it is often
// the largest.
class WalkedAhead {
 public:
  // `root` is a descriptor of the walk's root, which this owns.
  WalkedAhead(int root, std::size_t helpers, SubtreeWalker walk);
  WalkedAhead(const WalkedAhead&) = delete;
  WalkedAhead& operator=(const WalkedAhead&) = delete;
  ~WalkedAhead();

  // The walk entered a directory, or left one.
  void Push();
  void Pop();

  // What the walk has of a directory it is inside: its names, the next
  // one it visits, the first one not yet given a slot, and its path below
  // the root and as the walk writes it.
  struct Level {
    const Names* names;
    std::size_t next;
    std::size_t* scheduled;
    std::string_view below;
    std::string_view path;
  };
  // Gives slots to the subdirectories the walk reaches first, deepest level
  // first, up to kMostWalkedAhead in all: queued slots of the levels above
  // give their places up to the nearer ones (their `scheduled` goes back).
  void TopUp(std::span<const Level> levels);

  // What was found below the subdirectory `child` of the deepest level, if a
  // helper walked it whole and it is still the directory of identity
  // device:inode; its slot, and every one before it, is given up.
  std::optional<Subtree> Take(std::size_t child, dev_t device, ino_t inode);

 private:
  void Help();

  // Takes a slot out of the levels' reckoning (the caller takes it out of
  // its level).
  void GiveUp(WalkSlot& slot);
  // Whether what is held ahead leaves room for one more walk.
  bool RoomForOneMore() const;

  int root_;
  SubtreeWalker walk_;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  bool stop_ = false;
  bool walkWaits_ = false;  // for a slot being walked
  std::size_t idle_ = 0;    // helpers waiting for work
  std::vector<std::deque<std::shared_ptr<WalkSlot>>> levels_;
  std::size_t heldBytes_ = 0;  // of what the levels' slots found
  std::vector<std::thread> helpers_;
};

}  // namespace driver
