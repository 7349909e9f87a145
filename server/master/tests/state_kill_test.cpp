// A server killed (SIGKILL) at random moments while a client adds jobs loses nothing: after every
// restart the state file loads, and every job whose addition was answered is in the queue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "server/master/tests/master_test_support.h"
#include "server/master/tests/temporary_folder.h"

extern char** environ;

using namespace std::chrono_literals;
using namespace Distribution;
using namespace Distribution::testing;
namespace M = Protocol::Master;

namespace {

// The state server as a child: its output lines, and SIGKILL when this goes.
class StateServer {
public:
    explicit StateServer(const std::string& statePath) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // Standard input stays a pipe that this process keeps open until the kill.
        int input[2];
        if (::pipe2(input, O_CLOEXEC) == 0) {
            ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
            input_ = input[1];
        }
        std::string program = OV_STATE_SERVER_PROGRAM;
        std::string state = statePath;
        char* argv[] = {program.data(), state.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (input_ >= 0) ::close(input[0]);
        output_ = output[0];
    }
    ~StateServer() {
        kill();
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    // The next line, or empty when none came within the limit.
    std::string line(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string found = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return found;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1) return {};
            char buffer[512];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string pending_;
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
                        return;  // the server is gone
                    }
                }
            });
            // Killed at a random moment once the additions are under way.
            EXPECT_TRUE(eventually([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return !added.empty();
            }, 8000ms));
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
