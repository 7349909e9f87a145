/*
 * Turns step counts into fractions for an optional listener, held between 0 and 1 by clamping to
 * the total.
 */
#include "processing/scene/progress_counter.h"

#include <algorithm>

namespace KORVELT::utils {

double ProgressCounter::fractionAt(std::uint64_t steps) const {
    if (total == 0) return 1.0;
    return static_cast<double>(std::min(steps, total)) / static_cast<double>(total);
}

void ProgressCounter::advance(std::uint64_t n) {
    // Compared against the steps left because count + n could wrap: total 10, count 8 and n 5 give
    // 5 >= 2, so count becomes 10.
    count = n >= total - std::min(count, total) ? total : count + n;
    if (listener != nullptr) listener->setProgress(fraction());
}

SubProgress makeSubProgress(const ProgressCounter& steps, std::uint64_t n, const std::wstring& prefix,
                            const std::wstring& suffix) {
    const std::uint64_t end = n >= steps.total - std::min(steps.count, steps.total) ? steps.total : steps.count + n;
    return SubProgress(steps.listener, steps.fraction(), steps.fractionAt(end), prefix, suffix);
}

}  // namespace KORVELT::utils
