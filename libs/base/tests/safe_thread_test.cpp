/*
 * Checks that threads and tasks started through the wrappers carry their name while they work, and
 * what becomes of an exception. From a thread it goes to the handler along with a dump file; from
 * a task it goes to the future, with no report. The handler leaves its arguments in globals, and
 * the fixture sends dump files to a temporary folder where they can be counted.
 */
#include "libs/base/safe_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/base/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Written on the worker thread and read after join or get, which order the accesses, so no lock is
// needed.
std::string gDetails;
std::wstring gDumpPath;

// Copies both texts, so the checks do not rely on the pointers outliving the call.
void recording_handler(const char* details, const wchar_t* dumpPath) {
    gDetails = details;
    gDumpPath = dumpPath;
}

// Points TMPDIR at a fresh folder for the dump files of one case.
class SafeThreadTest : public ::testing::Test {
protected:
    // folder_ is already constructed here, so it was itself placed under the previous TMPDIR. The
    // globals are cleared because they outlive each test.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmp_ = old;
        setenv("TMPDIR", folder_.path().c_str(), 1);
        gDetails.clear();
        gDumpPath.clear();
    }
    void TearDown() override {
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::size_t dump_count() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()));
    }

    ov::test::TempFolder folder_;
    // Empty when TMPDIR was not set, which TearDown must tell apart from a variable set to an
    // empty string.
    std::optional<std::string> oldTmp_;
};

// The name is read inside the work, as it belongs to the running thread. A normal end must neither
// call the handler nor leave a dump.
TEST_F(SafeThreadTest, ThreadIsNamedWhileItsWorkRunsAndGetsItsArguments) {
    std::string during;
    int sum = 0;
    std::thread t = ov::SafeThread("net-driver", &recording_handler, [&](int a, int b) {
        during = ov::this_thread_name();
        sum = a + b;
    }, 2, 3);
    t.join();
    EXPECT_EQ(during, "net-driver");
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(gDetails, "");
    EXPECT_EQ(dump_count(), 0u);
}

TEST_F(SafeThreadTest, UncaughtExceptionIsReportedWithTheThreadsName) {
    unsigned long id = 0;
    std::string after;
    std::thread t = ov::SafeThread("jobstatetimer", &recording_handler, [&] {
        // Taken on the worker itself, since the report must show that thread's id and not the id
        // of the test's thread.
        id = ov::detail::this_thread_id();
        throw std::runtime_error("boom");
    });
    // An exception leaving a std::thread's function would end the process, so reaching this join
    // already shows that the wrapper caught it.
    t.join();
    EXPECT_EQ(gDetails, "An uncaught C++ exception occured:\nboom\nThread: jobstatetimer (" + std::to_string(id) + ")");
    // Must stop the test on failure: the next line dereferences the first directory entry.
    ASSERT_EQ(dump_count(), 1u);
    const fs::path dump = fs::directory_iterator(folder_.path())->path();
    EXPECT_EQ(gDumpPath, dump.wstring());
}

// The future hands the exception to whoever calls get, so it counts as handled: the handler stays
// silent and no dump is made.
TEST_F(SafeThreadTest, TaskExceptionReachesTheFutureWithoutAReport) {
    auto future = ov::SafeAsync("slave-connect", &recording_handler, std::launch::async, []() -> bool {
        throw std::logic_error("no node");
    });
    try {
        future.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no node");
    }
    EXPECT_EQ(gDetails, "");
    EXPECT_EQ(dump_count(), 0u);

    auto value = ov::SafeAsync("slave-connect", &recording_handler, std::launch::async, [] {
        return ov::this_thread_name() == "slave-connect";
    });
    EXPECT_TRUE(value.get());
}

TEST_F(SafeThreadTest, DeferredTaskRunsOnTheWaitingThread) {
    // Run on a thread of its own, because the deferred task renames the thread that waits for it.
    std::thread([] {
        ov::set_this_thread_name("waiter");
        std::string during;
        auto future = ov::SafeAsync("deferred-task", &recording_handler, std::launch::deferred, [&during] {
            during = ov::this_thread_name();
        });
        EXPECT_EQ(ov::this_thread_name(), "waiter");  // nothing ran yet
        // The wait runs the task right here. Afterwards the thread is called "Unused thread": its
        // earlier name "waiter" is not put back.
        future.wait();
        EXPECT_EQ(during, "deferred-task");
        EXPECT_EQ(ov::this_thread_name(), "Unused thread");
    }).join();
}

}  // namespace
