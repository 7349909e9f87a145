/*
 * Checks how a thread's name travels between the lazily created string, the plain copy for signal
 * handlers and the kernel's short form. Each case runs on a fresh std::thread, since names are per
 * thread and the first case needs one that has no name yet.
 */
#include "libs/base/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace {

std::string kernel_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadName, DefaultIsThreadAndTheDecimalId) {
    std::string name, copy;
    unsigned long id = 0;
    std::thread([&] {
        char buffer[64];
        ov::detail::copy_this_thread_name(buffer, sizeof buffer);  // before the name exists
        copy = buffer;
        name = ov::this_thread_name();
        id = ov::detail::this_thread_id();
    }).join();
    EXPECT_EQ(name, "Thread" + std::to_string(id));
    EXPECT_EQ(copy, name);
}

TEST(ThreadName, ScopeNamesTheThreadAndLeavesItUnused) {
    std::thread([] {
        // Bound once to the thread's own string, so the checks below see each rename through it.
        const std::string& name = ov::this_thread_name();
        {
            ov::CrashHandling::CrashSafeThreadScope scope("a rather long worker name");
            EXPECT_EQ(name, "a rather long worker name");
            EXPECT_EQ(kernel_name(), "a rather long w");  // the kernel keeps 15 bytes
            // Eight bytes hold seven characters and the terminating zero, so the 25-character name
            // is cut.
            char buffer[8];
            EXPECT_EQ(ov::detail::copy_this_thread_name(buffer, sizeof buffer), 7u);
            EXPECT_STREQ(buffer, "a rathe");
        }
        EXPECT_EQ(name, "Unused thread");
        EXPECT_EQ(ov::this_thread_name(), "Unused thread");
        ov::set_this_thread_name("");
        EXPECT_EQ(name, "");
        EXPECT_EQ(kernel_name(), "");
    }).join();
}

}  // namespace
