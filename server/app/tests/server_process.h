// Starts the real server program as a child process and reads what it prints. Its data folder
// is a temporary one (XDG_DATA_HOME), its locale C.UTF-8, and standard output and error come
// through one pipe as lines. Every wait is bounded; the child is killed when this object goes,
// so a failing test never leaves a server running.
//
// The program's path comes from OV_SERVER_PROGRAM, set by the build.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Distribution::testing {

class ServerProcess {
public:
    // `dataHome` becomes XDG_DATA_HOME; `environment` adds or replaces further variables.
    ServerProcess(const std::vector<std::string>& arguments, const std::string& dataHome,
                  const std::map<std::string, std::string>& environment = {}) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const auto equals = text.find('=');
            if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables["XDG_DATA_HOME"] = dataHome;
        variables["LC_ALL"] = "C.UTF-8";
        for (const auto& [name, value] : environment) variables[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> all{OV_SERVER_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        // The child starts with no signal blocked and every signal at its default.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t none, all_signals;
        sigemptyset(&none);
        sigfillset(&all_signals);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &all_signals);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, OV_SERVER_PROGRAM, &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (pid_ <= 0) {
            ::close(output[0]);
            return;
        }
        reader_ = std::thread([this, fd = output[0]] { readLines(fd); });
    }

    ~ServerProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            waitForExit(std::chrono::seconds(10));
        }
        if (reader_.joinable()) reader_.join();
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && !exitCode_; }

    void signal(int number) {
        if (running()) ::kill(pid_, number);
    }

    // The exit code once the program has ended within `limit` (-1 after a signal), else empty.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (pid_ <= 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exitCode_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Whatever it printed last is read before the exit is reported.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_; });
        return exitCode_;
    }

    // The first line from `from` on that contains `part`: its index, or empty when none came
    // within `limit`.
    std::optional<std::size_t> waitForLine(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(15),
                                           std::size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<std::size_t> found;
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i) {
                if (lines_[i].find(part) != std::string::npos) {
                    found = i;
                    return true;
                }
            }
            return closed_;
        });
        return found;
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Everything printed so far, for failure messages.
    std::string output() {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }

private:
    void readLines(int fd) {
        std::string pending;
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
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
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending.empty()) lines_.push_back(pending);
        closed_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

}  // namespace Distribution::testing
