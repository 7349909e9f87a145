// A step counter for loops of known length that reports the finished fraction to an optional
// listener after every step, and hands sub-ranges of its steps to nested work. Not
// synchronised: one thread counts.
#pragma once

#include <cstdint>
#include <string>

#include "processing/utils/progress.h"

namespace KORVELT::utils {

struct ProgressCounter {
    ProgressListener* listener = nullptr;  // may be null: the counter only counts
    std::uint64_t total = 0;               // steps in all
    std::uint64_t count = 0;               // steps done, never above total

    // One more step; the listener gets count / total, and 1.0 for a total of 0 (nothing to do
    // is all done).
    void increment() { advance(1); }
    // n more steps, stopping at the total; reported as increment does.
    void advance(std::uint64_t n);
    // count / total, 1.0 for a total of 0.
    double fraction() const { return fractionAt(count); }
    double fractionAt(std::uint64_t steps) const;
};

// A reporter for the next n steps of the counter: [count / total, (count + n) / total] of its
// listener, texts prefixed and log lines suffixed as a SubProgressListenerProxy does. Without a
// listener the reporter has no proxy and reports nothing.
SubProgress makeSubProgress(const ProgressCounter& steps, std::uint64_t n, const std::wstring& prefix = {},
                            const std::wstring& suffix = {});

}  // namespace KORVELT::utils
