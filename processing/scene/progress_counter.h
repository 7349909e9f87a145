// A step counter for loops of known length that reports the finished fraction to an optional
// listener after every step. Not synchronised: one thread counts.
#pragma once

#include <cstdint>

namespace KORVELT::utils {

class ProgressListener;

struct ProgressCounter {
    ProgressListener* listener = nullptr;  // may be null: the counter only counts
    std::uint64_t total = 0;               // steps in all
    std::uint64_t count = 0;               // steps done, never above total

    // One more step; the listener gets count / total, and 1.0 for a total of 0 (nothing to do
    // is all done).
    void increment();
};

}  // namespace KORVELT::utils
