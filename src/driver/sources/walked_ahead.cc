/*
 * Runs helper threads that walk queued subdirectories while the main walk is busy elsewhere, and
 * hands over each result when the walk gets there. The walk calls Push and Pop as it enters and
 * leaves directories, TopUp to queue slots and Take to collect one; helpers loop in Help. One
 * mutex guards the levels, the slot states and the byte count, and is released only while a
 * subtree is being walked or a thread waits. Whatever was not walked ahead, the walk does itself.
 */
#include "driver/sources/walked_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "driver/sources/system_calls.h"
#include "driver/sources/tables_of_its_own.h"
#include "driver/sources/threads_without_signals.h"

namespace driver {

WalkedAhead::WalkedAhead(int root, std::size_t helpers, SubtreeWalker walk)
    : root_(root), walk_(std::move(walk)) {
  const AllSignalsBlocked blocked;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the walk lists what is left itself
    }
  }
}

WalkedAhead::~WalkedAhead() {
  {
    // Set under the lock, so a helper between its check of `stop_` and its wait cannot miss the
    // wake-up; `stopping_` is for walks in progress, which run without the lock.
    const std::lock_guard lock(mutex_);
    stop_ = true;
    stopping_.store(true);
  }
  work_.notify_all();
  // Joined before the root is closed, since running walks still use that descriptor.
  for (std::thread& helper : helpers_) helper.join();
  PlainClose(root_);
}

void WalkedAhead::Push() {
  const std::lock_guard lock(mutex_);
  levels_.emplace_back();
}

void WalkedAhead::Pop() {
  const std::lock_guard lock(mutex_);
  // Gives back the bytes of finished slots and makes a helper still walking one discard its
  // result.
  for (auto& slot : levels_.back()) GiveUp(*slot);
  levels_.pop_back();
}

void WalkedAhead::TopUp(std::span<const Level> levels) {
  std::size_t room = kMostWalkedAhead;
  std::size_t queued = 0;
  std::size_t idle = 0;
  {
    const std::lock_guard lock(mutex_);
    // Deepest level first, each taking from the room left: if the deepest holds 10 slots and adds
    // none, its parent may keep 54, and loses queued ones from the back beyond that. Slots being
    // walked or done stay, even over the limit.
    for (std::size_t at = levels.size(); at-- > 0;) {
      const Level& level = levels[at];
      auto& slots = levels_[at];
      while (slots.size() > room &&
             slots.back()->state == WalkSlot::State::kQueued) {
        *level.scheduled = slots.back()->child;
        GiveUp(*slots.back());
        slots.pop_back();
      }
      room -= std::min(room, slots.size());
      std::size_t& scheduled = *level.scheduled;
      scheduled = std::max(scheduled, level.next);
      const auto& children = level.names->children;
      // The walk is about to reach the deepest directory's first
      // subdirectory: it goes in itself rather than race a helper there.
      bool nearest = at + 1 == levels.size() && scheduled == level.next;
      for (; room > 0 && scheduled < children.size(); ++scheduled) {
        const Child& child = children[scheduled];
        if (child.type != DT_DIR) continue;
        if (std::exchange(nearest, false)) continue;
        auto slot = std::make_shared<WalkSlot>();
        slot->child = scheduled;
        const std::string_view name = level.names->Name(child);
        slot->below = level.below;
        if (!slot->below.empty()) slot->below.push_back('/');
        slot->below.append(name);
        slot->path = level.path;
        if (!slot->path.empty() && slot->path.back() != '/') {
          slot->path.push_back('/');
        }
        slot->path.append(name);
        slots.push_back(std::move(slot));
        room -= 1;
        queued += 1;
      }
    }
    idle = idle_;
  }
  // Busy helpers look for queued slots again before they sleep, so only idle ones need waking.
  for (std::size_t i = 0; i < std::min(queued, idle); ++i) work_.notify_one();
}

std::optional<Subtree> WalkedAhead::Take(std::size_t child, dev_t device,
                                         ino_t inode) {
  std::unique_lock lock(mutex_);
  auto& slots = levels_.back();
  while (!slots.empty() && slots.front()->child < child) {
    GiveUp(*slots.front());
    slots.pop_front();
  }
  if (slots.empty() || slots.front()->child != child) return std::nullopt;
  const std::shared_ptr<WalkSlot> slot = std::move(slots.front());
  slots.pop_front();
  // One being walked is done sooner than walked again.
  walkWaits_ = true;
  // A slot still queued passes at once with `walked` false; being out of its level, no helper can
  // start it any more.
  done_.wait(lock, [&] { return slot->state != WalkSlot::State::kWalking; });
  walkWaits_ = false;
  // Only after the wait: given up earlier, the helper would throw its result away.
  GiveUp(*slot);
  if (!slot->walked || slot->device != device || slot->inode != inode) {
    return std::nullopt;
  }
  return std::move(slot->found);
}

void WalkedAhead::GiveUp(WalkSlot& slot) {
  const bool wasFull = !RoomForOneMore();
  // A slot still being walked has no bytes counted yet; Help counts none for it once it is given
  // up.
  if (slot.state == WalkSlot::State::kDone) heldBytes_ -= slot.bytes;
  slot.givenUp = true;
  // Helpers also sleep for lack of room, which ends when held bytes fall to 7 MiB or less (8 MiB
  // less 1 MiB for one subtree).
  if (wasFull && RoomForOneMore() && idle_ > 0) work_.notify_all();
}

bool WalkedAhead::RoomForOneMore() const {
  return heldBytes_ + kMostBytesOfOneSubtree <= kMostBytesWalkedAhead;
}

void WalkedAhead::Help() {
  // Every helper opens and closes a directory at every step, as does the
  // walk.
  TakeTablesOfItsOwn();
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<WalkSlot> slot;
    for (auto level = levels_.begin(); !slot && level != levels_.end();
         ++level) {
      for (const auto& queued : *level) {
        if (queued->state == WalkSlot::State::kQueued) {
          // A shared reference, which keeps the slot alive if the walk drops its level meanwhile.
          slot = queued;
          break;
        }
      }
    }
    if (!slot || !RoomForOneMore()) {
      if (stop_) return;
      idle_ += 1;
      work_.wait(lock);
      idle_ -= 1;
      continue;
    }
    if (stop_) return;
    // Marked before unlocking, so that no other helper picks the same slot.
    slot->state = WalkSlot::State::kWalking;
    lock.unlock();
    walk_(root_, *slot, stopping_);
    lock.lock();
    slot->bytes = slot->walked ? slot->found.Bytes() : 0;
    // Checked again, as several helpers may have started on the same room: with 7 MiB held, two
    // walks finding 1 MiB each would reach 9, so the second is dropped.
    if (slot->givenUp || heldBytes_ + slot->bytes > kMostBytesWalkedAhead) {
      slot->walked = false;  // the walk walks it itself when it comes
      slot->found = {};
      slot->bytes = 0;
    }
    heldBytes_ += slot->bytes;
    slot->state = WalkSlot::State::kDone;
    if (walkWaits_) done_.notify_one();
  }
}

}  // namespace driver
