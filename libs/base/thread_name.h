// Human-readable thread names: they appear in crash reports and in reports of uncaught
// exceptions, and the first 15 bytes are given to the kernel (pthread_setname_np) so that
// debuggers, ps and /proc show them too.
#pragma once

#include <cstddef>
#include <string>

namespace ov {

// Names the calling thread. `name` must not be null; an empty name is stored as it is.
void set_this_thread_name(const char* name);

// The calling thread's name, valid while the thread lives; the first access creates it as
// "Thread" followed by the thread's decimal id.
const std::string& this_thread_name();

namespace detail {

// Copies the calling thread's name into `buffer` without allocating, so that a signal handler
// may call it; a thread that never touched its name gets the default text. Returns the length
// written, the terminating zero not counted.
std::size_t copy_this_thread_name(char* buffer, std::size_t capacity);

// The kernel's id of the calling thread (gettid).
unsigned long this_thread_id();

}  // namespace detail

namespace CrashHandling {

inline constexpr const char* kUnusedThreadName = "Unused thread";

void CrashSafeThreadBegin(const char* name);
void CrashSafeThreadEnd();  // names the thread "Unused thread"

// Names the thread for the time its work runs under the crash guard.
class CrashSafeThreadScope {
public:
    explicit CrashSafeThreadScope(const char* name) { CrashSafeThreadBegin(name); }
    ~CrashSafeThreadScope() { CrashSafeThreadEnd(); }
    CrashSafeThreadScope(const CrashSafeThreadScope&) = delete;
    CrashSafeThreadScope& operator=(const CrashSafeThreadScope&) = delete;
};

}  // namespace CrashHandling

}  // namespace ov
