// Whether the reads of a run wait for the device often enough that reading
// ahead of them pays.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace driver {

// Weighs the answers of the reads watched so far (each: did it wait for the
// device) over the last kWindow of them. The reads are cold once at least
// one in kColdShare of those waited, counted over no fewer than kFewest
// answers: the first two reads of a cold cache are enough, as are a run of
// reads that turns cold later, while a file or two evicted from a warm tree
// is not (starting a helper for them costs more than the waits it saves).
// Once cold, the reads stay so.
class ColdReads {
 public:
  static constexpr std::size_t kWindow = 64;
  static constexpr std::size_t kColdShare = 4;
  static constexpr std::size_t kFewest = 8;

  void Note(bool waited) {
    answers_ = (answers_ << 1) | (waited ? 1 : 0);
    if (noted_ < kWindow) ++noted_;
    const auto cold = static_cast<std::size_t>(std::popcount(answers_));
    if (cold * kColdShare >= std::max(noted_, kFewest)) cold_ = true;
  }

  bool Cold() const { return cold_; }

 private:
  static_assert(kWindow == 64, "one bit of answers_ for each answer");
  std::uint64_t answers_ = 0;  // the last kWindow answers, a bit each
  std::size_t noted_ = 0;      // answers held in `answers_`
  bool cold_ = false;
};

}  // namespace driver
