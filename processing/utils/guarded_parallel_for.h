// The OpenMP loop and region of the fitting code: every index (or thread) runs as a
// crash-guarded safe call, an exception ends the work of every thread (their remaining indices
// are skipped), and afterwards the failures come back as one std::runtime_error: the task text,
// ": " and each failing thread's message, joined by ", ".
//
// Targets that use it link OpenMP::OpenMP_CXX.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "libs/base/crash_handling.h"
#include "processing/utils/numeric_routines.h"

namespace KORVELT::utils {

namespace detail {

// The calls of one parallel construct: each runs as a crash-guarded safe call, and once one
// failed the later ones do nothing. One message slot per thread the construct asks for, which
// may be more than omp_get_max_threads().
class GuardedCalls {
public:
    GuardedCalls(int numThreads, const char* taskText)
        : messages(static_cast<std::size_t>(numThreads)), taskText(taskText) {}

    template <typename F>
    void run(const F& f) {
        if (failed.load(std::memory_order_relaxed)) return;
        // Nothing may leave the parallel region: an escaping exception ends the process.
        try {
            ov::CrashHandling::SafeCall(taskText, ov::CrashHandling::CrashHandlerConsole, f);
        } catch (const std::exception& e) {
            failed.exchange(true);
            messages[static_cast<std::size_t>(omp_get_thread_num())] = e.what();
        } catch (...) {
            failed.exchange(true);
            messages[static_cast<std::size_t>(omp_get_thread_num())] = "Unreconized exception type";
        }
    }

    void throwIfFailed() const {
        if (failed.load()) throwWithItemList(messages, taskText);
    }

private:
    std::vector<std::string> messages;
    std::atomic<bool> failed{false};
    const char* taskText;
};

}  // namespace detail

// body(i) for i in [0, n) on numThreads threads (at least 1), static schedule: in blocks of
// `chunk` indices when it is positive, else one contiguous share per thread.
template <typename Body>
void guardedParallelFor(std::int64_t n, int numThreads, const char* taskText, const Body& body,
                        std::int64_t chunk = 0) {
    if (numThreads < 1) numThreads = 1;
    detail::GuardedCalls calls(numThreads, taskText);
    const auto guarded = [&](std::int64_t i) { calls.run([&] { body(i); }); };

    if (chunk > 0) {
#pragma omp parallel for schedule(static, chunk) num_threads(numThreads)
        for (std::int64_t i = 0; i < n; ++i) guarded(i);
    } else {
#pragma omp parallel for schedule(static) num_threads(numThreads)
        for (std::int64_t i = 0; i < n; ++i) guarded(i);
    }
    calls.throwIfFailed();
}

// body() once on each thread of a team of numThreads (at least 1); a thread that starts after
// another failed does nothing. Failures come back as guardedParallelFor's do.
template <typename Body>
void guardedParallelRegion(int numThreads, const char* taskText, const Body& body) {
    if (numThreads < 1) numThreads = 1;
    detail::GuardedCalls calls(numThreads, taskText);
#pragma omp parallel num_threads(numThreads)
    calls.run(body);
    calls.throwIfFailed();
}

}  // namespace KORVELT::utils
