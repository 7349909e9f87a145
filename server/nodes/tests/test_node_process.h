// Starts the test processing node (test_processing_node.cpp) as a child process on loopback and
// talks to it: its "ready" line gives the ports and the identifier, the lines it prints are
// collected, and steps are written to its standard input. The child is killed when this goes.
//
//   TestNodeProcess node({"--script=begin;progress=0.5;finish=succeeded"});
//   ASSERT_TRUE(node.ready());
//   endpoint->connectToNode("127.0.0.1", node.rpcPort, node.notificationPort);
//   node.send("log=one more line");
//   EXPECT_TRUE(node.waitForLine("call SlaveStopJob"));
//
// The program's path comes from OV_TEST_NODE_PROGRAM, set by the build.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>

extern char** environ;

namespace Distribution::testing {

class TestNodeProcess {
public:
    explicit TestNodeProcess(const std::vector<std::string>& arguments,
                             std::chrono::milliseconds readyLimit = std::chrono::milliseconds(10000)) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> all{OV_TEST_NODE_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, OV_TEST_NODE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        if (pid_ <= 0) return;
        reader_ = std::thread([this] { readLines(); });

        const std::string line = waitForPrefix("ready ", readyLimit);
        std::istringstream fields(line);
        std::string word, identifierText;
        fields >> word >> rpcPort >> notificationPort >> identifierText;
        if (!identifierText.empty()) {
            identifier = boost::uuids::string_generator()(identifierText);
            ready_ = true;
        }
    }

    ~TestNodeProcess() {
        kill();
        if (input_ >= 0) ::close(input_);
        if (reader_.joinable()) reader_.join();
        if (output_ >= 0) ::close(output_);
    }

    TestNodeProcess(const TestNodeProcess&) = delete;
    TestNodeProcess& operator=(const TestNodeProcess&) = delete;

    bool ready() const { return ready_; }

    // One step on the node's standard input.
    void send(const std::string& step) {
        if (input_ < 0) return;
        const std::string line = step + "\n";
        const ssize_t written = ::write(input_, line.data(), line.size());
        static_cast<void>(written);
    }

    // Ends the node at once (SIGKILL) and reaps it.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // Waits until the node has exited on its own; its exit code, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Waits until the node has printed `line` at least `times` times in all.
    bool waitForLine(const std::string& line, int times = 1,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return countLocked(line) >= times; });
    }

    int count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(line);
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    std::uint16_t rpcPort = 0;
    std::uint16_t notificationPort = 0;
    boost::uuids::uuid identifier{};

private:
    int countLocked(const std::string& line) const {
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }

    std::string waitForPrefix(const std::string& prefix, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& line : lines_)
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            return closed_;
        });
        return found;
    }

    void readLines() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                changed_.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

}  // namespace Distribution::testing
