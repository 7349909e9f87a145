/*
 * Runs a body over a range of items on several asynchronous tasks that claim chunks from one
 * atomic counter. The caller blocks until each started task has ended, and only then sees a
 * failure.
 */
#include "processing/utils/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <vector>

#include "libs/base/safe_thread.h"
#include "processing/utils/paths.h"
#include "processing/utils/thread_count.h"

namespace KORVELT::utils {

void parallelFor(std::size_t n, std::size_t chunk, const ThreadCount& threads, const std::string& taskName,
                 const std::function<void(std::size_t, std::size_t)>& body) {
    if (chunk == 0) chunk = 1;
    // Rounds up without forming n + chunk, which could overflow: 10 items in chunks of 4 give 2 +
    // 1 = 3. No items still give one chunk, whose task ends at once.
    const std::size_t chunks = std::max<std::size_t>(1, n / chunk + (n % chunk != 0 ? 1 : 0));
    const std::size_t taskCount = std::min<std::size_t>(threads.getCount(), chunks);
    const int priority = threads.getPriority();

    std::atomic<std::size_t> next{0};
    std::vector<std::future<void>> futures;
    futures.reserve(taskCount);
    std::exception_ptr startFailure;
    for (std::size_t k = 0; k < taskCount; ++k) {
        // The tasks use this function's locals by reference, so it must not leave before they have
        // all ended.
        auto work = [&, k] {
            try {
                setCurrentThreadPriority(priority);
            } catch (...) {
                // Running at the default priority is fine.
            }
            for (;;) {
                // Each fetch_add hands out a distinct start. A body that throws ends its own task
                // and skips the rest of that chunk, while the other tasks go on claiming.
                const std::size_t begin = next.fetch_add(chunk);
                if (begin >= n) break;
                const std::size_t end = std::min(n, begin + chunk);
                for (std::size_t item = begin; item < end; ++item) body(item, k);
            }
        };
        try {
            futures.push_back(ov::SafeAsync(taskName + "#" + std::to_string(k),
                                            ov::CrashHandling::GetDefaultCrashHandler(), std::launch::async,
                                            std::move(work)));
        } catch (...) {
            // The tasks already started take over the remaining chunks.
            startFailure = std::current_exception();
            break;
        }
    }
    // A start failure is reported only when no task is running.
    if (futures.empty() && startFailure) std::rethrow_exception(startFailure);

    std::exception_ptr first;
    for (auto& future : futures) {
        try {
            future.get();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace KORVELT::utils
