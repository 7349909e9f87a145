// A program that faults on purpose, in the way its first argument names, so that the crash
// tests can check its exit status, its standard error and the dump files it leaves.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "libs/base/crash_handling.h"
#include "libs/base/safe_thread.h"

namespace {

using namespace ov::CrashHandling;

volatile int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile std::uintptr_t gLowAddress = 0x10;
volatile int gDepthLimit = -1;  // never reached: the recursion ends by overflowing the stack

// The faults must reach the guard as faults, so the undefined-behaviour checks of the Sanitize
// build stay out of these functions.
#define OV_FAULTING __attribute__((noinline, no_sanitize("undefined")))

OV_FAULTING int read_null() { return *gNull; }
OV_FAULTING void write_low_address() { *reinterpret_cast<volatile int*>(gLowAddress) = 1; }
OV_FAULTING int divide_by_zero() { return 7 / gZero; }

OV_FAULTING int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == gDepthLimit) return 0;
    return recurse(depth + 1) + frame[0];
}

void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void recording_handler(const char* details, const wchar_t*) {
    std::fprintf(stdout, "recording handler: %.40s\n", details);
    std::fflush(stdout);
}

int run(const std::string& mode) {
    if (mode == "segv-read") return SafeCall("Crash Test", [] { return read_null(); });
    if (mode == "segv-null-label") {
        auto work = [] { return read_null(); };
        TemplSafeCallData<decltype(work)> data(nullptr, GetDefaultCrashHandler(), work);
        SafeCallImpl(&data);
        return data.result;
    }
    if (mode == "segv-write") return SafeCall("Crash Test", [] { write_low_address(); return 0; });
    if (mode == "divide") return SafeCall("Crash Test", [] { return divide_by_zero(); });
    if (mode == "illegal") return SafeCall("Crash Test", []() -> int { __builtin_trap(); });
    if (mode == "overflow") return SafeCall("Deep Recursion", [] { return recurse(0); });
    if (mode == "abort") return SafeCall("Crash Test", []() -> int { std::abort(); });
    if (mode == "outside") return read_null();
    if (mode == "terminate") throw std::runtime_error("nobody catches this");
    if (mode == "exception-passes") {
        try {
            SafeCall("Crash Test", []() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            say(std::string("caught ") + e.what() + "\n");
        }
        return 0;
    }
    if (mode == "throwing-handler") {
        // Two faults in a row: the second is reported at once (the report flag is free again)
        // and, within the same second, gets a dump file of its own.
        for (int i = 0; i < 2; ++i) {
            try {
                SafeCall("Crash Test", CrashHandlerCppExc, [] { return read_null(); });
                say("not reached\n");
            } catch (const std::runtime_error& e) {
                say(std::string("caught: ") + std::string(e.what()).substr(0, 29) + "\n");
            }
        }
        return 0;
    }
    if (mode == "thread-exception" || mode == "thread-unknown") {
        const bool standard = mode == "thread-exception";
        std::thread t = ov::SafeThread("worker-thread", GetDefaultCrashHandler(), [standard] {
            if (standard) throw std::runtime_error("boom");
            throw 42;
        });
        t.join();
        say("still running\n");
        return 0;
    }
    if (mode == "thread-segv") {
        std::thread t = ov::SafeThread("master-execution", GetDefaultCrashHandler(), [] { read_null(); });
        t.join();
        return 0;
    }
    if (mode == "thread-overflow") {
        std::thread t = ov::SafeThread("master-heartbeat", GetDefaultCrashHandler(), [] { recurse(0); });
        t.join();
        return 0;
    }
    if (mode == "two-threads") {
        std::atomic<int> ready{0};
        auto body = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            read_null();
        };
        std::thread a = ov::SafeThread("fault-a", GetDefaultCrashHandler(), body);
        std::thread b = ov::SafeThread("fault-b", GetDefaultCrashHandler(), body);
        a.join();
        b.join();
        return 0;
    }
    if (mode == "message") {
        SetCrashMessage(L"Custom message without a marker. ");
        return SafeCall("Crash Test", [] { return read_null(); });
    }
    if (mode == "reinit") {
        InitCrashHandling(&recording_handler);  // a second call changes nothing
        return SafeCall("Crash Test", [] { return read_null(); });
    }
    say("unknown mode\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "unguarded") {
        // Safe calls work without the process-wide guard; a fault outside them is not ours.
        SafeCall("Crash Test", [] {});
        return read_null();
    }
    InitCrashHandling(CrashHandlerConsole);
    return run(mode);
}
