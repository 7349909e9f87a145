// The OpenMP loop of the fitting code: every index runs as a crash-guarded safe call, an
// exception ends the work of every thread (their remaining indices are skipped), and after the
// loop the failures come back as one std::runtime_error: the task text, ": " and each failing
// thread's message, joined by ", ".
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

// body(i) for i in [0, n) on numThreads threads (at least 1), static schedule: in blocks of
// `chunk` indices when it is positive, else one contiguous share per thread.
template <typename Body>
void guardedParallelFor(std::int64_t n, int numThreads, const char* taskText, const Body& body,
                        std::int64_t chunk = 0) {
    if (numThreads < 1) numThreads = 1;
    // One slot per thread the loop asks for, which may be more than omp_get_max_threads().
    std::vector<std::string> messages(static_cast<std::size_t>(numThreads));
    std::atomic<bool> failed{false};
    const auto guarded = [&](std::int64_t i) {
        if (failed.load(std::memory_order_relaxed)) return;
        // Nothing may leave the parallel region: an escaping exception ends the process.
        try {
            ov::CrashHandling::SafeCall(taskText, ov::CrashHandling::CrashHandlerConsole, [&] { body(i); });
        } catch (const std::exception& e) {
            failed.exchange(true);
            messages[static_cast<std::size_t>(omp_get_thread_num())] = e.what();
        } catch (...) {
            failed.exchange(true);
            messages[static_cast<std::size_t>(omp_get_thread_num())] = "Unreconized exception type";
        }
    };

    if (chunk > 0) {
#pragma omp parallel for schedule(static, chunk) num_threads(numThreads)
        for (std::int64_t i = 0; i < n; ++i) guarded(i);
    } else {
#pragma omp parallel for schedule(static) num_threads(numThreads)
        for (std::int64_t i = 0; i < n; ++i) guarded(i);
    }

    if (failed.load()) throwWithItemList(messages, taskText);
}

}  // namespace KORVELT::utils
