// How many worker threads the processing library's parallel loops start, and at which thread
// priority each worker runs. Decided by whoever owns the work (the progress reporter asks its
// listener) and carried to the loops as one small value.
#pragma once

#include <cstdint>

namespace KORVELT::utils {

class ThreadCount {
public:
    // A count of 0 or 1 becomes 1; the priority is kept as given.
    ThreadCount(unsigned count, int priority);

    // The hardware concurrency of the standard thread library (at least 1), priority -5.
    static ThreadCount hardware();

    unsigned getCount() const { return count_; }
    int getPriority() const { return priority_; }

private:
    std::uint32_t count_;
    std::int32_t priority_;
};

}  // namespace KORVELT::utils
