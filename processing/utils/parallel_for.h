// The processing library's worker loop: a body over the items 0 .. n-1, claimed in chunks by a
// few named tasks at the ThreadCount's priority. Failures reach the caller after every task has
// ended, the first in task order winning.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace base {

// Raised by long processing steps when their progress listener asks them to stop.
class OperationCanceledException : public std::runtime_error {
public:
    OperationCanceledException() : std::runtime_error("Operation canceled") {}
};

}  // namespace base

namespace KORVELT::utils {

class ThreadCount;

// body(item, task) runs once for every item in [0, n). min(count, max(1, ceil(n / chunk)))
// tasks named "<taskName>#k" take chunks of `chunk` items from one shared counter; a chunk of 0
// counts as 1.
void parallelFor(std::size_t n, std::size_t chunk, const ThreadCount& threads, const std::string& taskName,
                 const std::function<void(std::size_t item, std::size_t task)>& body);

}  // namespace KORVELT::utils
