#include "libs/base/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace ov {

namespace {

// A copy of the name in plain storage: crash reports read it from a signal handler, where the
// std::string (whose first access allocates) must not be touched.
constexpr std::size_t kSignalSafeNameCapacity = 512;
thread_local char tSignalSafeName[kSignalSafeNameCapacity] = {};
thread_local bool tNamed = false;

std::string default_name() { return "Thread" + std::to_string(detail::this_thread_id()); }

std::string& name_storage() {
    thread_local std::string name = default_name();
    return name;
}

// The kernel keeps 15 bytes and a terminating zero.
void announce(const char* name) {
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace

void set_this_thread_name(const char* name) {
    announce(name);
    name_storage() = name;
    std::strncpy(tSignalSafeName, name, kSignalSafeNameCapacity - 1);
    tSignalSafeName[kSignalSafeNameCapacity - 1] = '\0';
    tNamed = true;
}

const std::string& this_thread_name() { return name_storage(); }

namespace detail {

unsigned long this_thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

std::size_t copy_this_thread_name(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    std::size_t length = 0;
    auto put = [&](char c) {
        if (length + 1 < capacity) buffer[length++] = c;
    };
    if (tNamed) {
        for (const char* p = tSignalSafeName; *p != '\0'; ++p) put(*p);
    } else {
        for (const char* p = "Thread"; *p != '\0'; ++p) put(*p);
        char digits[24];
        int n = 0;
        unsigned long id = this_thread_id();
        do {
            digits[n++] = static_cast<char>('0' + id % 10);
            id /= 10;
        } while (id != 0);
        while (n > 0) put(digits[--n]);
    }
    buffer[length] = '\0';
    return length;
}

}  // namespace detail

namespace CrashHandling {

void CrashSafeThreadBegin(const char* name) { set_this_thread_name(name); }
void CrashSafeThreadEnd() { set_this_thread_name(kUnusedThreadName); }

}  // namespace CrashHandling

}  // namespace ov
