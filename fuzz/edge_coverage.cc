// Coverage for the fuzzing engine from GCC's instrumentation.
//
// GCC can only emit a call to __sanitizer_cov_trace_pc at every basic block
// (and the comparison hooks, which the engine handles itself). The engine no
// longer counts those calls, so this file turns them into edge counters: the
// pair (previous block, this block) is hashed into an array that the engine
// picks up from the "__libfuzzer_extra_counters" section. This file itself is
// compiled without instrumentation.
#include <cstdint>

namespace {

constexpr std::uintptr_t kCounters = 1 << 16;

}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t pelmoraEdgeCounters[kCounters];

// The block before the current one, shifted so that A->B and B->A differ.
thread_local std::uintptr_t pelmoraPreviousBlock;

void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc ^ (pc >> 16)) & (kCounters - 1);
  ++pelmoraEdgeCounters[block ^ pelmoraPreviousBlock];
  pelmoraPreviousBlock = block >> 1;
}

// GCC also traces floating-point comparisons; the engine has no use for them.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
