// Threads and asynchronous tasks under the crash guard. Every thread the system starts goes
// through SafeThread (or SafeAsync): it is named for the time its work runs, gets an alternate
// signal stack, and runs its work as a safe call, so a fault produces a crash report with the
// thread's name and ends the process.
//
// A thrown exception that leaves a safe thread's work is reported (text, dump, handler) and the
// thread ends while the process goes on; one that leaves an asynchronous task reaches its future.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "libs/base/crash_handling.h"
#include "libs/base/thread_name.h"

namespace ov {

namespace detail {

template <class Callable>
struct SafeThreadStart {
    CrashHandling::CrashHandler handler;
    std::string threadName;
    Callable callable;

    void operator()() {
        CrashHandling::EnsureAlternateSignalStack();
        CrashHandling::CrashSafeThreadScope scope(threadName.c_str());
        try {
            CrashHandling::SafeCall(threadName.c_str(), handler, callable);
        } catch (const std::exception& e) {
            CrashHandling::HandleUncaughtThreadException(e.what(), handler);
        } catch (...) {
            CrashHandling::HandleUncaughtThreadException("Unknown exception", handler);
        }
    }
};

template <class Callable>
struct SafeTaskBody {
    CrashHandling::CrashHandler handler;
    std::string threadName;
    Callable callable;

    auto operator()() {
        CrashHandling::EnsureAlternateSignalStack();
        CrashHandling::CrashSafeThreadScope scope(threadName.c_str());
        return CrashHandling::SafeCall(threadName.c_str(), handler, callable);
    }
};

}  // namespace detail

// Starts a thread of type `Thread` named `name`. If it cannot be started, the thread type's own
// error reaches the caller and nothing runs.
template <class Thread = std::thread, class F, class... Args>
Thread SafeThread(const std::string& name, CrashHandling::CrashHandler handler, F&& f, Args&&... args) {
    auto bound = [fn = std::forward<F>(f), tup = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        std::apply(fn, std::move(tup));
    };
    return Thread(detail::SafeThreadStart<decltype(bound)>{handler, name, std::move(bound)});
}

// Starts a named task through std::async with `policy`; std::launch::deferred runs it on the
// thread that waits for the future. The task's result (or its exception) is in the future.
template <class F>
auto SafeAsync(const std::string& name, CrashHandling::CrashHandler handler, std::launch policy, F&& f)
    -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
    using Callable = std::decay_t<F>;
    return std::async(policy, detail::SafeTaskBody<Callable>{handler, name, std::forward<F>(f)});
}

}  // namespace ov
