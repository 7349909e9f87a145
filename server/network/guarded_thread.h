// How the network layer starts its threads and connection tasks: named, under the crash guard,
// with an escaped exception reported rather than lost. One place, so every thread of the layer is
// started the same way.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "libs/base/thread_name.h"

namespace Distribution {

// Reports an exception that escaped a guarded thread's work (one line on stderr).
void reportEscapedException(const std::string& where, std::exception_ptr error);

template <class F>
std::thread startGuardedThread(const std::string& name, F&& work) {
    return std::thread([name, work = std::forward<F>(work)]() mutable {
        ov::CrashHandling::CrashSafeThreadScope scope(name.c_str());
        try {
            work();
        } catch (...) {
            reportEscapedException(name, std::current_exception());
        }
    });
}

template <class F>
auto startGuardedAsync(const std::string& name, F&& work) {
    return std::async(std::launch::async, [name, work = std::forward<F>(work)]() mutable {
        ov::CrashHandling::CrashSafeThreadScope scope(name.c_str());
        return work();
    });
}

}  // namespace Distribution
