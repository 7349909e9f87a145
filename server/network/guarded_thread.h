// How the network layer starts its threads and connection tasks: named, on an alternate signal
// stack and under the crash guard with the process's default crash handler (ov::SafeThread,
// ov::SafeAsync). One place, so every thread of the layer is started the same way.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "libs/base/crash_handling.h"
#include "libs/base/safe_thread.h"

namespace Distribution {

// The what() of a std::exception, else "Unknown exception"; for the lines that report an
// exception a thread caught and survived.
std::string exceptionText(std::exception_ptr error);

// Reports an exception that a loop caught and survived (one line on stderr).
void reportEscapedException(const std::string& where, std::exception_ptr error);

template <class F>
std::thread startGuardedThread(const std::string& name, F&& work) {
    return ov::SafeThread(name, ov::CrashHandling::GetDefaultCrashHandler(), std::forward<F>(work));
}

template <class F>
auto startGuardedAsync(const std::string& name, F&& work) {
    return ov::SafeAsync(name, ov::CrashHandling::GetDefaultCrashHandler(), std::launch::async, std::forward<F>(work));
}

}  // namespace Distribution
