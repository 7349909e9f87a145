// A server killed (SIGKILL) at random moments while a client adds jobs loses nothing: after every
// restart the state file loads, and every job whose addition was answered is in the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "libs/base/tests/child_process.h"
#include "server/master/tests/master_test_support.h"
#include "server/master/tests/temporary_folder.h"

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
namespace M = Protocol::Master;

namespace {

// The state server as a child: its output lines one after the other, and SIGKILL when this
// goes. Its standard input is a pipe kept open until the kill, since the end of its input ends it.
class StateServer {
public:
    explicit StateServer(const std::string& statePath)
        : process_(OV_STATE_SERVER_PROGRAM, {statePath}, {.environment = {}, .inputPipe = true, .mergeErrors = false}) {}

    // The next line, or empty when none came within the limit.
    std::string line(std::chrono::milliseconds limit = 10s) {
        const auto found = process_.waitForLine("", limit, next_);
        if (!found) return {};
        next_ = *found + 1;
        return process_.lines()[*found];
    }

    void kill() { process_.kill(); }

private:
    ov::test::ChildProcess process_;
    std::size_t next_ = 0;
};

}  // namespace

TEST(StateFileReliability, KilledServerKeepsEveryAnsweredJob) {
    TemporaryFolder folder;
    const std::string path = folder.file("server.state");
    std::set<Uuid> answered;
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> delay(5, 120);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StateServer server(path);
        EXPECT_EQ(server.line(), round == 0 ? "loaded missing" : "loaded loaded");
        std::istringstream ready(server.line());
        std::string word;
        std::uint16_t rpcPort = 0, notificationPort = 0;
        ready >> word >> rpcPort >> notificationPort;
        ASSERT_EQ(word, "ready");

        std::set<Uuid> listed;
        {
            TestClient client(rpcPort, notificationPort);
            for (const auto& [job, node, progress] : client.call<M::GetAllProcessingJobInformation>()) listed.insert(job);
            for (const Uuid& job : answered) EXPECT_EQ(listed.count(job), 1u) << text(job);

            std::atomic<bool> adding{true};
            std::mutex mutex;
            std::set<Uuid> added;
            std::thread adder([&] {
                TestClient writer(rpcPort, notificationPort, 500ms);
                while (adding.load()) {
                    try {
                        const Uuid job = writer.addJob(makeParameters("job"));
                        std::lock_guard<std::mutex> lock(mutex);
                        added.insert(job);
                    } catch (...) {
                        // Gone once killed; before that a busy machine can let one call time out.
                        if (!adding.load()) return;
                    }
                }
            });
            // Killed at a random moment once the additions are under way: two answered in every
            // round, however slowly a busy machine answers.
            EXPECT_TRUE(eventually([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return added.size() >= 2;
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
            server.kill();
            adding = false;
            adder.join();
            std::lock_guard<std::mutex> lock(mutex);
            answered.insert(added.begin(), added.end());
        }
    }
    // The last state still loads and holds everything.
    StateServer server(path);
    EXPECT_EQ(server.line(), "loaded loaded");
    std::istringstream ready(server.line());
    std::string word;
    std::uint16_t rpcPort = 0, notificationPort = 0;
    ready >> word >> rpcPort >> notificationPort;
    ASSERT_EQ(word, "ready");
    TestClient client(rpcPort, notificationPort);
    std::set<Uuid> listed;
    for (const auto& [job, node, progress] : client.call<M::GetAllProcessingJobInformation>()) listed.insert(job);
    for (const Uuid& job : answered) EXPECT_EQ(listed.count(job), 1u) << text(job);
    EXPECT_GT(answered.size(), 8u);
    // Nothing was kept aside; a killed save may leave only its temporary file.
    for (const auto& name : folder.names()) EXPECT_TRUE(name == "server.state" || name == "server.state.tmp") << name;
}
